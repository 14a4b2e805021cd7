#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "device/AMobileDevice.h"
#include "platform/TextCodec.h"
#include "tests/device/DeviceBackends.h"

using platform::TStringList;
using platform::Utf16ToUtf8;
using Names = std::vector<std::string>;

// --- path joining -------------------------------------------------------

TEST(FillPath, JoinsAndNormalisesEveryRowAndIsIdempotent) {
  struct Row {
    std::string path1, path2, result;
  };
  const Row rows[] = {
      {"", "", "/"},
      {"", "docs", "/docs"},
      {"/a/b", "c/../d/./e/", "/a/b/d/e"},
      {"/a/b", "/x//y", "/x/y"},
      {"a", "b c", "/a/b c"},
      {"/a", "x_y", "/a/x_y"},
      {"/a", "..", "/"},
      {"/a", "../../..", "/"},
      {"/a/b", "   ", "/"},
      {"\t\r\n", "x", "/x"},    // control characters count as blanks
      {"/a", " b ", "/a/ b "},  // a name that is not blank keeps its blanks
      {"/a/b", "..", "/a"},
      {"", "\xE7\x85\xA7/./\xFF", "/\xE7\x85\xA7/\xFF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("FillPath(\"" + row.path1 + "\", \"" + row.path2 + "\")");
    EXPECT_EQ(TAMoblieDevice::FillPath(row.path1, row.path2), row.result);
    EXPECT_EQ(TAMoblieDevice::FillPath("", row.result), row.result);
    EXPECT_EQ(TAMoblieDevice::FillPath("/elsewhere", row.result), row.result);
  }
}

TEST(GetDirectoryRoot, IsTheRootWhateverTheArgument) {
  TAMoblieDevice device(nullptr);
  for (const std::string path : {"", "/a/b", "relative", "   "})
    EXPECT_EQ(device.GetDirectoryRoot(path), "/");
}

// --- results, on every backend ------------------------------------------

template <typename Backend>
class FileSystemResults : public DeviceBackendTest<Backend> {};
TYPED_TEST_SUITE(FileSystemResults, DeviceBackends);

TYPED_TEST(FileSystemResults, EmptyOrBlankPathListsTheRoot) {
  this->tree.AddFolder("/DCIM");
  this->tree.AddFolder("/Books");
  this->tree.AddFile("/readme.txt", "hi");
  for (const std::string path : {"", "   ", "\t"}) {
    SCOPED_TRACE("path \"" + path + "\"");
    TStringList folders, files;
    this->device.GetDirectories(path, folders);
    this->device.GetFiles(path, files);
    EXPECT_EQ(SortedNames(folders), (Names{"Books", "DCIM"}));
    EXPECT_EQ(SortedNames(files), (Names{"readme.txt"}));
  }
}

TYPED_TEST(FileSystemResults, ListingAppendsToWhatTheListHolds) {
  this->tree.AddFolder("/docs");
  this->tree.AddFolder("/docs/a");
  this->tree.AddFile("/docs/f");
  TStringList folders;
  folders.Add(u"kept");
  this->device.GetDirectories("/docs", folders);
  this->device.GetDirectories("docs", folders);
  EXPECT_EQ(SortedNames(folders), (Names{"a", "a", "kept"}));
}

TYPED_TEST(FileSystemResults, LinkToFolderIsAFolderOtherLinksAreFiles) {
  this->tree.AddFolder("/target");
  this->tree.AddFile("/file.txt", "x");
  this->tree.AddLink("/toFolder", "/target");
  this->tree.AddLink("/toFile", "/file.txt");
  this->tree.AddLink("/dangling", "/nowhere");
  TStringList folders, files;
  this->device.GetDirectories("/", folders);
  this->device.GetFiles("/", files);
  EXPECT_EQ(SortedNames(folders), (Names{"target", "toFolder"}));
  EXPECT_EQ(SortedNames(files), (Names{"dangling", "file.txt", "toFile"}));
}

TYPED_TEST(FileSystemResults, EntryQueries) {
  this->tree.AddFolder("/d");
  this->tree.AddFile("/d/f", std::string(1234, 'x'));
  this->tree.AddLink("/d/dangling", "/nowhere");
  TAMoblieDevice& device = this->device;
  for (const std::string path : {"/d", "/d/f", "/d/dangling"})
    EXPECT_TRUE(device.Exists(path)) << path;
  EXPECT_FALSE(device.Exists("/d/missing"));

  EXPECT_TRUE(device.IsDirectory("/d"));
  EXPECT_FALSE(device.IsDirectory("/d/f"));
  EXPECT_FALSE(device.IsDirectory("/d/missing"));
  EXPECT_EQ(device.GetFileSize("/d/f"), 1234);
  EXPECT_EQ(device.GetFileSize64("/d/f"), 1234);
  EXPECT_EQ(device.GetFileSize("/d/missing"), 0);
  EXPECT_EQ(device.GetFileSize64("/d/missing"), -1);
  EXPECT_EQ(device.GetFileType("/d/f"), dftRegular);
  EXPECT_EQ(device.GetFileType("/d"), dftDirectory);
  EXPECT_EQ(device.GetFileType("/d/dangling"), dftLink);
  EXPECT_EQ(device.GetFileType("/d/missing"), dftUnknown);
  EXPECT_EQ(device.Get_st_ifmt("/d"), "S_IFDIR");
  EXPECT_EQ(device.Get_st_ifmt("/d/missing"), "");
}

TYPED_TEST(FileSystemResults, CreateAndRenameTakeRelativePathsFromTheRoot) {
  this->tree.AddFolder("/docs");
  this->tree.AddFile("/old.txt", "text");
  EXPECT_TRUE(this->device.CreateDirectory("new"));
  EXPECT_TRUE(this->device.CreateDirectory("docs/../made/"));
  EXPECT_TRUE(this->device.Rename("old.txt", "docs/./new.txt"));
  EXPECT_FALSE(this->device.Rename("old.txt", "again.txt"));

  EXPECT_TRUE(this->tree.Has("/new"));
  EXPECT_TRUE(this->tree.Has("/made"));
  EXPECT_FALSE(this->tree.Has("/old.txt"));
  EXPECT_EQ(this->tree.ContentOf("/docs/new.txt"), "text");
}

// The device's own answers that the window builds on: an upload is written
// beside its target and renamed over it.
TYPED_TEST(FileSystemResults, CreateMakesMissingParentsAndRenameReplacesAFile) {
  auto& tree = this->tree;
  TAMoblieDevice& device = this->device;
  tree.AddFolder("/d");
  tree.AddFile("/d/f", "old");
  tree.AddFile("/upload.tmp", "new");
  EXPECT_TRUE(device.CreateDirectory("missing/parent/x"));
  EXPECT_TRUE(tree.Has("/missing/parent/x"));
  EXPECT_TRUE(device.CreateDirectory("d")) << "an existing folder will do";
  EXPECT_TRUE(tree.Has("/d/f"));
  EXPECT_FALSE(device.CreateDirectory("d/f/x")) << "a file is in the way";

  EXPECT_TRUE(device.Rename("upload.tmp", "d/f"));
  EXPECT_FALSE(tree.Has("/upload.tmp"));
  EXPECT_EQ(tree.ContentOf("/d/f"), "new");
  EXPECT_FALSE(device.Rename("d", "d/inside")) << "a folder can't move into itself";
  EXPECT_EQ(tree.ContentOf("/d/f"), "new");
}

TYPED_TEST(FileSystemResults, DeleteFileRemovesWhatExists) {
  this->tree.AddFile("/f", "x");
  EXPECT_FALSE(this->device.DeleteFile("/missing"));
  EXPECT_TRUE(this->device.DeleteFile("/f"));
  EXPECT_FALSE(this->tree.Has("/f"));
}

TYPED_TEST(FileSystemResults, DeleteDirectoryOfAFileRemovesNothing) {
  this->tree.AddFile("/f", "x");
  EXPECT_FALSE(this->device.DeleteDirectory("/f"));
  EXPECT_FALSE(this->device.DeleteDirectory("/f", false));
  EXPECT_TRUE(this->device.DeleteDirectory("/f", true));
  EXPECT_TRUE(this->device.DeleteDirectory("/missing", true));
  EXPECT_TRUE(this->tree.Has("/f"));
}

TYPED_TEST(FileSystemResults, DeleteDirectoryLeavesAFolderThatIsNotEmpty) {
  this->tree.AddFolder("/d");
  this->tree.AddFile("/d/f", "x");
  EXPECT_FALSE(this->device.DeleteDirectory("d/"));
  EXPECT_TRUE(this->tree.Has("/d/f"));
  EXPECT_TRUE(this->device.DeleteDirectory("d", true));
  EXPECT_FALSE(this->tree.Has("/d"));
}

TYPED_TEST(FileSystemResults, TreeDeleteRemovesLinksWithoutDescending) {
  auto& tree = this->tree;
  tree.AddFolder("/other");
  tree.AddFile("/other/keep", "k");
  tree.AddFolder("/t");
  tree.AddFile("/t/a", "1");
  tree.AddFolder("/t/s1");
  tree.AddFolder("/t/s1/deep");
  tree.AddFile("/t/s1/deep/y", "2");
  tree.AddLink("/t/lnk", "/other");

  EXPECT_TRUE(this->device.DeleteDirectory("t", true));

  for (const std::string gone : {"/t", "/t/a", "/t/s1", "/t/s1/deep", "/t/lnk"})
    EXPECT_FALSE(tree.Has(gone)) << gone;
  EXPECT_TRUE(tree.Has("/other"));
  EXPECT_EQ(tree.ContentOf("/other/keep"), "k");
}

// Names are device bytes: listed, resolved, renamed and removed unchanged.
TYPED_TEST(FileSystemResults, NamesRoundTripByteForByte) {
  struct Row {
    std::string bytes;
    std::u16string listed;
  };
  const Row rows[] = {
      {"with blank.txt", u"with blank.txt"},
      {"under_score", u"under_score"},
      {"\xE7\x85\xA7\xE7\x89\x87 2024.jpg", u"\u7167\u7247 2024.jpg"},
      {"bad\xFF\xFE name", u"bad\xDCFF\xDCFE name"},
      {" ", u" "},
  };
  auto& tree = this->tree;
  TAMoblieDevice& device = this->device;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    tree.AddFolder("/n");
    tree.AddFile("/n/" + row.bytes, "data");
    tree.AddFolder("/n/" + row.bytes + ".d");
    TStringList files, folders;
    device.GetFiles("/n", files);
    device.GetDirectories("/n", folders);
    ASSERT_EQ(files.Count(), 1);
    ASSERT_EQ(folders.Count(), 1);
    EXPECT_EQ(files[0], row.listed);

    const std::string file = "/n/" + Utf16ToUtf8(files[0]);
    EXPECT_TRUE(device.Exists(file));
    EXPECT_EQ(device.GetFileSize(file), 4);
    EXPECT_TRUE(device.Rename(file, file + ".old"));
    EXPECT_TRUE(tree.Has("/n/" + row.bytes + ".old"));
    EXPECT_TRUE(device.DeleteFile(file + ".old"));
    EXPECT_TRUE(device.DeleteDirectory("/n/" + Utf16ToUtf8(folders[0])));
    EXPECT_TRUE(device.DeleteDirectory("/n"));
    EXPECT_FALSE(tree.Has("/n"));
  }
}

