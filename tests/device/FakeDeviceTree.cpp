#include "tests/device/FakeDeviceTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ranges>

namespace {

// The tree accepts only the normalised absolute form, so a path that the
// device layer failed to resolve shows up as a failed call.
bool IsCanonical(const std::string& path) {
  if (path == "/") return true;
  if (!path.starts_with('/') || path.ends_with('/')) return false;
  for (const auto part : std::views::split(std::string_view(path).substr(1), '/')) {
    const std::string_view name(part.begin(), part.end());
    if (name.empty() || name == "." || name == "..") return false;
  }
  return true;
}

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool IsInside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.starts_with(folder) &&
         (folder == "/" || path[folder.size()] == '/');
}

}  // namespace

FakeDeviceTree::FakeDeviceTree(FakeDeviceLibrary& fake) : FFake(fake) {
  FEntries.emplace("/", Entry{Kind::Folder, {}, {}});
  fake.NamePointer(Connection(), "conn");
  InstallHandlers(fake);
}

p_afc_connection FakeDeviceTree::Connection() const {
  return reinterpret_cast<p_afc_connection>(const_cast<char*>(&FConnectionToken));
}

void FakeDeviceTree::Add(const std::string& path, Entry entry) {
  ASSERT_TRUE(IsCanonical(path)) << path;
  ASSERT_NE(FindFolder(ParentOf(path)), nullptr) << "no folder for " << path;
  FEntries[path] = std::move(entry);
}

void FakeDeviceTree::AddFolder(const std::string& path) { Add(path, {Kind::Folder, {}, {}}); }

void FakeDeviceTree::AddFile(const std::string& path, std::string content) {
  Add(path, {Kind::File, std::move(content), {}});
}

void FakeDeviceTree::AddLink(const std::string& path, std::string target) {
  Add(path, {Kind::Link, std::move(target), {}});
}

void FakeDeviceTree::SetInfo(const std::string& path, const std::string& key, std::string value) {
  auto& info = FEntries.at(path).info;
  const auto found = std::ranges::find(info, key, &std::pair<std::string, std::string>::first);
  if (found != info.end())
    found->second = std::move(value);
  else
    info.emplace_back(key, std::move(value));
}

bool FakeDeviceTree::Has(const std::string& path) const { return FEntries.contains(path); }

std::string FakeDeviceTree::ContentOf(const std::string& path) const {
  const Entry* file = Find(path, true);
  return file != nullptr && file->kind == Kind::File ? file->content : std::string();
}

int FakeDeviceTree::OpenReferences() const {
  const auto open = [](const auto& reference) { return reference.open; };
  return static_cast<int>(std::ranges::count_if(FListings, open) +
                          std::ranges::count_if(FInfoLists, open) +
                          std::ranges::count_if(FOpenFiles, open));
}

bool FakeDeviceTree::CheckConnection(p_afc_connection conn) const {
  EXPECT_EQ(conn, Connection()) << "an AFC call on another connection";
  return conn == Connection();
}

std::string FakeDeviceTree::Resolve(const std::string& path, bool followLast) const {
  std::string resolved;
  int hops = 0;
  std::string rest = path == "/" ? "" : path;
  while (!rest.empty()) {
    const std::size_t end = rest.find('/', 1);
    const std::string name = rest.substr(0, end);  // "/name"
    rest = end == std::string::npos ? "" : rest.substr(end);
    resolved += name;
    const auto found = FEntries.find(resolved);
    if (found == FEntries.end()) return {};
    // Links inside a path lead on, as on a device; the last one only when asked.
    if (found->second.kind == Kind::Link && (followLast || !rest.empty())) {
      if (++hops > 8) return {};
      rest = found->second.content + rest;
      resolved.clear();
    }
  }
  return resolved.empty() ? "/" : resolved;
}

const FakeDeviceTree::Entry* FakeDeviceTree::Find(const std::string& path, bool follow) const {
  if (!IsCanonical(path)) return nullptr;
  const std::string resolved = Resolve(path, follow);
  const auto found = FEntries.find(resolved);
  return found == FEntries.end() ? nullptr : &found->second;
}

const FakeDeviceTree::Entry* FakeDeviceTree::FindFolder(const std::string& path) const {
  const Entry* entry = Find(path, true);
  return entry != nullptr && entry->kind == Kind::Folder ? entry : nullptr;
}

