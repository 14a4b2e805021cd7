// Windows side of the device root. Windows has no lookup below a folder
// handle, so each name is first refused by its text (drive letters, streams,
// device names and the like, which would leave the folder or not name a file
// at all), and every handle opened is then asked where it really is: a
// reparse point that leads out of the root is refused, one that stays inside
// is followed like any other folder. The root is kept as its real path, not
// as an open handle, which would keep the folder from being removed.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <string_view>
#include <utility>

#include "backends/simulator/HostTree.h"

namespace folderfs {
namespace {

// The longest path the wide-character calls take with the "\\?\" form.
constexpr std::size_t kMaxPathChars = 32767;
// FILETIME counts 100 ns from 1601; Unix time from 1970.
constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  HANDLE Get() const { return handle_; }
  HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  void Reset() {
    if (Valid()) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (Valid()) ::FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

std::error_code ErrorOf(std::errc code) { return std::make_error_code(code); }

std::error_code ErrorOfWin32(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return ErrorOf(std::errc::no_such_file_or_directory);
    case ERROR_DIRECTORY:
      return ErrorOf(std::errc::not_a_directory);
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return ErrorOf(std::errc::permission_denied);
    case ERROR_WRITE_PROTECT:
      return ErrorOf(std::errc::read_only_file_system);
    case ERROR_NOT_SAME_DEVICE:
      return ErrorOf(std::errc::cross_device_link);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorOf(std::errc::file_exists);
    case ERROR_DIR_NOT_EMPTY:
      return ErrorOf(std::errc::directory_not_empty);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return ErrorOf(std::errc::device_or_resource_busy);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrorOf(std::errc::no_space_on_device);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      return ErrorOf(std::errc::invalid_argument);
    case ERROR_FILENAME_EXCED_RANGE:
      return ErrorOf(std::errc::filename_too_long);
    case ERROR_CANT_RESOLVE_FILENAME:
      return ErrorOf(std::errc::too_many_symbolic_link_levels);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ErrorOf(std::errc::not_enough_memory);
    case ERROR_NOT_SUPPORTED:
      return ErrorOf(std::errc::not_supported);
    default:
      return ErrorOf(std::errc::io_error);
  }
}

std::error_code LastError() { return ErrorOfWin32(::GetLastError()); }

HANDLE HandleOf(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// The root as "\\?\C:\...", every link on the way resolved.
struct RootPath {
  std::wstring path;
};

const std::wstring& RootOf(std::intptr_t native) {
  return reinterpret_cast<const RootPath*>(native)->path;
}

// Invalid UTF-8 gives an empty result: such a name has no Windows spelling.
std::wstring WideOf(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int needed =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), needed);
  return wide;
}

// False for a name with a lone surrogate, which no device name could carry back.
bool Utf8Of(std::wstring_view wide, std::string& utf8) {
  const int size = static_cast<int>(wide.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size,
                                           nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return false;
  utf8.assign(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, utf8.data(), needed,
                        nullptr, nullptr);
  return true;
}

// CON, NUL, COM1 and their kin name devices in every folder, with or without
// an extension ("nul.txt") and trailing spaces.
bool IsReservedDeviceName(std::wstring_view name) {
  std::wstring base(name.substr(0, name.find(L'.')));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  constexpr std::array<std::wstring_view, 6> kPlain = {L"CON", L"PRN",    L"AUX",
                                                       L"NUL", L"CONIN$", L"CONOUT$"};
  if (std::find(kPlain.begin(), kPlain.end(), base) != kPlain.end()) return true;
  if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0)) {
    return false;
  }
  const wchar_t digit = base[3];
  // Windows counts the superscript digits ¹ ² ³ as port numbers too.
  return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
         digit == L'\u00B3';
}

// Characters Windows gives a meaning in a path: separators, the drive and
// stream colon, wildcards, and the control characters.
bool HasPathCharacter(std::wstring_view name) {
  return std::any_of(name.begin(), name.end(), [](wchar_t c) {
    return c < 0x20 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos;
  });
}

// Windows drops trailing dots and spaces, so "a." would reach "a" and
// "..." the folder itself.
bool EndsInDotOrSpace(std::wstring_view name) {
  return !name.empty() && (name.back() == L'.' || name.back() == L' ');
}