// --- exact library calls, on the fake -----------------------------------

class FileSystemCalls : public DeviceBackendTest<FakeDevice> {
 protected:
  FakeDeviceLibrary& fake = backend.fake;

  std::vector<std::string> Calls() const { return backend.fake.CallTexts(); }

  // The calls of one information query on `path`, reading `pairs` pairs.
  static std::vector<std::string> InfoQuery(const std::string& path, int pairs) {
    std::vector<std::string> calls = {"AFCFileInfoOpen(conn, \"" + path + "\", ptr)"};
    for (int i = 0; i <= pairs; ++i)
      calls.push_back("AFCKeyValueRead(info:" + path + ", ptr, ptr)");
    calls.push_back("AFCKeyValueClose(info:" + path + ")");
    return calls;
  }

  static std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  std::vector<std::string> CallsTo(const std::string& entry) const {
    std::vector<std::string> texts;
    for (const FakeCall& call : backend.fake.Calls())
      if (call.entry == entry) texts.push_back(call.Text());
    return texts;
  }
};

TEST_F(FileSystemCalls, ListingReadsEveryNameQueriesEachEntryAndClosesTheFolder) {
  tree.AddFolder("/d");
  tree.AddFile("/d/f", "x");
  tree.AddFolder("/d/s");
  TStringList files;
  device.GetFiles("d", files);

  const std::string read = "AFCDirectoryRead(conn, dir:/d, ptr)";
  EXPECT_EQ(Calls(), Joined({{"AFCDirectoryOpen(conn, \"/d\", ptr)", read, read, read},
                             InfoQuery("/d/f", 3),
                             {read},
                             InfoQuery("/d/s", 3),
                             {read, "AFCDirectoryClose(conn, dir:/d)"}}));
  EXPECT_EQ(SortedNames(files), (Names{"f"}));
}

