// The file system of a device over its AFC connection, and device path joining.
#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "device/AFCReferences.h"
#include "device/AMobileDevice.h"
#include "platform/TextCodec.h"

namespace {

// The type names as the device spells them, indexed by TValueEnum.
constexpr std::array<std::u16string_view, 8> ValueEnumNames = {
    u"S_IFDIR", u"S_IFREG", u"S_IFBLK", u"S_IFCHR", u"S_IFIFO", u"S_IFLNK", u"S_IFMT", u"S_IFSOCK"};

// What GetFileType reports for each TValueEnum member.
constexpr std::array<TDeviceFileType, 8> FileTypeOfValue = {
    dftDirectory, dftRegular, dftBlockDevice, dftCharDevice,
    dftFifo,      dftLink,    dftTypeMask,    dftSocket};

constexpr std::u16string_view SizeKey = u"st_size";
constexpr std::u16string_view TypeKey = u"st_ifmt";
constexpr std::u16string_view ModifiedKey = u"st_mtime";
constexpr std::u16string_view LinkTargetKey = u"LinkTarget";

template <typename Char>
bool IsBlankChar(Char c) {
  return static_cast<std::make_unsigned_t<Char>>(c) <= 32;
}

// Empty, or nothing but blanks and control characters.
bool IsBlank(std::string_view text) { return std::ranges::all_of(text, IsBlankChar<char>); }

template <typename Char>
std::basic_string_view<Char> Trim(std::basic_string_view<Char> text) {
  const auto first = std::ranges::find_if_not(text, IsBlankChar<Char>);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlankChar<Char>).base();
  return first < last ? std::basic_string_view<Char>(first, last) : std::basic_string_view<Char>();
}

// The value of `key`, trimmed, as a decimal number; nothing when absent or not a number.
std::optional<std::int64_t> ReadNumber(const platform::TStringList& info, std::u16string_view key) {
  const std::string text = platform::Utf16ToUtf8(Trim<char16_t>(info.Value(key)));
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  return number;
}

std::optional<std::int64_t> ReadSize(const platform::TStringList& info) {
  return ReadNumber(info, SizeKey);
}

// The path of `name` inside `folder`, without doubling the root's separator.
std::string ChildPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

// A name the device lists is one entry of the folder. "." and "..", and
// names holding a separator, would lead elsewhere and are passed over.
bool IsEntryName(std::string_view name) {
  return name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

std::string TAMoblieDevice::FillPath(const std::string& Path1, const std::string& Path2) {
  const std::string_view base = IsBlank(Path1) ? "/" : std::string_view(Path1);
  const std::string_view path = IsBlank(Path2) ? "/" : std::string_view(Path2);
  std::string text;
  if (path.starts_with('/'))
    text = path;
  else if (base.starts_with('/'))
    text.append(base).append("/").append(path);
  else
    text.append("/").append(base).append("/").append(path);

  std::vector<std::string_view> kept;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(name);
  }

  std::string result;
  for (const auto name : kept) result.append("/").append(name);
  return result.empty() ? "/" : result;
}

void TAMoblieDevice::GetDirectories(const std::string& Path, platform::TStringList& Dest) {
  ListEntries(Path, Dest, true);
}

void TAMoblieDevice::GetFiles(const std::string& Path, platform::TStringList& Dest) {
  ListEntries(Path, Dest, false);
}

void TAMoblieDevice::ListEntries(const std::string& Path, platform::TStringList& Dest,
                                 bool wantDirectories) {
  // These lists hold what could be read; LastErrCode tells why a read ended early.
  static_cast<void>(ForEachEntry(Path, [&](const TDeviceEntry& entry) {
    if (entry.IsDirectory == wantDirectories) Dest.Add(platform::Utf8ToUtf16(entry.Name));
    return true;
  }));
}

bool TAMoblieDevice::ForEachEntry(const std::string& Path, const TEntryVisitor& Visit) {
  if (!FIsConnect || FAFConnection == nullptr) return false;
  const std::string folder = FillPath(FCurrentDirectory, Path);
  TAFCFolder listing(FAFConnection, folder);
  FLastErrCode = listing.OpenStatus();
  if (!listing.IsOpen()) return false;
  bool whole = true;
  for (;;) {
    afc_status status = 0;
    const char* delivered = listing.ReadName(status);
    FLastErrCode = status;
    if (status != 0) whole = false;
    if (status != 0 || delivered == nullptr) break;
    TDeviceEntry entry;
    entry.Name = delivered;
    if (!IsEntryName(entry.Name)) continue;
    DescribeEntry(ChildPath(folder, entry.Name), entry);
    // The visitor may let the window run, and the device leave meanwhile: then
    // nothing more is read, and the close only gives the library its handle back.
    if (!Visit(entry) || !FIsConnect) {
      whole = false;
      break;
    }
  }
  FLastErrCode = listing.Close();
  return whole;
}

void TAMoblieDevice::GetFileInfo(const std::string& Path, platform::TStringList& Dest) {
  if (FAFConnection == nullptr) return;
  afc_status status = 0;
  TAFCKeyValueList info = TAFCKeyValueList::OpenFileInfo(FAFConnection, Path, status);
  if (info.Get() != nullptr) GetKeyValueMap(info.Release(), Dest);
}

void TAMoblieDevice::GetFileInfo(const std::string& Path, std::int32_t& Size, bool& IsDirectory) {
  platform::TStringList info;
  GetFileInfo(Path, info);
  const std::int64_t size = ReadSize(info).value_or(0);
  Size = (size >= INT32_MIN && size <= INT32_MAX) ? static_cast<std::int32_t>(size) : 0;
  IsDirectory = IsDirectoryByInfo(Path, info);
}

