#include "bench/WindowTransfers.h"

#include <stdexcept>

#include "device/AMobileDeviceFile.h"
#include "platform/FileStream.h"
#include "platform/StringList.h"
#include "platform/TextCodec.h"

namespace {

// The open modes the window downloads and uploads with.
constexpr std::uint8_t DownloadMode = 2;
constexpr std::uint8_t UploadMode = 3;

TProgressStep CountInto(TTransferCount& count) {
  return [&count](platform::TStream*, std::uint32_t step) { count.progress += step; };
}

}  // namespace

TTransferCount DownloadFile(TAMoblieDevice& device, const std::string& devicePath,
                            const std::string& localPath) {
  TTransferCount count;
  count.copied = device.GetFileSize64(devicePath);
  if (count.copied < 0) throw std::runtime_error("cannot read the size of " + devicePath);
  platform::TFileStream local(platform::Utf8ToUtf16(localPath), platform::TFileOpen::Create);
  TAMobileDeviceFileStream remote(device, devicePath, DownloadMode);
  remote.SetOnProgressStep(CountInto(count));
  remote.Seek(0, platform::TSeekOrigin::soBeginning);
  platform::CopyStream(local, remote, count.copied);
  return count;
}

TTransferCount UploadFile(TAMoblieDevice& device, const std::string& localPath,
                          const std::string& devicePath) {
  TTransferCount count;
  platform::TFileStream local(platform::Utf8ToUtf16(localPath), platform::TFileOpen::OpenRead);
  count.copied = local.GetSize();
  if (device.Exists(devicePath)) device.DeleteFile(devicePath);
  TAMobileDeviceFileStream remote(device, devicePath, UploadMode);
  remote.SetOnProgressStep(CountInto(count));
  local.Seek(0, platform::TSeekOrigin::soBeginning);
  platform::CopyStream(remote, local, count.copied);
  return count;
}

std::int64_t ListFolder(TAMoblieDevice& device, const std::string& folder) {
  platform::TStringList files;
  platform::TStringList folders;
  device.GetFiles(folder, files);
  device.GetDirectories(folder, folders);
  return files.Count() + folders.Count();
}