std::error_code CheckNames(RootedNames names, std::vector<std::wstring>& wide) {
  std::size_t chars = 0;
  for (const std::string& name : names) {
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) {
      return ErrorOf(std::errc::invalid_argument);
    }
    std::wstring converted = WideOf(name);
    if (converted.empty() || HasPathCharacter(converted) || EndsInDotOrSpace(converted) ||
        IsReservedDeviceName(converted)) {
      return ErrorOf(std::errc::invalid_argument);
    }
    chars += converted.size() + 1;
    wide.push_back(std::move(converted));
  }
  if (chars >= kMaxPathChars) return ErrorOf(std::errc::filename_too_long);
  return {};
}

// Where a handle really is, as "\\?\C:\..." with every link resolved.
std::error_code FinalPathOf(HANDLE handle, std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return LastError();
    if (length < buffer.size()) {
      buffer.resize(length);
      path = std::move(buffer);
      return {};
    }
    buffer.resize(length + 1);
  }
}

bool SameTextIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool IsAtOrBelow(std::wstring_view path, std::wstring_view root) {
  if (path.size() < root.size() || !SameTextIgnoringCase(path.substr(0, root.size()), root)) {
    return false;
  }
  return path.size() == root.size() || path[root.size()] == L'\\' || root.ends_with(L'\\');
}

UniqueHandle OpenForQuery(const std::wstring& path, DWORD flags) {
  return UniqueHandle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

std::int64_t NanosecondsOf(const FILETIME& time) {
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - kUnixEpochIn100ns) * 100;
}

EntryInfo InfoOf(const BY_HANDLE_FILE_INFORMATION& data) {
  EntryInfo info;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info.kind = EntryKind::kLink;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = EntryKind::kDirectory;
  } else {
    info.kind = EntryKind::kRegular;
  }
  info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.blocks = (info.size + 511) / 512;
  info.links = data.nNumberOfLinks;
  info.modifiedNs = NanosecondsOf(data.ftLastWriteTime);
  info.bornNs = NanosecondsOf(data.ftCreationTime);
  return info;
}

std::error_code DescribeHandle(HANDLE handle, EntryInfo& info) {
  BY_HANDLE_FILE_INFORMATION data{};
  if (!::GetFileInformationByHandle(handle, &data)) return LastError();
  info = InfoOf(data);
  return {};
}

struct OpenRequest {
  DWORD access;
  bool creates;
  bool truncate;
};

OpenRequest RequestOf(AfcOpenMode mode) {
  switch (mode) {
    case AfcOpenMode::kReadOnly:
      return {GENERIC_READ, false, false};
    case AfcOpenMode::kReadWrite:
      return {GENERIC_READ | GENERIC_WRITE, true, false};
    case AfcOpenMode::kWriteOnly:
      return {GENERIC_WRITE, true, true};
    case AfcOpenMode::kReadWriteTrunc:
      return {GENERIC_READ | GENERIC_WRITE, true, true};
    // Append data without write data: every write lands at the end.
    case AfcOpenMode::kAppend:
      return {FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE, true, false};
    case AfcOpenMode::kReadAppend:
      return {GENERIC_READ | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES, true, false};
  }
  return {GENERIC_READ, false, false};
}

DWORD MoveMethodOf(AfcSeekOrigin origin) {
  switch (origin) {
    case AfcSeekOrigin::kSet:
      return FILE_BEGIN;
    case AfcSeekOrigin::kCurrent:
      return FILE_CURRENT;
    case AfcSeekOrigin::kEnd:
      return FILE_END;
  }
  return FILE_BEGIN;
}

// The root and the names below it, checked and joined; each step is opened
// and placed before it is trusted.
class RootedPaths {
 public:
  explicit RootedPaths(const std::wstring& root) : rootPath_(root) {}

  std::error_code Prepare(RootedNames names) { return CheckNames(names, wide_); }

  // The real place of the first `depth` names, refused when a reparse point
  // among them leads out of the root.
  std::error_code Resolve(std::size_t depth, std::wstring& resolved) const {
    std::wstring path = rootPath_;
    for (std::size_t at = 0; at < depth; ++at) path += L'\\' + wide_[at];
    const UniqueHandle handle = OpenForQuery(path, 0);
    if (!handle.Valid()) return LastError();
    return PlaceInside(handle.Get(), resolved);
  }

