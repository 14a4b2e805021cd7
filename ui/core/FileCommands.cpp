// The file commands of the main window: upload, download and delete, with
// the overwrite question, the progress bar and the error lines.
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "device/AMobileDevice.h"
#include "device/AMobileDeviceFile.h"
#include "platform/FileStream.h"
#include "platform/TextCodec.h"
#include "engine/AtExit.h"
#include "engine/transfer/Leftovers.h"
#include "engine/transfer/LocalNames.h"
#include "engine/transfer/Transfers.h"
#include "ui/core/Unit1.h"
#include "engine/texts/Messages.h"

void TfrmMain::btnUpLoadClick() {
  RunCommand([this] { UploadCommand(); });
}
void TfrmMain::btnDownLoadClick() {
  RunCommand([this] { DownloadCommand(); });
}
void TfrmMain::btnDeleteClick() {
  RunCommand([this] { DeleteCommand(); });
}

namespace {

// Raised after a chunk when the user cancelled: the transfer's temporary file
// goes with it, so nothing partial is left on either side.
class TTransferCancelled : public std::runtime_error {
 public:
  TTransferCancelled() : std::runtime_error("已取消") {}
};

}  // namespace

void TfrmMain::BeginTransfers(std::u16string Verb, std::size_t FileCount) {
  FMeter.emplace(std::move(Verb), FileCount, FClock);
  FOverwriteAll.reset();
  FSweptFolders.clear();
  FCancelRequested = false;
  FView.ShowCancel(true);
}

void TfrmMain::EndTransfers() {
  FView.ShowCancel(false);
  FView.ShowActivity({});
  if (FCancelRequested) FMeter->Cancelled();
  WriteLog(FMeter->Summary());
  FMeter.reset();
  FCancelRequested = false;
}

bool TfrmMain::GoesOn(const TAMoblieDevice& Device) {
  if (FCancelRequested) return false;
  if (Reachable(Device)) return true;
  // One line for the command, not one per file left.
  WriteLog(texts::StoppedByDeparture(DeviceLabel(Device)));
  return false;
}

void TfrmMain::btnCancelClick() {
  Guarded([this] {
    if (FWork == TWork::Listing) FListingStopRequested = true;
    if (FMeter || FAwaitingTrust != nullptr) FCancelRequested = true;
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
      if (!GoesOn(*device)) break;
      UploadFile(*device, folder, file);
    }
  }
  RefreshFileList(folder);
}

void TfrmMain::UploadFile(TAMoblieDevice& Device, const std::u16string& Folder,
                          const std::u16string& LocalFile) {
  const std::u16string name(FileNamePart(LocalFile));
  const std::u16string pathText = JoinPathText(Folder, name);
  const std::string devicePath = ToDevicePath(pathText);
  platform::TFileStream local(LocalFile, platform::TFileOpen::OpenRead);
  const std::int64_t size = local.GetSize();
  StartFileProgress(size);
  FMeter->StartFile(name, size);
  const TAtExit endProgress([this] { EndFileProgress(); });
  GuardedTransfer(pathText, [&] {
    if (Device.Exists(devicePath) && !AskOverwrite(name)) return false;
    if (FSweptFolders.insert(Folder).second) RemoveUploadLeftovers(Device, devicePath);
    TDeviceFileReplacement upload(Device, devicePath);
    upload.Stream().SetOnProgressStep(TransferProgress(Device));
    platform::CopyStream(upload.Stream(), local, size);
    upload.Commit();
    return true;
  });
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
    if (!GoesOn(*device)) break;
    DownloadFile(*device, folder, localFolder, name);
  }
}

