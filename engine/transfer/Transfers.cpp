#include "engine/transfer/Transfers.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>

#include "engine/transfer/LocalNames.h"
#include "platform/TextCodec.h"

namespace {

// The user asked for the target: an error names it, not the temporary file.
std::string NamingTheTarget(std::string message, const std::u16string& temporary,
                            const std::u16string& target) {
  const std::string temporaryName = platform::Utf16ToUtf8(temporary);
  if (const std::size_t at = message.find(temporaryName); at != std::string::npos)
    message.replace(at, temporaryName.size(), platform::Utf16ToUtf8(target));
  return message;
}

[[noreturn]] void ThrowRenameFailure(std::uint32_t status) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", status);
  throw std::runtime_error(std::string("AFCRenamePath failed with error 0x") + digits);
}

// A temporary name nobody can plant ahead of us: the folder may be writable by
// other local users.
std::u16string UnguessableTemporaryName() {
  std::random_device source;
  const std::uint64_t bits = (std::uint64_t{source()} << 32) | source();
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(bits));
  const std::string name = std::string(".afcdesk-") + digits + ".part";
  return std::u16string(name.begin(), name.end());
}

}  // namespace

std::u16string JoinPathText(std::u16string_view folder, std::u16string_view name) {
  std::u16string text(folder);
  text += u'/';
  text += name;
  return text;
}

std::string ToDevicePath(std::u16string_view pathText) { return platform::Utf16ToUtf8(pathText); }

void RequireConnected(const TAMoblieDevice& device, bool reachable) {
  if (!reachable || !device.Connected()) throw std::runtime_error("设备已经断开连接");
}

TDeviceFileReplacement::TDeviceFileReplacement(TAMoblieDevice& device, std::string target)
    : FDevice(device), FTarget(std::move(target)) {
  RequireConnected(FDevice);
  std::optional<std::string> temporary =
      TemporarySibling(FTarget, [this](const std::string& path) { return FDevice.Exists(path); });
  if (!temporary) throw std::runtime_error("找不到可用的临时文件名");
  FTemporary = std::move(*temporary);
  FStream = std::make_unique<TAMobileDeviceFileStream>(FDevice, FTemporary, AFC_FOPEN_WRONLY);
}

TDeviceFileReplacement::~TDeviceFileReplacement() {
  FStream.reset();
  if (!FCommitted && FDevice.Connected()) FDevice.DeleteFile(FTemporary);
}

void TDeviceFileReplacement::Commit() {
  // A write the library or the device could only refuse at the flush or the
  // close must not replace the user's file.
  FStream->Flush();
  FStream->Close();
  FStream.reset();
  RequireConnected(FDevice);
  if (!FDevice.Rename(FTemporary, FTarget)) ThrowRenameFailure(FDevice.LastErrCode());
  FCommitted = true;
}

TLocalFileReplacement::TLocalFileReplacement(std::u16string target) : FTarget(std::move(target)) {
  const std::u16string folder = FolderPrefix(FTarget);
  for (int attempt = 1; attempt <= MaxTemporaryAttempts; ++attempt) {
    std::u16string candidate = folder + UnguessableTemporaryName();
    try {
      FStream = std::make_unique<platform::TFileStream>(candidate, platform::TFileOpen::CreateNew);
      FTemporary = std::move(candidate);
      return;
    } catch (const platform::TFileExists&) {
      // Somebody else's entry, perhaps a planted link: leave it, take another name.
    } catch (const std::runtime_error& error) {
      throw std::runtime_error(NamingTheTarget(error.what(), candidate, FTarget));
    }
  }
  throw std::runtime_error("找不到可用的临时文件名");
}

TLocalFileReplacement::~TLocalFileReplacement() {
  FStream.reset();
  if (FCommitted) return;
  std::error_code error;
  std::filesystem::remove(ToFileSystemPath(FTemporary), error);
}

void TLocalFileReplacement::Commit() {
  // A write the system could only refuse at close must not replace the user's file.
  try {
    FStream->Close();
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(NamingTheTarget(error.what(), FTemporary, FTarget));
  }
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