std::vector<std::string> FakeDeviceTree::ChildrenOf(const std::string& folder) const {
  std::vector<std::string> names;
  for (const auto& [path, entry] : FEntries)
    if (path != "/" && ParentOf(path) == folder) names.push_back(NameOf(path));
  return names;
}

std::vector<std::pair<std::string, std::string>> FakeDeviceTree::InfoOf(const Entry& entry) const {
  static constexpr const char* kTypeNames[] = {"S_IFDIR", "S_IFREG", "S_IFLNK"};
  const std::size_t size = entry.kind == Kind::Folder ? 64 : entry.content.size();
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"st_size", std::to_string(size)},
      {"st_nlink", "1"},
      {"st_ifmt", kTypeNames[static_cast<int>(entry.kind)]},
  };
  if (entry.kind == Kind::Link) pairs.emplace_back("LinkTarget", entry.content);
  for (const auto& [key, value] : entry.info) {
    const auto found = std::ranges::find(pairs, key, &std::pair<std::string, std::string>::first);
    if (found != pairs.end())
      found->second = value;
    else
      pairs.emplace_back(key, value);
  }
  return pairs;
}

std::string FakeDeviceTree::PlaceFor(const std::string& path) const {
  if (!IsCanonical(path) || path == "/") return {};
  const std::string parent = Resolve(ParentOf(path), true);
  if (parent.empty() || FEntries.at(parent).kind != Kind::Folder) return {};
  return (parent == "/" ? "" : parent) + "/" + NameOf(path);
}

afc_status FakeDeviceTree::OpenFolder(const std::string& path, p_afc_directory* dir) {
  const std::string resolved = Resolve(path, true);
  if (resolved.empty()) return kAfcNotFound;
  if (FEntries.at(resolved).kind != Kind::Folder) return kAfcNotDirectory;
  Listing& listing = FListings.emplace_back();
  listing.names = {".", ".."};
  std::ranges::copy(ChildrenOf(resolved), std::back_inserter(listing.names));
  *dir = reinterpret_cast<p_afc_directory>(&listing);
  FFake.NamePointer(&listing, "dir:" + path);
  return 0;
}

afc_status FakeDeviceTree::OpenFileInfo(const std::string& path, p_afc_dictionary* dict) {
  const Entry* entry = Find(path, false);
  if (entry == nullptr) return kAfcNotFound;
  InfoList& list = FInfoLists.emplace_back();
  list.pairs = InfoOf(*entry);
  *dict = reinterpret_cast<p_afc_dictionary>(&list);
  FFake.NamePointer(&list, "info:" + path);
  return 0;
}

afc_status FakeDeviceTree::Remove(const std::string& path) {
  const std::string resolved = Resolve(path, false);
  if (resolved.empty() || resolved == "/") return kAfcNotFound;
  if (FEntries.at(resolved).kind == Kind::Folder && !ChildrenOf(resolved).empty())
    return kAfcNotEmpty;
  FEntries.erase(resolved);
  return 0;
}

afc_status FakeDeviceTree::Rename(const std::string& from, const std::string& to) {
  const std::string source = Resolve(from, false);
  const std::string dest = PlaceFor(to);
  if (source.empty() || source == "/" || dest.empty()) return kAfcNotFound;
  if (dest == source) return 0;
  if (IsInside(dest, source)) return kAfcInvalidArgument;  // a folder into itself
  if (const auto existing = FEntries.find(dest); existing != FEntries.end()) {
    // As on a device, a file or link at the target is replaced; folders are not.
    if (existing->second.kind == Kind::Folder || FEntries.at(source).kind == Kind::Folder)
      return kAfcExists;
    FEntries.erase(existing);
  }
  std::map<std::string, Entry> moved;
  for (auto it = FEntries.begin(); it != FEntries.end();) {
    if (it->first == source || IsInside(it->first, source)) {
      moved.emplace(dest + it->first.substr(source.size()), std::move(it->second));
      it = FEntries.erase(it);
    } else {
      ++it;
    }
  }
  FEntries.merge(moved);
  return 0;
}