// One read gives files and folders alike, each with its one information query.
TEST_F(FileSystemCalls, OneReadOfAFolderDeliversFilesAndFolders) {
  tree.AddFolder("/d");
  tree.AddFile("/d/f", "x");
  tree.AddFolder("/d/s");
  std::vector<std::pair<std::string, bool>> entries;
  EXPECT_TRUE(device.ForEachEntry("/d", [&](const TDeviceEntry& entry) {
    entries.emplace_back(entry.Name, entry.IsDirectory);
    return true;
  }));
  std::ranges::sort(entries);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, bool>>{{"f", false}, {"s", true}}));
  EXPECT_EQ(CallsTo("AFCDirectoryOpen").size(), 1u);
  EXPECT_EQ(CallsTo("AFCFileInfoOpen").size(), 2u);
  EXPECT_EQ(CallsTo("AFCDirectoryClose").size(), 1u);
}

TEST_F(FileSystemCalls, AListingEndedByItsVisitorStillCloses) {
  tree.AddFile("/a", "x");
  tree.AddFile("/b", "x");
  int visits = 0;
  EXPECT_FALSE(device.ForEachEntry("/", [&](const TDeviceEntry&) { return ++visits < 1; }));
  EXPECT_EQ(visits, 1);
  EXPECT_EQ(CallsTo("AFCDirectoryClose"), (Names{"AFCDirectoryClose(conn, dir:/)"}));
}

