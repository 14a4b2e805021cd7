// AFC over a local folder: one device's file system, jailed in its root.
//
// Every operation answers with an AFC status (libimobiledevice's afc_error_t
// numbers, listed in README.md). Device paths are UTF-8, "/" separated;
// relative paths are taken from the root. No path, ".." or link target ever
// leads outside the root; a path that climbs above it gets kPermDenied.
// All operations may be called from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace folderfs {

using AfcStatus = std::uint32_t;

namespace afc_status {
inline constexpr AfcStatus kSuccess = 0;
inline constexpr AfcStatus kUnknownError = 1;
inline constexpr AfcStatus kReadError = 4;
inline constexpr AfcStatus kWriteError = 5;
inline constexpr AfcStatus kInvalidArg = 7;
inline constexpr AfcStatus kObjectNotFound = 8;
inline constexpr AfcStatus kObjectIsDir = 9;
inline constexpr AfcStatus kPermDenied = 10;
inline constexpr AfcStatus kServiceNotConnected = 11;
inline constexpr AfcStatus kOpNotSupported = 15;
inline constexpr AfcStatus kObjectExists = 16;
inline constexpr AfcStatus kObjectBusy = 17;
inline constexpr AfcStatus kNoSpaceLeft = 18;
inline constexpr AfcStatus kIoError = 20;
inline constexpr AfcStatus kNoMem = 31;
inline constexpr AfcStatus kDirNotEmpty = 33;
}  // namespace afc_status

// AFC open modes (AFCFileRefOpen) and seek origins (AFCFileRefSeek).
enum class AfcOpenMode : std::uint32_t {
  kReadOnly = 1,        // existing file
  kReadWrite = 2,       // created if missing
  kWriteOnly = 3,       // created or truncated
  kReadWriteTrunc = 4,  // created or truncated
  kAppend = 5,          // created, writes go to the end
  kReadAppend = 6,      // created, writes go to the end
};
enum class AfcSeekOrigin : std::uint32_t { kSet = 0, kCurrent = 1, kEnd = 2 };
// AFC link kinds (the make-link operation).
enum class AfcLinkKind : std::uint64_t { kHard = 1, kSymbolic = 2 };

using KeyValueList = std::vector<std::pair<std::string, std::string>>;
using FileRef = std::uint64_t;

class FaultKnobs;
class HostTree;
class HostFile;

class FolderFileSystem {
 public:
  // `root` is the host folder that is the device's "/"; `model` answers the
  // "Model" device-information key; `faults` may be null. Null when `root`
  // cannot be opened as a folder.
  static std::unique_ptr<FolderFileSystem> Open(const std::filesystem::path& root,
                                                std::string model,
                                                std::shared_ptr<FaultKnobs> faults);

  class Opened {
    friend class FolderFileSystem;
    explicit Opened() = default;
  };
  // Only Open can make the tag.
  FolderFileSystem(Opened, std::unique_ptr<HostTree> tree, std::string model,
                   std::shared_ptr<FaultKnobs> faults);
  ~FolderFileSystem();
  FolderFileSystem(const FolderFileSystem&) = delete;
  FolderFileSystem& operator=(const FolderFileSystem&) = delete;

  // Names of a folder, "." and ".." first; a link to a folder lists the folder.
  AfcStatus ReadDirectory(std::string_view path, std::vector<std::string>& names) const;
  // st_size, st_blocks, st_nlink, st_ifmt, st_mtime, st_birthtime (ns) and, for a
  // link, LinkTarget. A link is described itself, not its target.
  AfcStatus GetFileInfo(std::string_view path, KeyValueList& info) const;
  // Model, FSTotalBytes, FSFreeBytes, FSBlockSize of the host file system.
  AfcStatus GetDeviceInfo(KeyValueList& info) const;
  // Makes the folder and any missing parents; an existing folder is fine.
  AfcStatus MakeDirectory(std::string_view path);
  // Removes a file, a link (not its target) or an empty folder.
  AfcStatus RemovePath(std::string_view path);
  // Moves an entry; an existing file at `to` is replaced.
  AfcStatus RenamePath(std::string_view from, std::string_view to);
  // Sets a file's size by path; a final link is followed, a missing file is
  // kObjectNotFound, a folder kObjectIsDir.
  AfcStatus TruncatePath(std::string_view path, std::uint64_t size);
  // Sets an entry's modification time (ns since 1970); a link gets its own.
  AfcStatus SetModificationTime(std::string_view path, std::uint64_t modifiedNs);
  // `kind` is an AfcLinkKind value. Symbolic links only, and only to a place
  // inside the root: a hard link could give a file outside it a name inside.
  // `target` is taken from the link's folder, or from the root when absolute.
  AfcStatus MakeLink(std::uint64_t kind, std::string_view target, std::string_view path);

  // `mode` is an AfcOpenMode value; anything else is kInvalidArg.
  AfcStatus OpenFile(std::string_view path, std::uint32_t mode, FileRef& ref);
  // `delivered` is 0 at the end of the file.
  AfcStatus ReadFile(FileRef ref, std::span<std::byte> buffer, std::size_t& delivered);
  AfcStatus WriteFile(FileRef ref, std::span<const std::byte> data);
  // `origin` is an AfcSeekOrigin value.
  AfcStatus SeekFile(FileRef ref, std::int64_t offset, std::uint32_t origin);
  AfcStatus TellFile(FileRef ref, std::uint64_t& position);
  AfcStatus SetFileSize(FileRef ref, std::uint64_t size);
  AfcStatus FlushFile(FileRef ref);
  AfcStatus CloseFile(FileRef ref);

 private:
  struct OpenedFile;
  std::shared_ptr<OpenedFile> FindFile(FileRef ref);

  const std::unique_ptr<HostTree> tree_;
  const std::string model_;
  const std::shared_ptr<FaultKnobs> faults_;

  std::mutex filesMutex_;
  FileRef nextRef_ = 1;
  std::unordered_map<FileRef, std::shared_ptr<OpenedFile>> files_;
};

}  // namespace folderfs