afc_status FakeDeviceTree::CreateFolder(const std::string& path) {
  // As on a device, missing parents are made too and an existing folder will do.
  if (path == "/") return 0;
  if (!IsCanonical(path)) return kAfcNotFound;
  if (const afc_status status = CreateFolder(ParentOf(path)); status != 0) return status;
  const std::string place = PlaceFor(path);
  if (place.empty()) return kAfcNotFound;
  if (FindFolder(place) != nullptr) return 0;
  if (Has(place)) return kAfcExists;
  FEntries.emplace(place, Entry{Kind::Folder, {}, {}});
  return 0;
}

afc_status FakeDeviceTree::OpenFileRef(const std::string& path, std::uint32_t mode,
                                       afc_file_ref* handle) {
  std::string resolved = Resolve(path, true);
  if (mode == AFC_FOPEN_WRONLY && resolved.empty()) {
    resolved = PlaceFor(path);
    if (resolved.empty() || Has(resolved)) return kAfcNotFound;
    FEntries.emplace(resolved, Entry{Kind::File, {}, {}});
  } else if (mode == AFC_FOPEN_WRONLY || mode == AFC_FOPEN_RW || mode == AFC_FOPEN_RDONLY) {
    if (resolved.empty()) return kAfcNotFound;
    if (FEntries.at(resolved).kind != Kind::File) return kAfcIsDirectory;
    if (mode == AFC_FOPEN_WRONLY) FEntries.at(resolved).content.clear();
  } else {
    return kAfcInvalidArgument;
  }
  FOpenFiles.push_back({resolved});
  *handle = FOpenFiles.size();  // references count from 1
  return 0;
}

FakeDeviceTree::OpenFile* FakeDeviceTree::FindFileRef(afc_file_ref handle) {
  if (handle == 0 || handle > FOpenFiles.size() || !FOpenFiles[handle - 1].open) {
    ADD_FAILURE() << "unknown or closed file reference " << handle;
    return nullptr;
  }
  return &FOpenFiles[handle - 1];
}

