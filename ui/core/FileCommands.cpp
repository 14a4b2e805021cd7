// The file commands of the main window: upload, download and delete, with
// the overwrite question, the progress bar and the error lines.
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "device/AMobileDevice.h"
#include "device/AMobileDeviceFile.h"
#include "engine/AtExit.h"
#include "engine/texts/Messages.h"
#include "engine/transfer/Leftovers.h"
#include "engine/transfer/LocalNames.h"
#include "engine/transfer/Transfers.h"
#include "platform/FileStream.h"
#include "platform/TextCodec.h"
#include "ui/core/Unit1.h"

void TfrmMain::btnUpLoadClick() {
  RunCommand([this] { UploadCommand(); });
}
void TfrmMain::btnDownLoadClick() {
  RunCommand([this] { DownloadCommand(); });
}
void TfrmMain::btnDeleteClick() {
  RunCommand([this] { DeleteCommand(); });
}

void TfrmMain::BeginTransfers(std::u16string Verb, std::size_t FileCount) {
  FRun.emplace(static_cast<TTransferFace&>(*this), std::move(Verb), FileCount, FClock,
               [this](const TAMoblieDevice& Device) { return Reachable(Device); });
  if (std::exchange(FCancelRequested, false)) FRun->Cancel();
  FView.ShowCancel(true);
}

void TfrmMain::EndTransfers() {
  FView.ShowCancel(false);
  FView.ShowActivity({});
  WriteLog(FRun->Summary());
  FRun.reset();
}

void TfrmMain::btnCancelClick() {
  Guarded([this] {
    if (FWork == TWork::Listing) FListingStopRequested = true;
    if (FRun)
      FRun->Cancel();
    else if (FWork == TWork::Command)
      FCancelRequested = true;  // the trust wait, or a folder's walk before its transfers
  });
}

void TfrmMain::UploadCommand() {
  TAMoblieDevice* const device = ConnectedDevice();
  if (device == nullptr) return;
  const std::u16string folder = FCurrentFolder;
  if (const std::optional<std::vector<std::u16string>> files = FPrompts.OpenFiles()) {
    BeginTransfers(u"上传", files->size());
    const TAtExit summary([this] { EndTransfers(); });
    for (const std::u16string& file : *files) {
      if (!FRun->GoesOn(*device)) break;
      FRun->Upload(*device, folder, file);
    }
  }
  RefreshFileList(folder);
}

void TfrmMain::DownloadCommand() {
  TAMoblieDevice* const device = ConnectedDevice();
  if (device == nullptr) return;
  const std::vector<std::u16string> names = FView.SelectedFileNames();
  if (names.empty()) {
    WriteLog(texts::NothingSelected);
    return;
  }
  std::u16string localFolder;
  if (!BrowseFolder(FPrompts, texts::ExportFolderTitle, localFolder)) return;
  const std::u16string folder = FCurrentFolder;
  BeginTransfers(u"下载", names.size());
  const TAtExit summary([this] { EndTransfers(); });
  for (const std::u16string& name : names) {
    if (!FRun->GoesOn(*device)) break;
    FRun->Download(*device, folder, localFolder, name);
  }
}

void TfrmMain::DeleteCommand() {
  TAMoblieDevice* const device = ConnectedDevice();
  if (device == nullptr) return;
  const std::u16string folder = FCurrentFolder;
  const std::vector<std::u16string> names = FView.SelectedFileNames();
  if (!names.empty()) {
    if (!FPrompts.AskYesNo(texts::DeleteFilesQuestion(names), texts::Hint)) return;
    std::size_t failed = 0;
    for (const std::u16string& name : names)
      if (!device->DeleteFile(ToDevicePath(JoinPathText(folder, name)))) {
        ++failed;
        FPrompts.Inform(texts::DeleteFailed, texts::Hint);
      }
    WriteLog(texts::DeleteSummary(names.size() - failed, failed));
  }
  RefreshFileList(folder);
}

void TfrmMain::FileTransProgress(int Position, int Maximum, std::u16string_view ProgressText) {
  FView.ShowProgress(Position, Maximum);
  if (!ProgressText.empty()) FView.ShowActivity(ProgressText);
  FView.ProcessEvents();
}

void TfrmMain::TransferLine(std::u16string_view Line) { WriteLog(Line); }

TOverwriteAnswer TfrmMain::AskOverwrite(std::u16string_view Question, bool Several) {
  if (!Several)
    return FPrompts.AskYesNo(Question, texts::Hint) ? TOverwriteAnswer::Yes : TOverwriteAnswer::No;
  switch (FPrompts.AskYesNoToAll(Question, texts::Hint)) {
    case TPrompts::TAnswer::YesToAll:
      return TOverwriteAnswer::YesToAll;
    case TPrompts::TAnswer::NoToAll:
      return TOverwriteAnswer::NoToAll;
    case TPrompts::TAnswer::Yes:
      return TOverwriteAnswer::Yes;
    case TPrompts::TAnswer::No:
      break;
  }
  return TOverwriteAnswer::No;
}

void TfrmMain::FileProgress(int Position, int Maximum) { FView.ShowProgress(Position, Maximum); }

void TfrmMain::ChunkMoved(int Position, int Maximum, std::u16string_view ProgressText) {
  FileTransProgress(Position, Maximum, ProgressText);
}

bool BrowseFolder(TPrompts& Prompts, std::u16string_view Title, std::u16string& Folder) {
  const std::optional<std::u16string> chosen = Prompts.PickFolder(Title);
  Folder = chosen.value_or(std::u16string());
  return chosen.has_value();
}
