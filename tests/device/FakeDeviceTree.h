// An in-memory device file system served through the fake library's AFC
// entries: folders, files and links. Every folder, information and file
// reference it hands out is tracked, so a test can tell one that was never
// closed or closed twice.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "device/AMobileDevice.h"
#include "tests/support/FakeDeviceLibrary.h"

// Statuses the tree answers with, in the AFC style (0 = success).
enum FakeAfcStatus : afc_status {
  kAfcInvalidArgument = 7,
  kAfcNotFound = 8,
  kAfcIsDirectory = 9,
  kAfcExists = 16,
  kAfcNotDirectory = 17,
  kAfcNotEmpty = 33,
};

class FakeDeviceTree {
 public:
  // Answers the AFC entries of `fake` from this tree. The root "/" exists.
  explicit FakeDeviceTree(FakeDeviceLibrary& fake);
  FakeDeviceTree(const FakeDeviceTree&) = delete;
  FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;

  // Paths are absolute; parents must exist.
  void AddFolder(const std::string& path);
  void AddFile(const std::string& path, std::string content = {});
  void AddLink(const std::string& path, std::string target);
  // Replaces (or adds) an information pair of the entry, e.g. an odd size.
  void SetInfo(const std::string& path, const std::string& key, std::string value);

  bool Has(const std::string& path) const;
  std::string ContentOf(const std::string& path) const;

  // References handed out and not closed yet.
  int OpenReferences() const;

  // The AFC connection the tree's entries accept.
  p_afc_connection Connection() const;
  // Lets a device connect to the tree: paired, its service `service`, the
  // tree's AFC connection opened over it.
  void AcceptConnect(const void* service);

 private:
  enum class Kind { Folder, File, Link };
  struct Entry {
    Kind kind;
    std::string content;  // file bytes, or a link's target
    std::vector<std::pair<std::string, std::string>> info;
  };
  struct Listing {
    std::vector<std::string> names;
    std::size_t next = 0;
    bool open = true;
  };
  struct InfoList {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t next = 0;
    bool open = true;
  };
  struct OpenFile {
    std::string path;
    std::uint64_t position = 0;
    bool open = true;
  };

  void InstallHandlers(FakeDeviceLibrary& fake);
  void Add(const std::string& path, Entry entry);
  bool CheckConnection(p_afc_connection conn) const;
  // The path of the entry `path` names, with every link on the way followed,
  // the last one only when `followLast` is set; empty when there is none.
  std::string Resolve(const std::string& path, bool followLast) const;
  // Where a new entry named by `path` goes; empty when its folder is missing.
  std::string PlaceFor(const std::string& path) const;
  const Entry* Find(const std::string& path, bool follow) const;
  const Entry* FindFolder(const std::string& path) const;
  std::vector<std::string> ChildrenOf(const std::string& folder) const;
  std::vector<std::pair<std::string, std::string>> InfoOf(const Entry& entry) const;
  afc_status OpenFolder(const std::string& path, p_afc_directory* dir);
  afc_status OpenFileInfo(const std::string& path, p_afc_dictionary* dict);
  afc_status Remove(const std::string& path);
  afc_status Rename(const std::string& from, const std::string& to);
  afc_status CreateFolder(const std::string& path);
  afc_status OpenFileRef(const std::string& path, std::uint32_t mode, afc_file_ref* handle);
  OpenFile* FindFileRef(afc_file_ref handle);

  FakeDeviceLibrary& FFake;
  char FConnectionToken = 0;
  std::map<std::string, Entry> FEntries;
  // References are never freed, so no address is handed out twice.
  std::deque<Listing> FListings;
  std::deque<InfoList> FInfoLists;
  std::deque<OpenFile> FOpenFiles;
};

// A device record, the fake library, its tree, and a device connected over
// the tree's connection. The library's calls made by Connect are cleared.
struct FakeDevice {
  FakeDevice();

  am_device record{};
  FakeDeviceLibrary fake;
  FakeDeviceTree tree{fake};
  TAMoblieDevice device{&record};
};