  std::error_code PlaceInside(HANDLE handle, std::wstring& resolved) const {
    if (auto error = FinalPathOf(handle, resolved)) return error;
    if (!IsAtOrBelow(resolved, rootPath_)) return ErrorOf(std::errc::permission_denied);
    return {};
  }

  // The last name joined to its parent's real place.
  std::error_code Leaf(std::wstring& path) const {
    if (auto error = Resolve(wide_.size() - 1, path)) return error;
    path += L'\\' + wide_.back();
    return {};
  }

  // The device path of a place inside the root, "/a/b".
  std::string DevicePathOf(const std::wstring& resolved) const {
    std::wstring below = resolved.substr(rootPath_.size());
    std::replace(below.begin(), below.end(), L'\\', L'/');
    if (below.empty() || below.front() != L'/') below.insert(below.begin(), L'/');
    std::string utf8;
    return Utf8Of(below, utf8) ? utf8 : std::string();
  }

 private:
  const std::wstring& rootPath_;
  std::vector<std::wstring> wide_;
};

}  // namespace

HostFile::~HostFile() { ::CloseHandle(HandleOf(native_)); }

std::error_code HostFile::Read(std::span<std::byte> buffer, std::size_t& delivered) {
  delivered = 0;
  while (delivered < buffer.size()) {
    const DWORD wanted =
        static_cast<DWORD>(std::min<std::size_t>(buffer.size() - delivered, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(HandleOf(native_), buffer.data() + delivered, wanted, &got, nullptr)) {
      return LastError();
    }
    if (got == 0) break;
    delivered += got;
  }
  return {};
}

std::error_code HostFile::Write(std::span<const std::byte> data) {
  if (!writable_) return ErrorOf(std::errc::operation_not_permitted);
  while (!data.empty()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(HandleOf(native_), data.data(), wanted, &put, nullptr)) return LastError();
    data = data.subspan(put);
  }
  return {};
}

std::error_code HostFile::Seek(std::int64_t offset, AfcSeekOrigin origin) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  if (!::SetFilePointerEx(HandleOf(native_), distance, nullptr, MoveMethodOf(origin))) {
    return LastError();
  }
  return {};
}

std::error_code HostFile::Tell(std::uint64_t& position) {
  LARGE_INTEGER at{};
  if (!::SetFilePointerEx(HandleOf(native_), LARGE_INTEGER{}, &at, FILE_CURRENT)) {
    return LastError();
  }
  position = static_cast<std::uint64_t>(at.QuadPart);
  return {};
}

std::error_code HostFile::Truncate(std::uint64_t size) {
  if (!writable_) return ErrorOf(std::errc::operation_not_permitted);
  if (size > static_cast<std::uint64_t>(INT64_MAX)) return ErrorOf(std::errc::file_too_large);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  // Unlike SetEndOfFile, this leaves the position where it was, as ftruncate does.
  if (!::SetFileInformationByHandle(HandleOf(native_), FileEndOfFileInfo, &end, sizeof end)) {
    return LastError();
  }
  return {};
}

std::error_code HostFile::Flush() {
  if (!::FlushFileBuffers(HandleOf(native_))) return LastError();
  return {};
}

std::unique_ptr<HostTree> HostTree::Open(const std::filesystem::path& root) {
  const UniqueHandle handle = OpenForQuery(root.wstring(), 0);
  if (!handle.Valid()) return nullptr;
  EntryInfo info;
  auto placed = std::make_unique<RootPath>();
  if (DescribeHandle(handle.Get(), info) || info.kind != EntryKind::kDirectory ||
      FinalPathOf(handle.Get(), placed->path)) {
    return nullptr;
  }
  return std::make_unique<HostTree>(OpenedRoot{},
                                    reinterpret_cast<std::intptr_t>(placed.release()));
}

HostTree::~HostTree() { std::unique_ptr<RootPath>(reinterpret_cast<RootPath*>(root_)); }

