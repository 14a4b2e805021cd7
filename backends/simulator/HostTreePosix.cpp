// POSIX side of the device root. Paths are resolved below the root's folder
// handle, by openat2(RESOLVE_IN_ROOT) where the kernel has it and otherwise by
// walking the names one by one; either way ".." and link targets, absolute
// ones included, never leave the root.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string_view>
#include <utility>

#if defined(__linux__) && defined(SYS_openat2) && !defined(FOLDERFS_WALK_ONLY)
#include <linux/openat2.h>
#define FOLDERFS_HAS_OPENAT2 1
#endif

#include "backends/simulator/HostTree.h"

namespace folderfs {
namespace {

#if defined(O_PATH)
constexpr int kFolderRefFlags = O_PATH | O_DIRECTORY;
#else
constexpr int kFolderRefFlags = O_RDONLY | O_DIRECTORY;
#endif
constexpr int kMaxLinkFollows = 40;
// The kernel's own limit on a path: it also bounds the hand-made walk, so
// that a long path costs the same in both modes.
constexpr std::size_t kMaxPathBytes = PATH_MAX;
constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewFolderMode = 0755;

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  bool Valid() const { return fd_ >= 0; }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

std::error_code LastError() { return {errno, std::generic_category()}; }
std::error_code ErrorOf(std::errc code) { return std::make_error_code(code); }

std::vector<std::string> SplitAtSlash(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const std::size_t slash = text.find('/');
    parts.emplace_back(text.substr(0, slash));
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return parts;
}

bool ReadLinkAt(int folder, const std::string& name, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      target = std::move(buffer);
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

#if defined(FOLDERFS_HAS_OPENAT2)
constexpr int kMaxResolveRetries = 16;

std::string JoinNames(RootedNames names) {
  if (names.empty()) return ".";
  std::string path;
  for (const std::string& name : names) {
    if (!path.empty()) path += '/';
    path += name;
  }
  return path;
}

#endif

// The kernel's confinement; -1 with ENOSYS where there is none.
int OpenInRootByKernel(int root, RootedNames names, int flags, mode_t mode) {
#if defined(FOLDERFS_HAS_OPENAT2)
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  const std::string path = JoinNames(names);
  // EAGAIN: a rename raced the resolution; the kernel asks us to try again.
  for (int attempt = 0; attempt < kMaxResolveRetries; ++attempt) {
    const long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
  return -1;
#else
  (void)root, (void)names, (void)flags, (void)mode;
  errno = ENOSYS;
  return -1;
#endif
}

// The same confinement by hand: each name is looked at without following it,
// a link's target is walked in its place (an absolute one from the root), and
// ".." steps back along the folders walked, never above the root.
int OpenInRootByWalk(int root, RootedNames names, int flags, mode_t mode) {
  std::vector<UniqueFd> folders;
  std::deque<std::string> pending(names.begin(), names.end());
  const auto here = [&] { return folders.empty() ? root : folders.back().Get(); };
  int follows = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!folders.empty()) folders.pop_back();
      continue;
    }
    struct stat status {};
    if (::fstatat(here(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && pending.empty() && (flags & O_CREAT) != 0) {
        return ::openat(here(), name.c_str(), flags | O_NOFOLLOW, mode);
      }
      return -1;
    }
    if (S_ISLNK(status.st_mode)) {
      std::string target;
      if (++follows > kMaxLinkFollows) {
        errno = ELOOP;
        return -1;
      }
      if (!ReadLinkAt(here(), name, target)) return -1;
      if (target.starts_with('/')) folders.clear();
      const std::vector<std::string> parts = SplitAtSlash(target);
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }
    if (pending.empty()) return ::openat(here(), name.c_str(), flags | O_NOFOLLOW, mode);
    if (!S_ISDIR(status.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    UniqueFd next(::openat(here(), name.c_str(), kFolderRefFlags | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid()) return -1;
    folders.push_back(std::move(next));
  }
  return ::openat(here(), ".", flags, mode);
}

// Names as the contract has them: plain, none empty, ".", "..", with a "/"
// or a NUL (which the system would take for the name's end), and together
// no longer than a path may be.
std::error_code CheckNames(RootedNames names) {
  std::size_t bytes = 0;
  for (const std::string& name : names) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
      return ErrorOf(std::errc::invalid_argument);
    }
    bytes += name.size() + 1;
  }
  if (bytes >= kMaxPathBytes) return ErrorOf(std::errc::filename_too_long);
  return {};
}

std::error_code OpenInRoot(int root, RootedNames names, int flags, mode_t mode, UniqueFd& fd) {
  if (auto error = CheckNames(names)) return error;
  flags |= O_CLOEXEC;
  int opened = OpenInRootByKernel(root, names, flags, mode);
  if (opened < 0 && errno == ENOSYS) opened = OpenInRootByWalk(root, names, flags, mode);
  if (opened < 0) return LastError();
  fd = UniqueFd(opened);
  return {};
}

std::error_code OpenParent(int root, RootedNames names, UniqueFd& parent) {
  return OpenInRoot(root, names.first(names.size() - 1), kFolderRefFlags, 0, parent);
}

EntryKind KindOf(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR:
      return EntryKind::kDirectory;
    case S_IFREG:
      return EntryKind::kRegular;
    case S_IFLNK:
      return EntryKind::kLink;
    case S_IFCHR:
      return EntryKind::kCharDevice;
    case S_IFBLK:
      return EntryKind::kBlockDevice;
    case S_IFIFO:
      return EntryKind::kFifo;
    case S_IFSOCK:
      return EntryKind::kSocket;
    default:
      return EntryKind::kOther;
  }
}

std::int64_t Nanoseconds(std::int64_t seconds, std::int64_t nanoseconds) {
  return seconds * 1'000'000'000 + nanoseconds;
}

std::error_code DescribeAt(int folder, const char* name, int flags, EntryInfo& info) {
#if defined(__linux__) && defined(STATX_BTIME)
  struct statx status {};
  if (::statx(folder, name, flags, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
    return LastError();
  }
  info.kind = KindOf(status.stx_mode);
  info.size = status.stx_size;
  info.blocks = status.stx_blocks;
  info.links = status.stx_nlink;
  info.modifiedNs = Nanoseconds(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec);
  // File systems that keep no birth time report the last change instead.
  info.bornNs = (status.stx_mask & STATX_BTIME) != 0
                    ? Nanoseconds(status.stx_btime.tv_sec, status.stx_btime.tv_nsec)
                    : info.modifiedNs;
#else
  struct stat status {};
  if (::fstatat(folder, name, &status, flags) != 0) return LastError();
  info.kind = KindOf(status.st_mode);
  info.size = static_cast<std::uint64_t>(status.st_size);
  info.blocks = static_cast<std::uint64_t>(status.st_blocks);
  info.links = static_cast<std::uint64_t>(status.st_nlink);
  info.modifiedNs = Nanoseconds(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
  info.bornNs = info.modifiedNs;
#endif
  return {};
}

int OpenFlagsOf(AfcOpenMode mode) {
  switch (mode) {
    case AfcOpenMode::kReadOnly:
      return O_RDONLY;
    case AfcOpenMode::kReadWrite:
      return O_RDWR | O_CREAT;
    case AfcOpenMode::kWriteOnly:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case AfcOpenMode::kReadWriteTrunc:
      return O_RDWR | O_CREAT | O_TRUNC;
    case AfcOpenMode::kAppend:
      return O_WRONLY | O_CREAT | O_APPEND;
    case AfcOpenMode::kReadAppend:
      return O_RDWR | O_CREAT | O_APPEND;
  }
  return O_RDONLY;
}

int WhenceOf(AfcSeekOrigin origin) {
  switch (origin) {
    case AfcSeekOrigin::kSet:
      return SEEK_SET;
    case AfcSeekOrigin::kCurrent:
      return SEEK_CUR;
    case AfcSeekOrigin::kEnd:
      return SEEK_END;
  }
  return SEEK_SET;
}

int FdOf(std::intptr_t native) { return static_cast<int>(native); }

// A file with a second name may be one outside the root: its time, like its
// bytes, is left alone. A folder's extra links are only its subfolders' "..".
bool HasSecondName(const struct stat& status) {
  return !S_ISDIR(status.st_mode) && status.st_nlink > 1;
}

// Sets the times of `name` in `parent` itself, a link included.
std::error_code SetTimesOfEntry(int parent, const char* name, const timespec (&times)[2]) {
#if defined(O_PATH) && defined(AT_EMPTY_PATH)
  // The entry is held while its names are counted, so that a rename in
  // between can't put another file under the name.
  const UniqueFd entry(::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.Valid()) return LastError();
  struct stat status {};
  if (::fstat(entry.Get(), &status) != 0) return LastError();
  if (HasSecondName(status)) return ErrorOf(std::errc::operation_not_permitted);
  if (::utimensat(entry.Get(), "", times, AT_EMPTY_PATH) == 0) return {};
  // Older kernels take no empty path here: the name then, counted just before.
  if (errno != EINVAL) return LastError();
#else
  struct stat status {};
  if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  if (HasSecondName(status)) return ErrorOf(std::errc::operation_not_permitted);
#endif
  if (::utimensat(parent, name, times, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  return {};
}

}  // namespace

HostFile::~HostFile() { ::close(FdOf(native_)); }

std::error_code HostFile::Read(std::span<std::byte> buffer, std::size_t& delivered) {
  delivered = 0;
  while (delivered < buffer.size()) {
    const ssize_t got = ::read(FdOf(native_), buffer.data() + delivered, buffer.size() - delivered);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    delivered += static_cast<std::size_t>(got);
  }
  return {};
}

std::error_code HostFile::Write(std::span<const std::byte> data) {
  if (!writable_) return ErrorOf(std::errc::operation_not_permitted);
  while (!data.empty()) {
    const ssize_t put = ::write(FdOf(native_), data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    data = data.subspan(static_cast<std::size_t>(put));
  }
  return {};
}

std::error_code HostFile::Seek(std::int64_t offset, AfcSeekOrigin origin) {
  if (::lseek(FdOf(native_), static_cast<off_t>(offset), WhenceOf(origin)) < 0) {
    return LastError();
  }
  return {};
}

std::error_code HostFile::Tell(std::uint64_t& position) {
  const off_t at = ::lseek(FdOf(native_), 0, SEEK_CUR);
  if (at < 0) return LastError();
  position = static_cast<std::uint64_t>(at);
  return {};
}

std::error_code HostFile::Truncate(std::uint64_t size) {
  if (!writable_) return ErrorOf(std::errc::operation_not_permitted);
  if (size > static_cast<std::uint64_t>(INT64_MAX)) return ErrorOf(std::errc::file_too_large);
  if (::ftruncate(FdOf(native_), static_cast<off_t>(size)) != 0) return LastError();
  return {};
}

std::error_code HostFile::Flush() {
  if (::fsync(FdOf(native_)) != 0) return LastError();
  return {};
}

std::unique_ptr<HostTree> HostTree::Open(const std::filesystem::path& root) {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<HostTree>(OpenedRoot{}, fd);
}

HostTree::~HostTree() { ::close(FdOf(root_)); }

std::error_code HostTree::Describe(RootedNames names, EntryInfo& info) const {
  if (auto error = CheckNames(names)) return error;
  const int root = FdOf(root_);
  if (names.empty()) return DescribeAt(root, ".", 0, info);
  UniqueFd parent;
  if (auto error = OpenParent(root, names, parent)) return error;
  const std::string& name = names.back();
  if (auto error = DescribeAt(parent.Get(), name.c_str(), AT_SYMLINK_NOFOLLOW, info)) {
    return error;
  }
  if (info.kind == EntryKind::kLink && !ReadLinkAt(parent.Get(), name, info.linkTarget)) {
    return LastError();
  }
  return {};
}

std::error_code HostTree::ListFolder(RootedNames names, std::vector<std::string>& entries) const {
  UniqueFd folder;
  if (auto error = OpenInRoot(FdOf(root_), names, O_RDONLY | O_DIRECTORY, 0, folder)) {
    return error;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(folder.Get()), &::closedir);
  if (!stream) return LastError();
  folder.Release();
  errno = 0;
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.emplace_back(name);
  }
  if (errno != 0) return LastError();
  return {};
}

std::error_code HostTree::OpenFile(RootedNames names, AfcOpenMode mode,
                                   std::unique_ptr<HostFile>& file, Creation creation) const {
  // Non-blocking so that opening a pipe cannot hang the device; such entries
  // are refused right after. Truncation waits until the file is known.
  UniqueFd fd;
  const int modeFlags = OpenFlagsOf(mode);
  int flags = (modeFlags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY;
  if (creation == Creation::kNever) flags &= ~O_CREAT;
  if (auto error = OpenInRoot(FdOf(root_), names, flags, kNewFileMode, fd)) return error;
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) return LastError();
  if (S_ISDIR(status.st_mode)) return ErrorOf(std::errc::is_a_directory);
  if (!S_ISREG(status.st_mode)) return ErrorOf(std::errc::not_supported);
  // A file with a second name may be reached from outside the root, and a
  // jail that works on names can't tell: it is read, never written.
  bool writable = mode != AfcOpenMode::kReadOnly;
  // A device refuses to write a file without write permission to anyone,
  // root included; the host would let root through.
  if (writable && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return ErrorOf(std::errc::permission_denied);
  }
  if (writable && HasSecondName(status)) {
    if (mode != AfcOpenMode::kReadWrite) return ErrorOf(std::errc::operation_not_permitted);
    writable = false;
  }
  if ((modeFlags & O_TRUNC) != 0 && ::ftruncate(fd.Get(), 0) != 0) return LastError();
  if (::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return LastError();
  }
  file = std::make_unique<HostFile>(fd.Release(), writable);
  return {};
}

std::error_code HostTree::MakeFolders(RootedNames names) const {
  if (auto error = CheckNames(names)) return error;
  // Each folder is entered from the one before, so a deep path costs one step
  // per name; only a link among them is resolved from the root.
  const int root = FdOf(root_);
  UniqueFd folder;
  for (std::size_t depth = 0; depth < names.size(); ++depth) {
    const int here = folder.Valid() ? folder.Get() : root;
    const char* name = names[depth].c_str();
    if (::mkdirat(here, name, kNewFolderMode) != 0 && errno != EEXIST) return LastError();
    UniqueFd next(::openat(here, name, kFolderRefFlags | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid()) {
      if (errno != ENOTDIR && errno != ELOOP) return LastError();
      if (auto error = OpenInRoot(root, names.first(depth + 1), kFolderRefFlags, 0, next)) {
        return error;
      }
    }
    folder = std::move(next);
  }
  return {};
}

std::error_code HostTree::Remove(RootedNames names) const {
  if (names.empty()) return ErrorOf(std::errc::operation_not_permitted);
  if (auto error = CheckNames(names)) return error;
  UniqueFd parent;
  if (auto error = OpenParent(FdOf(root_), names, parent)) return error;
  const char* name = names.back().c_str();
  struct stat status {};
  if (::fstatat(parent.Get(), name, &status, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  const int flags = S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(parent.Get(), name, flags) != 0) return LastError();
  return {};
}

std::error_code HostTree::Rename(RootedNames from, RootedNames to) const {
  if (from.empty() || to.empty()) return ErrorOf(std::errc::operation_not_permitted);
  if (auto error = CheckNames(from)) return error;
  if (auto error = CheckNames(to)) return error;
  UniqueFd fromParent;
  UniqueFd toParent;
  if (auto error = OpenParent(FdOf(root_), from, fromParent)) return error;
  if (auto error = OpenParent(FdOf(root_), to, toParent)) return error;
  if (::renameat(fromParent.Get(), from.back().c_str(), toParent.Get(), to.back().c_str()) != 0) {
    return LastError();
  }
  return {};
}

std::error_code HostTree::SetModified(RootedNames names, std::int64_t modifiedNs) const {
  if (auto error = CheckNames(names)) return error;
  constexpr std::int64_t kNsPerSecond = 1'000'000'000;
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(modifiedNs / kNsPerSecond),
                              static_cast<long>(modifiedNs % kNsPerSecond)}};
  if (names.empty()) {
    if (::futimens(FdOf(root_), times) != 0) return LastError();
    return {};
  }
  UniqueFd parent;
  if (auto error = OpenParent(FdOf(root_), names, parent)) return error;
  return SetTimesOfEntry(parent.Get(), names.back().c_str(), times);
}

std::error_code HostTree::MakeSymlink(RootedNames names, const std::string& target) const {
  if (names.empty()) return ErrorOf(std::errc::file_exists);
  if (auto error = CheckNames(names)) return error;
  UniqueFd parent;
  if (auto error = OpenParent(FdOf(root_), names, parent)) return error;
  if (::symlinkat(target.c_str(), parent.Get(), names.back().c_str()) != 0) return LastError();
  return {};
}

std::error_code HostTree::Space(SpaceInfo& space) const {
  struct statvfs status {};
  if (::fstatvfs(FdOf(root_), &status) != 0) return LastError();
  space.totalBytes = static_cast<std::uint64_t>(status.f_blocks) * status.f_frsize;
  space.freeBytes = static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
  space.blockSize = status.f_bsize;
  return {};
}

}  // namespace folderfs