bool TAMoblieDevice::IsDirectoryByInfo(const std::string& Path, const platform::TStringList& Info) {
  const std::u16string stored = Info.Value(TypeKey);
  const std::u16string_view type = Trim<char16_t>(stored);
  if (type == ValueEnumNames[S_IFDIR_]) return true;
  if (type != ValueEnumNames[S_IFLNK_]) return false;
  // A link counts as a folder when it opens as one.
  const TAFCFolder target(FAFConnection, Path);
  return target.IsOpen();
}

void TAMoblieDevice::DescribeEntry(const std::string& Path, TDeviceEntry& Entry) {
  platform::TStringList info;
  GetFileInfo(Path, info);
  Entry.IsDirectory = IsDirectoryByInfo(Path, info);
  Entry.Type = FileTypeByInfo(info);
  Entry.Size = ReadSize(info).value_or(0);
  Entry.ModifiedNs = ReadNumber(info, ModifiedKey).value_or(0);
  Entry.LinkTarget = platform::Utf16ToUtf8(info.Value(LinkTargetKey));
}

bool TAMoblieDevice::IsDirectory(const std::string& Path) {
  std::int32_t size = 0;
  bool isDirectory = false;
  GetFileInfo(Path, size, isDirectory);
  return isDirectory;
}

std::int32_t TAMoblieDevice::GetFileSize(const std::string& Path) {
  std::int32_t size = 0;
  bool isDirectory = false;
  GetFileInfo(Path, size, isDirectory);
  return size;
}

std::int64_t TAMoblieDevice::GetFileSize64(const std::string& Path) {
  platform::TStringList info;
  GetFileInfo(Path, info);
  return ReadSize(info).value_or(-1);
}

std::string TAMoblieDevice::Get_st_ifmt(const std::string& Path) {
  platform::TStringList info;
  GetFileInfo(Path, info);
  return platform::Utf16ToUtf8(info.Value(TypeKey));
}

TDeviceFileType TAMoblieDevice::GetFileType(const std::string& Path) {
  platform::TStringList info;
  GetFileInfo(Path, info);
  return FileTypeByInfo(info);
}

TDeviceFileType TAMoblieDevice::FileTypeByInfo(const platform::TStringList& info) {
  const std::u16string stored = info.Value(TypeKey);
  const std::u16string_view type = Trim<char16_t>(stored);
  if (type.empty()) return dftUnknown;
  const auto found = std::ranges::find_if(ValueEnumNames, [type](std::u16string_view name) {
    return platform::SameTextIgnoringCase(name, type);
  });
  if (found == ValueEnumNames.end()) return dftOther;
  return FileTypeOfValue[static_cast<std::size_t>(found - ValueEnumNames.begin())];
}

bool TAMoblieDevice::Exists(const std::string& Path) {
  if (FAFConnection == nullptr) return false;
  afc_status status = 0;
  const TAFCKeyValueList info = TAFCKeyValueList::OpenFileInfo(FAFConnection, Path, status);
  FLastErrCode = status;
  return status == 0;
}

bool TAMoblieDevice::DeleteFile(const std::string& Path) {
  if (!Exists(Path)) return false;
  FLastErrCode = DeviceFuncs->lpf_AFCRemovePath(FAFConnection, Path.c_str());
  return FLastErrCode == 0;
}

bool TAMoblieDevice::CreateDirectory(const std::string& Path) {
  if (FAFConnection == nullptr) return false;
  const std::string folder = FillPath(FCurrentDirectory, Path);
  return DeviceFuncs->lpf_AFCDirectoryCreate(FAFConnection, folder.c_str()) == 0;
}

bool TAMoblieDevice::Rename(const std::string& SourceName, const std::string& DestName) {
  if (FAFConnection == nullptr) return false;
  const std::string source = FillPath(FCurrentDirectory, SourceName);
  const std::string dest = FillPath(FCurrentDirectory, DestName);
  FLastErrCode = DeviceFuncs->lpf_AFCRenamePath(FAFConnection, source.c_str(), dest.c_str());
  return FLastErrCode == 0;
}

bool TAMoblieDevice::DeleteDirectory(const std::string& Path) {
  const std::string folder = FillPath(FCurrentDirectory, Path);
  if (!IsDirectory(folder)) return false;
  FLastErrCode = DeviceFuncs->lpf_AFCRemovePath(FAFConnection, folder.c_str());
  return FLastErrCode == 0;
}

bool TAMoblieDevice::DeleteDirectory(const std::string& Path, bool Recursive) {
  if (!Recursive) return DeleteDirectory(Path);
  const std::string folder = FillPath(FCurrentDirectory, Path);
  if (IsDirectory(folder)) DeleteDirectoryTree(folder);
  return true;
}

// Depth-first: the folder's files, then each sub-folder emptied and removed,
// then the folder itself. Failures stop nothing; a folder left non-empty just
// fails its own removal.
void TAMoblieDevice::DeleteDirectoryTree(const std::string& Path) {
  const std::string folder = FillPath(FCurrentDirectory, Path);
  platform::TStringList names;
  GetFiles(folder, names);
  for (const auto& name : names) DeleteFile(ChildPath(folder, platform::Utf16ToUtf8(name)));

  names.Clear();
  GetDirectories(folder, names);
  for (const auto& name : names) {
    const std::string subPath = ChildPath(folder, platform::Utf16ToUtf8(name));
    // A link that opens as a folder goes itself; what it leads to stays.
    if (Trim<char16_t>(platform::Utf8ToUtf16(Get_st_ifmt(subPath))) == ValueEnumNames[S_IFLNK_])
      DeleteFile(subPath);
    else
      DeleteDirectoryTree(subPath);
  }
  DeleteDirectory(Path);
}

std::string TAMoblieDevice::GetDirectoryRoot(const std::string& /*Path*/) const { return "/"; }