std::error_code HostTree::Describe(RootedNames names, EntryInfo& info) const {
  RootedPaths paths(RootOf(root_));
  if (auto error = paths.Prepare(names)) return error;
  if (names.empty()) {
    const UniqueHandle root = OpenForQuery(RootOf(root_), 0);
    if (!root.Valid()) return LastError();
    return DescribeHandle(root.Get(), info);
  }
  std::wstring leaf;
  if (auto error = paths.Leaf(leaf)) return error;
  const UniqueHandle entry = OpenForQuery(leaf, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!entry.Valid()) return LastError();
  if (auto error = DescribeHandle(entry.Get(), info)) return error;
  // Wine opens a link's target even when asked for the link; the attributes
  // by name still tell a link.
  const DWORD attributes = ::GetFileAttributesW(leaf.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info.kind = EntryKind::kLink;
  }
  if (info.kind != EntryKind::kLink) return {};
  // A link's target as a device path when it stays inside; none otherwise.
  std::wstring target;
  const UniqueHandle followed = OpenForQuery(leaf, 0);
  if (followed.Valid() && !paths.PlaceInside(followed.Get(), target)) {
    info.linkTarget = paths.DevicePathOf(target);
  }
  return {};
}

std::error_code HostTree::ListFolder(RootedNames names, std::vector<std::string>& entries) const {
  RootedPaths paths(RootOf(root_));
  if (auto error = paths.Prepare(names)) return error;
  std::wstring folder;
  if (auto error = paths.Resolve(names.size(), folder)) return error;
  if ((::GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return ErrorOf(std::errc::not_a_directory);
  }
  WIN32_FIND_DATAW found{};
  const FindHandle search(::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr,
                                             FIND_FIRST_EX_LARGE_FETCH));
  if (!search.Valid()) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {};
    return LastError();
  }
  do {
    const std::wstring_view name = found.cFileName;
    std::string utf8;
    if (name != L"." && name != L".." && Utf8Of(name, utf8)) entries.push_back(std::move(utf8));
  } while (::FindNextFileW(search.Get(), &found));
  if (::GetLastError() != ERROR_NO_MORE_FILES) return LastError();
  return {};
}