// The visitor lets the window run; a device that left meanwhile is asked
// nothing more: the folder is only given back to the library.
TEST_F(FileSystemCalls, AListingWhoseDeviceLeavesReadsNoFurther) {
  tree.AddFile("/a", "x");
  tree.AddFile("/b", "x");
  int visits = 0;
  EXPECT_FALSE(device.ForEachEntry("/", [&](const TDeviceEntry&) {
    ++visits;
    device.DisConnect();
    fake.ClearCalls();
    return true;
  }));
  EXPECT_EQ(visits, 1);
  EXPECT_EQ(Calls(), (Names{"AFCDirectoryClose(conn, dir:/)"}));
}

TEST_F(FileSystemCalls, ListingOfAFolderThatWontOpenLeavesTheListAlone) {
  TStringList files;
  files.Add(u"kept");
  device.GetFiles("/missing", files);
  device.GetDirectories("/missing", files);
  EXPECT_EQ(Calls(), (Names{"AFCDirectoryOpen(conn, \"/missing\", ptr)",
                            "AFCDirectoryOpen(conn, \"/missing\", ptr)"}));
  EXPECT_EQ(SortedNames(files), (Names{"kept"}));
  EXPECT_EQ(device.LastErrCode(), kAfcNotFound);
}

TEST_F(FileSystemCalls, FailedReadEndsTheListingAndStillCloses) {
  tree.AddFile("/a", "x");
  tree.AddFile("/b", "x");
  const auto treeRead = fake.AFCDirectoryRead;
  int reads = 0;
  char ghost[] = "ghost";
  fake.AFCDirectoryRead = [&](p_afc_connection conn, p_afc_directory dir, char** name) {
    if (++reads < 4) return treeRead(conn, dir, name);  // ".", "..", "a"
    *name = ghost;
    return afc_status{5};
  };
  TStringList files;
  device.GetFiles("/", files);
  EXPECT_EQ(SortedNames(files), (Names{"a"}));
  EXPECT_EQ(CallsTo("AFCDirectoryClose"), (Names{"AFCDirectoryClose(conn, dir:/)"}));
  EXPECT_EQ(device.LastErrCode(), 0u) << "the close's status is the last one";
}

