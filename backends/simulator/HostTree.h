// The host side of one device root: the few file-system calls the folder file
// system needs, each confined to the root. One implementation per OS family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "backends/simulator/FolderFileSystem.h"

namespace folderfs {

// A device path as plain names below the root: never "", "." or "..", never
// holding "/" or NUL; other names are refused with EINVAL.
using RootedNames = std::span<const std::string>;

enum class EntryKind {
  kDirectory,
  kRegular,
  kLink,
  kCharDevice,
  kBlockDevice,
  kFifo,
  kSocket,
  kOther
};

struct EntryInfo {
  EntryKind kind = EntryKind::kOther;
  std::uint64_t size = 0;
  std::uint64_t blocks = 0;  // 512-byte units
  std::uint64_t links = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t bornNs = 0;
  std::string linkTarget;  // links only
};

struct SpaceInfo {
  std::uint64_t totalBytes = 0;
  std::uint64_t freeBytes = 0;
  std::uint64_t blockSize = 0;
};

// An open regular file; closed when destroyed. Writes to a file opened as
// not `writable` fail with EPERM.
class HostFile {
 public:
  HostFile(std::intptr_t native, bool writable) : native_(native), writable_(writable) {}
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // Fills as much of `buffer` as the file holds from the position on.
  std::error_code Read(std::span<std::byte> buffer, std::size_t& delivered);
  std::error_code Write(std::span<const std::byte> data);
  std::error_code Seek(std::int64_t offset, AfcSeekOrigin origin);
  std::error_code Tell(std::uint64_t& position);
  std::error_code Truncate(std::uint64_t size);
  std::error_code Flush();

 private:
  const std::intptr_t native_;
  const bool writable_;
};

class HostTree {
 public:
  // Null when `root` is not a folder that can be opened.
  static std::unique_ptr<HostTree> Open(const std::filesystem::path& root);

  class OpenedRoot {
    friend class HostTree;
    explicit OpenedRoot() = default;
  };
  // Takes over `root`: a folder handle, or on Windows the record of its real
  // path; only Open can make the tag.
  HostTree(OpenedRoot, std::intptr_t root) : root_(root) {}
  ~HostTree();
  HostTree(const HostTree&) = delete;
  HostTree& operator=(const HostTree&) = delete;

  // Describes the entry itself: a final link is not followed.
  std::error_code Describe(RootedNames names, EntryInfo& info) const;
  // Names of the folder (without "." and ".."); a final link is followed.
  std::error_code ListFolder(RootedNames names, std::vector<std::string>& entries) const;
  // Opens a regular file; a final link is followed. Folders give EISDIR,
  // other kinds of entry ENOTSUP. A file with more than one hard link is
  // never written: modes that create or truncate give EPERM, and the read
  // and write mode opens it for reading only.
  // With kNever, no mode makes a missing file.
  enum class Creation { kAsTheModeSays, kNever };
  std::error_code OpenFile(RootedNames names, AfcOpenMode mode, std::unique_ptr<HostFile>& file,
                           Creation creation = Creation::kAsTheModeSays) const;
  // Makes every missing folder along `names`; folders already there are fine.
  std::error_code MakeFolders(RootedNames names) const;
  // Removes a file, a link or an empty folder; a final link is not followed.
  std::error_code Remove(RootedNames names) const;
  std::error_code Rename(RootedNames from, RootedNames to) const;
  // Sets the entry's modification time; a final link is not followed, so
  // the time lands inside the root whatever the link names. A file with more
  // than one hard link gets EPERM, as for a write.
  std::error_code SetModified(RootedNames names, std::int64_t modifiedNs) const;
  // Makes a symbolic link holding `target` as given; the caller checks where
  // it leads.
  std::error_code MakeSymlink(RootedNames names, const std::string& target) const;
  std::error_code Space(SpaceInfo& space) const;

 private:
  const std::intptr_t root_;
};

}  // namespace folderfs
