// The pieces of a file transfer between the device and the local disk that
// keep what exists safe: a file is written under a temporary name beside its
// target and moved over the target only once it arrived whole.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/AMobileDevice.h"
#include "device/AMobileDeviceFile.h"
#include "engine/transfer/TemporaryNames.h"
#include "platform/FileStream.h"

// A folder's path text, "/" and a name, joined as they stand.
[[nodiscard]] std::u16string JoinPathText(std::u16string_view folder, std::u16string_view name);

// The device path of a path text: its UTF-8 bytes.
[[nodiscard]] std::string ToDevicePath(std::u16string_view pathText);

// Throws "设备已经断开连接" when `device` has given up its connection, or
// the window found it unreachable, so that nothing is asked of the library over it.
void RequireConnected(const TAMoblieDevice& device, bool reachable = true);

// The folder of `target` as it stands: the text up to and with its last "/".
template <typename Text>
Text FolderPrefix(const Text& target) {
  return target.substr(0, target.rfind(typename Text::value_type('/')) + 1);
}

// A free name ".afcdesk-<n>.part" in the folder of `target`, or nothing when
// `exists` says every name tried is taken.
template <typename Text, typename Exists>
std::optional<Text> TemporarySibling(const Text& target, Exists exists) {
  const Text folder = FolderPrefix(target);
  for (int attempt = 1; attempt <= MaxTemporaryAttempts; ++attempt) {
    const std::string name = DeviceTemporaryName(attempt);
    Text candidate = folder + Text(name.begin(), name.end());
    if (!exists(candidate)) return candidate;
  }
  return std::nullopt;
}

// A device file written under a temporary name in the target's folder.
class TDeviceFileReplacement {
 public:
  // Opens the temporary file for writing; throws when that fails.
  TDeviceFileReplacement(TAMoblieDevice& device, std::string target);
  // Removes the temporary file unless it was committed.
  ~TDeviceFileReplacement();
  TDeviceFileReplacement(const TDeviceFileReplacement&) = delete;
  TDeviceFileReplacement& operator=(const TDeviceFileReplacement&) = delete;

  TAMobileDeviceFileStream& Stream() { return *FStream; }
  // Flushes and closes the file and moves it over the target; throws when
  // any of them fails, and the target is then left as it was.
  void Commit();

 private:
  TAMoblieDevice& FDevice;
  const std::string FTarget;
  std::string FTemporary;
  std::unique_ptr<TAMobileDeviceFileStream> FStream;
  bool FCommitted = false;
};

// A local file written under a temporary name in the target's folder. The
// name is random and created only where nothing of that name exists, so a
// link planted in the folder is never followed; a taken name means another.
class TLocalFileReplacement {
 public:
  // Creates the temporary file; throws "Cannot create file ..." when that fails.
  explicit TLocalFileReplacement(std::u16string target);
  // Removes the temporary file unless it was committed.
  ~TLocalFileReplacement();
  TLocalFileReplacement(const TLocalFileReplacement&) = delete;
  TLocalFileReplacement& operator=(const TLocalFileReplacement&) = delete;

  platform::TFileStream& Stream() { return *FStream; }
  // Closes the file and moves it over the target; throws when either fails,
  // and the target is then left as it was.
  void Commit();

 private:
  const std::u16string FTarget;
  std::u16string FTemporary;
  std::unique_ptr<platform::TFileStream> FStream;
  bool FCommitted = false;
};

// Whether a local entry exists at `path`, links followed.
[[nodiscard]] bool LocalFileExists(std::u16string_view path);