// A name holding a separator, "." or ".." names no entry of the folder; a
// blank name is an entry of its own, not the root.
TEST_F(FileSystemCalls, ListedNamesThatLeadElsewhereArePassedOver) {
  tree.AddFolder("/d");
  tree.AddFile("/d/ ", "blank");
  tree.AddFolder("/d/sub");
  char dot[] = ".", dotdot[] = "..", escape[] = "../../etc", blank[] = " ", sub[] = "sub";
  std::vector<char*> names = {dot, dotdot, escape, blank, sub};
  fake.AFCDirectoryRead = [&](p_afc_connection, p_afc_directory, char** name) {
    *name = names.empty() ? nullptr : names.front();
    if (!names.empty()) names.erase(names.begin());
    return afc_status{0};
  };
  TStringList files;
  device.GetFiles("/d", files);
  EXPECT_EQ(SortedNames(files), (Names{" "}));
  EXPECT_EQ(CallsTo("AFCFileInfoOpen"), (Names{"AFCFileInfoOpen(conn, \"/d/ \", ptr)",
                                               "AFCFileInfoOpen(conn, \"/d/sub\", ptr)"}));
}

TEST_F(FileSystemCalls, DeviceThatIsNotConnectedListsNothing) {
  am_device record{};
  TAMoblieDevice unconnected(&record);
  TStringList list;
  list.Add(u"kept");
  unconnected.GetDirectories("/", list);
  unconnected.GetFiles("/", list);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(SortedNames(list), (Names{"kept"}));
}