std::error_code HostTree::OpenFile(RootedNames names, AfcOpenMode mode,
                                   std::unique_ptr<HostFile>& file, Creation creation) const {
  RootedPaths paths(RootOf(root_));
  if (auto error = paths.Prepare(names)) return error;
  if (names.empty()) return ErrorOf(std::errc::is_a_directory);
  std::wstring leaf;
  if (auto error = paths.Leaf(leaf)) return error;
  const DWORD attributes = ::GetFileAttributesW(leaf.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ErrorOf(std::errc::is_a_directory);
  }
  // A link is placed before a mode that creates could make its target
  // outside the root; a dangling one is not followed.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const UniqueHandle target = OpenForQuery(leaf, 0);
    if (!target.Valid()) return LastError();
    std::wstring placed;
    if (auto error = paths.PlaceInside(target.Get(), placed)) return error;
  }
  // Truncation waits until the file is known to be a plain one inside the root.
  const OpenRequest request = RequestOf(mode);
  const auto open = [&](DWORD disposition) {
    return UniqueHandle(::CreateFileW(leaf.c_str(), request.access, kShareAll, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  // A file is made only where no name stands: a dangling link (which Wine
  // does not show as a link) is never followed to make its target.
  UniqueHandle handle = open(OPEN_EXISTING);
  if (!handle.Valid() && request.creates && creation == Creation::kAsTheModeSays &&
      ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    handle = open(CREATE_NEW);
  }
  if (!handle.Valid()) return LastError();
  std::wstring placed;
  if (auto error = paths.PlaceInside(handle.Get(), placed)) return error;
  if (::GetFileType(handle.Get()) != FILE_TYPE_DISK) return ErrorOf(std::errc::not_supported);
  EntryInfo info;
  if (auto error = DescribeHandle(handle.Get(), info)) return error;
  if (info.kind == EntryKind::kDirectory) return ErrorOf(std::errc::is_a_directory);
  // A file with a second name may be reached from outside the root: it is
  // read, never written.
  bool writable = mode != AfcOpenMode::kReadOnly;
  if (writable && info.links > 1) {
    if (mode != AfcOpenMode::kReadWrite) return ErrorOf(std::errc::operation_not_permitted);
    writable = false;
  }
  if (request.truncate) {
    FILE_END_OF_FILE_INFO empty{};
    if (!::SetFileInformationByHandle(handle.Get(), FileEndOfFileInfo, &empty, sizeof empty)) {
      return LastError();
    }
  }
  file = std::make_unique<HostFile>(reinterpret_cast<std::intptr_t>(handle.Release()), writable);
  return {};
}

std::error_code HostTree::MakeFolders(RootedNames names) const {
  RootedPaths paths(RootOf(root_));
  if (auto error = paths.Prepare(names)) return error;
  for (std::size_t depth = 1; depth <= names.size(); ++depth) {
    std::wstring parent;
    if (auto error = paths.Resolve(depth - 1, parent)) return error;
    const std::wstring folder = parent + L'\\' + WideOf(names[depth - 1]);
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return LastError();
    }
  }
  std::wstring made;
  if (auto error = paths.Resolve(names.size(), made)) return error;
  if ((::GetFileAttributesW(made.c_str()) & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return ErrorOf(std::errc::file_exists);
  }
  return {};
}

std::error_code HostTree::Remove(RootedNames names) const {
  if (names.empty()) return ErrorOf(std::errc::operation_not_permitted);
  RootedPaths paths(RootOf(root_));
  if (auto error = paths.Prepare(names)) return error;
  std::wstring leaf;
  if (auto error = paths.Leaf(leaf)) return error;
  // Removed through the handle that was placed: Windows opens the link
  // itself, which stays inside; a host that opens its target anyway (Wine)
  // gets a refusal for a target outside instead of losing it.
  const UniqueHandle entry(
      ::CreateFileW(leaf.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!entry.Valid()) return LastError();
  std::wstring placed;
  if (auto error = paths.PlaceInside(entry.Get(), placed)) return error;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(entry.Get(), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
    return LastError();
  }
  return {};
}

std::error_code HostTree::Rename(RootedNames from, RootedNames to) const {
  if (from.empty() || to.empty()) return ErrorOf(std::errc::operation_not_permitted);
  RootedPaths fromPaths(RootOf(root_));
  RootedPaths toPaths(RootOf(root_));
  if (auto error = fromPaths.Prepare(from)) return error;
  if (auto error = toPaths.Prepare(to)) return error;
  std::wstring fromLeaf;
  std::wstring toLeaf;
  if (auto error = fromPaths.Leaf(fromLeaf)) return error;
  if (auto error = toPaths.Leaf(toLeaf)) return error;
  if (!::MoveFileExW(fromLeaf.c_str(), toLeaf.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return LastError();
  }
  return {};
}

std::error_code HostTree::SetModified(RootedNames names, std::int64_t modifiedNs) const {
  RootedPaths paths(RootOf(root_));
  if (auto error = paths.Prepare(names)) return error;
  std::wstring leaf = RootOf(root_);
  if (!names.empty()) {
    if (auto error = paths.Leaf(leaf)) return error;
  }
  const UniqueHandle entry(::CreateFileW(
      leaf.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!entry.Valid()) return LastError();
  std::wstring placed;
  if (auto error = paths.PlaceInside(entry.Get(), placed)) return error;
  // A file with a second name may be one outside the root: its time, like its
  // bytes, is left alone.
  EntryInfo info;
  if (auto error = DescribeHandle(entry.Get(), info)) return error;
  if (info.kind != EntryKind::kDirectory && info.links > 1) {
    return ErrorOf(std::errc::operation_not_permitted);
  }
  const std::uint64_t ticks = static_cast<std::uint64_t>(modifiedNs / 100 + kUnixEpochIn100ns);
  const FILETIME modified{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  if (!::SetFileTime(entry.Get(), nullptr, nullptr, &modified)) return LastError();
  return {};
}

// Making a link needs a privilege most Windows accounts lack.
std::error_code HostTree::MakeSymlink(RootedNames, const std::string&) const {
  return ErrorOf(std::errc::operation_not_supported);
}

std::error_code HostTree::Space(SpaceInfo& space) const {
  const std::wstring& root = RootOf(root_);
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  if (!::GetDiskFreeSpaceExW((root + L'\\').c_str(), &available, &total, nullptr)) {
    return LastError();
  }
  space.totalBytes = total.QuadPart;
  space.freeBytes = available.QuadPart;
  space.blockSize = 4096;
  std::array<wchar_t, MAX_PATH + 1> volume{};
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 0;
  DWORD clusters = 0;
  if (::GetVolumePathNameW(root.c_str(), volume.data(), static_cast<DWORD>(volume.size())) &&
      ::GetDiskFreeSpaceW(volume.data(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                          &clusters)) {
    space.blockSize = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
  }
  return {};
}

}  // namespace folderfs