void TfrmMain::DownloadFile(TAMoblieDevice& Device, const std::u16string& Folder,
                            const std::u16string& LocalFolder, const std::u16string& Name) {
  const std::u16string pathText = JoinPathText(Folder, Name);
  // The name comes from the device: it must not lead the file out of the folder.
  if (!IsPlainFileName(Name)) return FileFailed(pathText, texts::NotAPlainFileName);
  const std::u16string localPath = JoinPathText(LocalFolder, Name);
  if (LocalFileExists(localPath) && !AskOverwrite(Name)) return;
  const std::string devicePath = ToDevicePath(pathText);
  const std::int64_t size = std::max<std::int64_t>(Device.GetFileSize64(devicePath), 0);
  FMeter->StartFile(Name, size);
  TLocalFileReplacement download(localPath);
  const TAtExit endProgress([this] { EndFileProgress(); });
  GuardedTransfer(pathText, [&] {
    RequireConnected(Device, Reachable(Device));
    {
      TAMobileDeviceFileStream remote(Device, devicePath, AFC_FOPEN_RDONLY);
      remote.SetOnProgressStep(TransferProgress(Device));
      StartFileProgress(size);
      remote.Seek(0, platform::TSeekOrigin::soBeginning);
      platform::CopyStream(download.Stream(), remote, size);
    }
    download.Commit();
    return true;
  });
}

// One file's transfer, counted: done, declined (false), cancelled, or failed
// with its error line; the command goes on with the next file either way.
void TfrmMain::GuardedTransfer(const std::u16string& PathText,
                               const std::function<bool()>& Transfer) {
  try {
    if (Transfer()) FMeter->FileDone();
  } catch (const TTransferCancelled&) {
  } catch (const std::exception& error) {
    FileFailed(PathText, platform::Utf8ToUtf16(error.what()));
  }
}

void TfrmMain::FileFailed(const std::u16string& PathText, std::u16string_view Message) {
  if (FMeter) FMeter->FileFailed();
  LogTransferError(PathText, Message);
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

void TfrmMain::FileTransProgress(platform::TStream*, std::uint32_t Step) {
  FBytesMoved += Step;
  FView.ShowProgress(FProgressScale.Position(FBytesMoved), FProgressScale.Maximum());
  if (FMeter && FMeter->Moved(Step)) FView.ShowActivity(FMeter->ProgressText());
  FView.ProcessEvents();
}

TProgressStep TfrmMain::TransferProgress(const TAMoblieDevice& Device) {
  // After every chunk: a device unplugged meanwhile is asked nothing more.
  return [this, &Device](platform::TStream* Sender, std::uint32_t Step) {
    FileTransProgress(Sender, Step);
    RequireConnected(Device, Reachable(Device));
    if (FCancelRequested) throw TTransferCancelled();
  };
}

bool TfrmMain::AskOverwrite(std::u16string_view Name) {
  if (FOverwriteAll) return *FOverwriteAll;
  // The question users know, and which file it is about.
  const std::u16string question =
      std::u16string(texts::OverwriteQuestion) + u"\n" + std::u16string(Name);
  if (!FMeter || FMeter->FileCount() < 2) return FPrompts.AskYesNo(question, texts::Hint);
  switch (FPrompts.AskYesNoToAll(question, texts::Hint)) {
    case TPrompts::TAnswer::YesToAll:
      FOverwriteAll = true;
      return true;
    case TPrompts::TAnswer::NoToAll:
      FOverwriteAll = false;
      return false;
    case TPrompts::TAnswer::Yes:
      return true;
    case TPrompts::TAnswer::No:
      break;
  }
  return false;
}

void TfrmMain::StartFileProgress(std::int64_t Size) {
  FProgressScale = TProgressScale(Size);
  FBytesMoved = 0;
  FView.ShowProgress(0, FProgressScale.Maximum());
}

void TfrmMain::EndFileProgress() {
  FBytesMoved = 0;
  FView.ShowProgress(0, FProgressScale.Maximum());
}

void TfrmMain::LogTransferError(const std::u16string& PathText, std::u16string_view Message) {
  WriteLog(PathText + u"  " + std::u16string(Message));
}

bool BrowseFolder(TPrompts& Prompts, std::u16string_view Title, std::u16string& Folder) {
  const std::optional<std::u16string> chosen = Prompts.PickFolder(Title);
  Folder = chosen.value_or(std::u16string());
  return chosen.has_value();
}