TEST_F(FileSystemCalls, WithoutAnAfcConnectionEveryOperationFailsWithoutACall) {
  am_device record{};
  TAMoblieDevice unconnected(&record);
  TStringList info;
  unconnected.GetFileInfo("/", info);
  std::int32_t size = 7;
  bool isDirectory = true;
  unconnected.GetFileInfo("/", size, isDirectory);
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(isDirectory);
  EXPECT_EQ(info.Count(), 0);
  EXPECT_FALSE(unconnected.IsDirectory("/"));
  EXPECT_EQ(unconnected.GetFileSize("/"), 0);
  EXPECT_EQ(unconnected.GetFileSize64("/"), -1);
  EXPECT_EQ(unconnected.Get_st_ifmt("/"), "");
  EXPECT_EQ(unconnected.GetFileType("/"), dftUnknown);
  EXPECT_FALSE(unconnected.Exists("/"));
  EXPECT_FALSE(unconnected.DeleteFile("/f"));
  EXPECT_FALSE(unconnected.CreateDirectory("/d"));
  EXPECT_FALSE(unconnected.Rename("/a", "/b"));
  EXPECT_FALSE(unconnected.DeleteDirectory("/d"));
  EXPECT_TRUE(unconnected.DeleteDirectory("/d", true));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(FileSystemCalls, InformationLinesAreMergedIntoTheListForTheUnchangedPath) {
  tree.AddFile("/f", "abc");
  TStringList info;
  info.Add(u"kept=1");
  device.GetFileInfo("/f", info);
  EXPECT_EQ(info.Text(), u"kept=1\r\nst_size=3\r\nst_nlink=1\r\nst_ifmt=S_IFREG\r\n");
  EXPECT_EQ(Calls(), InfoQuery("/f", 3));

  fake.ClearCalls();
  device.GetFileInfo("f", info);
  EXPECT_EQ(Calls(), (Names{"AFCFileInfoOpen(conn, \"f\", ptr)"}));
}

TEST_F(FileSystemCalls, FolderTestProbesLinksAndClosesWhatOpened) {
  tree.AddFolder("/target");
  tree.AddLink("/toFolder", "/target");
  tree.AddLink("/dangling", "/nowhere");

  EXPECT_TRUE(device.IsDirectory("/toFolder"));
  EXPECT_EQ(Calls(), Joined({InfoQuery("/toFolder", 4),
                             {"AFCDirectoryOpen(conn, \"/toFolder\", ptr)",
                              "AFCDirectoryClose(conn, dir:/toFolder)"}}));
  fake.ClearCalls();
  EXPECT_FALSE(device.IsDirectory("/dangling"));
  EXPECT_EQ(Calls(),
            Joined({InfoQuery("/dangling", 4), {"AFCDirectoryOpen(conn, \"/dangling\", ptr)"}}));
}

TEST_F(FileSystemCalls, FolderTestTrimsTheTypeButMatchesItsCase) {
  tree.AddFile("/blanks");
  tree.SetInfo("/blanks", "st_ifmt", " S_IFDIR\t");
  tree.AddFile("/lower");
  tree.SetInfo("/lower", "st_ifmt", "s_ifdir");
  EXPECT_TRUE(device.IsDirectory("/blanks"));
  EXPECT_FALSE(device.IsDirectory("/lower"));
  EXPECT_EQ(device.Get_st_ifmt("/blanks"), " S_IFDIR\t") << "returned as stored";
}

TEST_F(FileSystemCalls, SizesBeyondThirtyTwoBitsReadAsZeroButWholeIn64Bits) {
  struct Row {
    std::string stored;
    std::int32_t size;
    std::int64_t size64;
  };
  const Row rows[] = {
      {"0", 0, 0},
      {" 42 ", 42, 42},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", 0, 2147483648},
      {"4294967296", 0, 4294967296},
      {"6442450944", 0, 6442450944},
      {"12abc", 0, -1},
      {"abc", 0, -1},
      {"", 0, -1},
  };
  tree.AddFile("/f");
  for (const Row& row : rows) {
    SCOPED_TRACE("st_size \"" + row.stored + "\"");
    tree.SetInfo("/f", "st_size", row.stored);
    std::int32_t size = -7;
    bool isDirectory = true;
    device.GetFileInfo("/f", size, isDirectory);
    EXPECT_EQ(size, row.size);
    EXPECT_FALSE(isDirectory);
    EXPECT_EQ(device.GetFileSize("/f"), row.size);
    EXPECT_EQ(device.GetFileSize64("/f"), row.size64);
  }
}

TEST_F(FileSystemCalls, FileTypeMapsTypeNamesIgnoringCaseAndBlanks) {
  const std::pair<std::string, TDeviceFileType> rows[] = {
      {"S_IFREG", dftRegular},      {"S_IFDIR", dftDirectory}, {"S_IFBLK", dftBlockDevice},
      {"S_IFCHR", dftCharDevice},   {"S_IFIFO", dftFifo},      {"S_IFLNK", dftLink},
      {"S_IFMT", dftTypeMask},      {"S_IFSOCK", dftSocket},   {"s_ifreg", dftRegular},
      {" S_IfDiR\t", dftDirectory}, {"S_IFWHT", dftOther},     {"S_IFREGX", dftOther},
      {"   ", dftUnknown},          {"", dftUnknown},
  };
  tree.AddFile("/f");
  for (const auto& [stored, type] : rows) {
    tree.SetInfo("/f", "st_ifmt", stored);
    EXPECT_EQ(device.GetFileType("/f"), type) << "st_ifmt \"" << stored << "\"";
  }
  EXPECT_EQ(device.GetFileType("/missing"), dftUnknown);
}

TEST_F(FileSystemCalls, ExistsClosesTheInformationWithoutReadingIt) {
  tree.AddFolder("/docs");
  EXPECT_TRUE(device.Exists("/docs"));
  EXPECT_EQ(Calls(),
            (Names{"AFCFileInfoOpen(conn, \"/docs\", ptr)", "AFCKeyValueClose(info:/docs)"}));
  EXPECT_EQ(device.LastErrCode(), 0u);

  fake.ClearCalls();
  EXPECT_FALSE(device.Exists("docs")) << "a relative path goes to the library unchanged";
  EXPECT_EQ(Calls(), (Names{"AFCFileInfoOpen(conn, \"docs\", ptr)"}));
  EXPECT_EQ(device.LastErrCode(), kAfcNotFound);
}

TEST_F(FileSystemCalls, DeleteFileOfAMissingPathMakesNoRemovalCall) {
  tree.AddFile("/f");
  EXPECT_FALSE(device.DeleteFile("/missing"));
  EXPECT_FALSE(device.DeleteFile("f"));
  EXPECT_TRUE(CallsTo("AFCRemovePath").empty());
  EXPECT_EQ(device.LastErrCode(), kAfcNotFound);
}

TEST_F(FileSystemCalls, RemovalStatusIsRecorded) {
  tree.AddFolder("/d");
  tree.AddFile("/d/f");
  EXPECT_FALSE(device.DeleteDirectory("/d"));
  EXPECT_EQ(device.LastErrCode(), kAfcNotEmpty);
  EXPECT_TRUE(device.DeleteFile("/d/f"));
  EXPECT_EQ(device.LastErrCode(), 0u);
  EXPECT_FALSE(device.Rename("/nothing", "/else"));
  EXPECT_EQ(device.LastErrCode(), kAfcNotFound);
  EXPECT_EQ(CallsTo("AFCRemovePath"),
            (Names{"AFCRemovePath(conn, \"/d\")", "AFCRemovePath(conn, \"/d/f\")"}));
  EXPECT_EQ(CallsTo("AFCRenamePath"), (Names{"AFCRenamePath(conn, \"/nothing\", \"/else\")"}));
}

TEST_F(FileSystemCalls, DeleteDirectoryOfAFileMakesNoRemovalCall) {
  tree.AddFile("/f");
  EXPECT_FALSE(device.DeleteDirectory("f"));
  EXPECT_TRUE(device.DeleteDirectory("f", true));
  EXPECT_TRUE(CallsTo("AFCRemovePath").empty());
}

TEST_F(FileSystemCalls, TreeDeleteGoesFilesFirstThenEachSubFolderThenTheFolder) {
  tree.AddFolder("/other");
  tree.AddFile("/other/keep");
  tree.AddFolder("/t");
  tree.AddFile("/t/a");
  tree.AddFile("/t/b");
  tree.AddLink("/t/lnk", "/other");
  tree.AddFolder("/t/s1");
  tree.AddFile("/t/s1/x");
  tree.AddFolder("/t/s2");

  EXPECT_TRUE(device.DeleteDirectory("/t", true));

  EXPECT_EQ(CallsTo("AFCRemovePath"),
            (Names{"AFCRemovePath(conn, \"/t/a\")", "AFCRemovePath(conn, \"/t/b\")",
                   "AFCRemovePath(conn, \"/t/lnk\")", "AFCRemovePath(conn, \"/t/s1/x\")",
                   "AFCRemovePath(conn, \"/t/s1\")", "AFCRemovePath(conn, \"/t/s2\")",
                   "AFCRemovePath(conn, \"/t\")"}));
  for (const std::string& call : Calls()) {
    EXPECT_EQ(call.find("/other"), std::string::npos) << call;
    EXPECT_EQ(call.find("/t/lnk/"), std::string::npos) << call;
  }
}

TEST_F(FileSystemCalls, TreeDeleteUnderTheRootJoinsNamesWithOneSeparator) {
  tree.AddFile("/a");
  tree.AddFolder("/s");
  EXPECT_TRUE(device.DeleteDirectory("/", true));
  EXPECT_EQ(CallsTo("AFCRemovePath"),
            (Names{"AFCRemovePath(conn, \"/a\")", "AFCRemovePath(conn, \"/s\")",
                   "AFCRemovePath(conn, \"/\")"}));
}

TEST_F(FileSystemCalls, CreateDirectoryAndRenameResolveTheirPaths) {
  tree.AddFile("/a b");
  EXPECT_TRUE(device.CreateDirectory("x_y/../made"));
  EXPECT_TRUE(device.Rename("a b", "./moved_here"));
  EXPECT_EQ(Calls(), (Names{"AFCDirectoryCreate(conn, \"/made\")",
                            "AFCRenamePath(conn, \"/a b\", \"/moved_here\")"}));
}
