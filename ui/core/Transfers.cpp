#include "ui/core/Transfers.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "platform/TextCodec.h"
#include "ui/core/LocalNames.h"

namespace {

[[noreturn]] void ThrowRenameFailure(std::uint32_t status) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", status);
  throw std::runtime_error(std::string("AFCRenamePath failed with error 0x") + digits);
}

}  // namespace

std::u16string JoinPathText(std::u16string_view folder, std::u16string_view name) {
  std::u16string text(folder);
  text += u'/';
  text += name;
  return text;
}

std::string ToDevicePath(std::u16string_view pathText) { return platform::Utf16ToUtf8(pathText); }

void RequireConnected(const TAMoblieDevice& device) {
  if (!device.Connected()) throw std::runtime_error("Device disconnected");
}

TDeviceFileReplacement::TDeviceFileReplacement(TAMoblieDevice& device, std::string target)
    : FDevice(device), FTarget(std::move(target)) {
  RequireConnected(FDevice);
  std::optional<std::string> temporary =
      TemporarySibling(FTarget, [this](const std::string& path) { return FDevice.Exists(path); });
  if (!temporary) throw std::runtime_error("No free temporary file name");
  FTemporary = std::move(*temporary);
  FStream = std::make_unique<TAMobileDeviceFileStream>(FDevice, FTemporary, AFC_FOPEN_WRONLY);
}

TDeviceFileReplacement::~TDeviceFileReplacement() {
  FStream.reset();
  if (!FCommitted && FDevice.Connected()) FDevice.DeleteFile(FTemporary);
}

void TDeviceFileReplacement::Commit() {
  FStream.reset();
  RequireConnected(FDevice);
  if (!FDevice.Rename(FTemporary, FTarget)) ThrowRenameFailure(FDevice.LastErrCode());
  FCommitted = true;
}

TLocalFileReplacement::TLocalFileReplacement(std::u16string target) : FTarget(std::move(target)) {
  std::optional<std::u16string> temporary =
      TemporarySibling(FTarget, [](const std::u16string& path) {
        std::error_code error;
        return std::filesystem::symlink_status(ToFileSystemPath(path), error).type() !=
               std::filesystem::file_type::not_found;
      });
  if (!temporary) throw std::runtime_error("No free temporary file name");
  FTemporary = std::move(*temporary);
  try {
    FStream = std::make_unique<platform::TFileStream>(FTemporary, platform::TFileOpen::Create);
  } catch (const std::runtime_error& error) {
    // The user asked for the target: name it, not the temporary file.
    std::string message = error.what();
    const std::string temporaryName = platform::Utf16ToUtf8(FTemporary);
    if (const std::size_t at = message.find(temporaryName); at != std::string::npos)
      message.replace(at, temporaryName.size(), platform::Utf16ToUtf8(FTarget));
    throw std::runtime_error(message);
  }
}

TLocalFileReplacement::~TLocalFileReplacement() {
  FStream.reset();
  if (FCommitted) return;
  std::error_code error;
  std::filesystem::remove(ToFileSystemPath(FTemporary), error);
}

void TLocalFileReplacement::Commit() {
  FStream.reset();
  std::error_code error;
  std::filesystem::rename(ToFileSystemPath(FTemporary), ToFileSystemPath(FTarget), error);
  if (error)
    throw std::runtime_error("Cannot create file \"" + platform::Utf16ToUtf8(FTarget) + "\". " +
                             error.message());
  FCommitted = true;
}

bool LocalFileExists(std::u16string_view path) {
  std::error_code error;
  return std::filesystem::exists(ToFileSystemPath(path), error);
}
