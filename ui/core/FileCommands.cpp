// The file commands of the main window: upload, download and delete, with
// the overwrite question, the progress bar and the error lines.
#include <algorithm>
#include <exception>

#include "device/AMobileDevice.h"
#include "device/AMobileDeviceFile.h"
#include "platform/FileStream.h"
#include "platform/TextCodec.h"
#include "ui/core/AtExit.h"
#include "ui/core/LocalNames.h"
#include "ui/core/Transfers.h"
#include "ui/core/Unit1.h"
#include "ui/core/WindowTexts.h"

void TfrmMain::btnUpLoadClick() { RunCommand(&TfrmMain::UploadCommand); }
void TfrmMain::btnDownLoadClick() { RunCommand(&TfrmMain::DownloadCommand); }
void TfrmMain::btnDeleteClick() { RunCommand(&TfrmMain::DeleteCommand); }

void TfrmMain::UploadCommand() {
  TAMoblieDevice* const device = ConnectedDevice();
  if (device == nullptr) return;
  const std::u16string folder = FCurrentFolder;
  if (const std::optional<std::vector<std::u16string>> files = FPrompts.OpenFiles())
    for (const std::u16string& file : *files) UploadFile(*device, folder, file);
  RefreshFileList(folder);
}

void TfrmMain::UploadFile(TAMoblieDevice& Device, const std::u16string& Folder,
                          const std::u16string& LocalFile) {
  const std::u16string pathText = JoinPathText(Folder, FileNamePart(LocalFile));
  const std::string devicePath = ToDevicePath(pathText);
  platform::TFileStream local(LocalFile, platform::TFileOpen::OpenRead);
  const std::int64_t size = local.GetSize();
  StartFileProgress(size);
  const TAtExit endProgress([this] { EndFileProgress(); });
  try {
    if (Device.Exists(devicePath) && !AskOverwrite()) return;
    TDeviceFileReplacement upload(Device, devicePath);
    upload.Stream().SetOnProgressStep(TransferProgress(Device));
    platform::CopyStream(upload.Stream(), local, size);
    upload.Commit();
  } catch (const std::exception& error) {
    LogTransferError(pathText, platform::Utf8ToUtf16(error.what()));
  }
}

void TfrmMain::DownloadCommand() {
  TAMoblieDevice* const device = ConnectedDevice();
  if (device == nullptr) return;
  std::u16string localFolder;
  if (!BrowseFolder(FPrompts, texts::ExportFolderTitle, localFolder)) return;
  const std::u16string folder = FCurrentFolder;
  for (const std::u16string& name : FView.SelectedFileNames())
    DownloadFile(*device, folder, localFolder, name);
}

void TfrmMain::DownloadFile(TAMoblieDevice& Device, const std::u16string& Folder,
                            const std::u16string& LocalFolder, const std::u16string& Name) {
  const std::u16string pathText = JoinPathText(Folder, Name);
  // The name comes from the device: it must not lead the file out of the folder.
  if (!IsPlainFileName(Name)) {
    LogTransferError(pathText, texts::NotAPlainFileName);
    return;
  }
  const std::u16string localPath = JoinPathText(LocalFolder, Name);
  if (LocalFileExists(localPath) && !AskOverwrite()) return;
  const std::string devicePath = ToDevicePath(pathText);
  const std::int64_t size = std::max<std::int64_t>(Device.GetFileSize64(devicePath), 0);
  TLocalFileReplacement download(localPath);
  const TAtExit endProgress([this] { EndFileProgress(); });
  try {
    RequireConnected(Device);
    {
      TAMobileDeviceFileStream remote(Device, devicePath, AFC_FOPEN_RW);
      remote.SetOnProgressStep(TransferProgress(Device));
      StartFileProgress(size);
      remote.Seek(0, platform::TSeekOrigin::soBeginning);
      platform::CopyStream(download.Stream(), remote, size);
    }
    download.Commit();
  } catch (const std::exception& error) {
    LogTransferError(pathText, platform::Utf8ToUtf16(error.what()));
  }
}

void TfrmMain::DeleteCommand() {
  TAMoblieDevice* const device = ConnectedDevice();
  if (device == nullptr) return;
  const std::u16string folder = FCurrentFolder;
  for (const std::u16string& name : FView.SelectedFileNames())
    if (!device->DeleteFile(ToDevicePath(JoinPathText(folder, name))))
      FPrompts.Inform(texts::DeleteFailed, texts::Hint);
  RefreshFileList(folder);
}

void TfrmMain::FileTransProgress(platform::TStream*, std::uint32_t Step) {
  FBytesMoved += Step;
  FView.ShowProgress(FProgressScale.Position(FBytesMoved), FProgressScale.Maximum());
  FView.ProcessEvents();
}

TProgressStep TfrmMain::TransferProgress(const TAMoblieDevice& Device) {
  // After every chunk: a device unplugged meanwhile is asked nothing more.
  return [this, &Device](platform::TStream* Sender, std::uint32_t Step) {
    FileTransProgress(Sender, Step);
    RequireConnected(Device);
  };
}

bool TfrmMain::AskOverwrite() { return FPrompts.AskYesNo(texts::OverwriteQuestion, texts::Hint); }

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