void FakeDeviceTree::InstallHandlers(FakeDeviceLibrary& fake) {
  fake.AFCDirectoryOpen = [this](p_afc_connection conn, const char* path, p_afc_directory* dir) {
    return CheckConnection(conn) ? OpenFolder(path, dir) : kAfcInvalidArgument;
  };
  fake.AFCDirectoryRead = [this](p_afc_connection conn, p_afc_directory dir, char** name) {
    if (!CheckConnection(conn)) return afc_status{kAfcInvalidArgument};
    auto& listing = *reinterpret_cast<Listing*>(dir);
    EXPECT_TRUE(listing.open) << "read of a closed folder";
    *name = listing.next < listing.names.size() ? listing.names[listing.next++].data() : nullptr;
    return afc_status{0};
  };
  fake.AFCDirectoryClose = [this](p_afc_connection conn, p_afc_directory dir) {
    if (!CheckConnection(conn)) return afc_status{kAfcInvalidArgument};
    auto& listing = *reinterpret_cast<Listing*>(dir);
    EXPECT_TRUE(listing.open) << "folder closed twice";
    listing.open = false;
    return afc_status{0};
  };
  fake.AFCDirectoryCreate = [this](p_afc_connection conn, const char* path) {
    return CheckConnection(conn) ? CreateFolder(path) : kAfcInvalidArgument;
  };
  fake.AFCFileInfoOpen = [this](p_afc_connection conn, const char* path, p_afc_dictionary* dict) {
    return CheckConnection(conn) ? OpenFileInfo(path, dict) : kAfcInvalidArgument;
  };
  fake.AFCKeyValueRead = [](p_afc_dictionary dict, char** key, char** value) {
    auto& list = *reinterpret_cast<InfoList*>(dict);
    EXPECT_TRUE(list.open) << "read of a closed information list";
    if (list.next < list.pairs.size()) {
      auto& [k, v] = list.pairs[list.next++];
      *key = k.data();
      *value = v.data();
    } else {
      *key = nullptr;
      *value = nullptr;
    }
    return afc_status{0};
  };
  fake.AFCKeyValueClose = [](p_afc_dictionary dict) {
    auto& list = *reinterpret_cast<InfoList*>(dict);
    EXPECT_TRUE(list.open) << "information list closed twice";
    list.open = false;
    return afc_status{0};
  };
  fake.AFCRemovePath = [this](p_afc_connection conn, const char* path) {
    return CheckConnection(conn) ? Remove(path) : kAfcInvalidArgument;
  };
  fake.AFCRenamePath = [this](p_afc_connection conn, const char* from, const char* to) {
    return CheckConnection(conn) ? Rename(from, to) : kAfcInvalidArgument;
  };
  fake.AFCFileRefOpen = [this](p_afc_connection conn, const char* path, std::uint32_t mode,
                               std::uint32_t, afc_file_ref* handle) {
    return CheckConnection(conn) ? OpenFileRef(path, mode, handle) : kAfcInvalidArgument;
  };
  fake.AFCFileRefClose = [this](p_afc_connection conn, afc_file_ref handle) {
    OpenFile* file = CheckConnection(conn) ? FindFileRef(handle) : nullptr;
    if (file == nullptr) return afc_status{kAfcInvalidArgument};
    file->open = false;
    return afc_status{0};
  };
  fake.AFCFileRefRead = [this](p_afc_connection conn, afc_file_ref handle, void* buffer,
                               std::uint32_t* len) {
    OpenFile* file = CheckConnection(conn) ? FindFileRef(handle) : nullptr;
    if (file == nullptr) return afc_status{kAfcInvalidArgument};
    const std::string& content = FEntries.at(file->path).content;
    const std::uint64_t available =
        content.size() - std::min<std::uint64_t>(file->position, content.size());
    const auto delivered = static_cast<std::uint32_t>(std::min<std::uint64_t>(*len, available));
    std::memcpy(buffer, content.data() + file->position, delivered);
    file->position += delivered;
    *len = delivered;
    return afc_status{0};
  };
  fake.AFCFileRefWrite = [this](p_afc_connection conn, afc_file_ref handle, const void* buffer,
                                std::uint32_t len) {
    OpenFile* file = CheckConnection(conn) ? FindFileRef(handle) : nullptr;
    if (file == nullptr) return afc_status{kAfcInvalidArgument};
    std::string& content = FEntries.at(file->path).content;
    if (content.size() < file->position + len) content.resize(file->position + len);
    std::memcpy(content.data() + file->position, buffer, len);
    file->position += len;
    return afc_status{0};
  };
  fake.AFCFileRefSeek = [this](p_afc_connection conn, afc_file_ref handle, std::int64_t pos,
                               std::uint32_t origin) {
    OpenFile* file = CheckConnection(conn) ? FindFileRef(handle) : nullptr;
    if (file == nullptr || origin > AFC_SEEK_END) return afc_status{kAfcInvalidArgument};
    const auto size = static_cast<std::int64_t>(FEntries.at(file->path).content.size());
    const std::int64_t base[] = {0, static_cast<std::int64_t>(file->position), size};
    const std::int64_t target = base[origin] + pos;
    if (target < 0) return afc_status{kAfcInvalidArgument};
    file->position = static_cast<std::uint64_t>(target);
    return afc_status{0};
  };
  fake.AFCFileRefTell = [this](p_afc_connection conn, afc_file_ref handle,
                               std::uint64_t* position) {
    OpenFile* file = CheckConnection(conn) ? FindFileRef(handle) : nullptr;
    if (file == nullptr) return afc_status{kAfcInvalidArgument};
    *position = file->position;
    return afc_status{0};
  };
  fake.AFCFileRefSetFileSize = [this](p_afc_connection conn, afc_file_ref handle,
                                      std::uint64_t size) {
    OpenFile* file = CheckConnection(conn) ? FindFileRef(handle) : nullptr;
    if (file == nullptr) return afc_status{kAfcInvalidArgument};
    FEntries.at(file->path).content.resize(size);
    return afc_status{0};
  };
}

void FakeDeviceTree::AcceptConnect(const void* service) {
  FFake.AMDeviceIsPaired = [](p_am_device) { return 1; };
  FFake.AMDeviceStartService = [service](p_am_device, CFStringRef, p_afc_connection* handle,
                                         std::uint32_t*) {
    *handle = reinterpret_cast<p_afc_connection>(const_cast<void*>(service));
    return afc_status{0};
  };
  FFake.AFCConnectionOpen = [this](p_afc_connection, std::uint32_t, p_afc_connection* conn) {
    *conn = Connection();
    return afc_status{0};
  };
}

FakeDevice::FakeDevice() {
  tree.AcceptConnect(&record);  // any distinct service handle
  EXPECT_TRUE(device.Connect());
  fake.ClearCalls();
}
