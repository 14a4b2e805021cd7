// AFC over the phone's folder: listings, information, files and changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/backends/simulator/ConnectedPhone.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;

class AfcOnFolder : public ConnectedPhone {
 protected:
  void PrepareRoot(const fs::path& root) override {
    fs::create_directories(root / "DCIM" / "100APPLE");
    fs::create_directories(root / "Downloads");
    WriteFile(root / "DCIM" / "100APPLE" / "IMG_0001.JPG", "jpeg bytes");
    WriteFile(root / "Downloads" / "说明 文档_1.txt", "0123456789");
    fs::create_directory_symlink("DCIM", root / "Photos");
    fs::create_symlink("/Downloads/说明 文档_1.txt", root / "readme");
    fs::create_symlink("missing", root / "dangling");
  }

  std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(AfcOnFolder, ListsFoldersWithDotEntriesFirst) {
  const Listing root = ListFolder(afc_, "/");
  ASSERT_EQ(root.status, 0u);
  ASSERT_GE(root.names.size(), 2u);
  EXPECT_EQ(root.names[0], ".");
  EXPECT_EQ(root.names[1], "..");
  EXPECT_EQ(Sorted(root.names),
            Sorted({".", "..", "DCIM", "Downloads", "Photos", "readme", "dangling"}));
  EXPECT_EQ(ListFolder(afc_, "").names, root.names);
  EXPECT_EQ(ListFolder(afc_, "Downloads").names,
            (std::vector<std::string>{".", "..", "说明 文档_1.txt"}));
  // A link to a folder opens as that folder.
  EXPECT_EQ(ListFolder(afc_, "/Photos").names, ListFolder(afc_, "/DCIM").names);
  EXPECT_EQ(ListFolder(afc_, "/missing").status, 8u);
  EXPECT_EQ(ListFolder(afc_, "/dangling").status, 8u);
  EXPECT_EQ(ListFolder(afc_, "/readme").status, 8u);
}

struct InfoCase {
  const char* path;
  const char* type;
  const char* size;  // null: not checked
};

TEST_F(AfcOnFolder, DescribesEntriesWithoutFollowingLinks) {
  const InfoCase cases[] = {
      {"/DCIM", "S_IFDIR", nullptr},     {"/Downloads/说明 文档_1.txt", "S_IFREG", "10"},
      {"/Photos", "S_IFLNK", nullptr},   {"/readme", "S_IFLNK", nullptr},
      {"/dangling", "S_IFLNK", nullptr}, {"/", "S_IFDIR", nullptr}};
  for (const InfoCase& expected : cases) {
    SCOPED_TRACE(expected.path);
    const Information info = FileInfo(afc_, expected.path);
    ASSERT_EQ(info.status, 0u);
    EXPECT_EQ(info.pairs.at("st_ifmt"), expected.type);
    if (expected.size != nullptr) {
      EXPECT_EQ(info.pairs.at("st_size"), expected.size);
    }
    for (const char* key : {"st_size", "st_blocks", "st_nlink", "st_mtime", "st_birthtime"}) {
      EXPECT_TRUE(info.pairs.contains(key)) << key;
    }
  }
  EXPECT_EQ(FileInfo(afc_, "/dangling").pairs.at("LinkTarget"), "missing");
  EXPECT_EQ(FileInfo(afc_, "/nothing").status, 8u);
}

TEST_F(AfcOnFolder, ReportsTimesInNanoseconds) {
  const fs::path file = Root() / "Downloads" / "说明 文档_1.txt";
  const auto written = fs::last_write_time(file);
  const auto expected = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::file_clock::to_sys(written).time_since_epoch());
  EXPECT_EQ(FileInfo(afc_, "/Downloads/说明 文档_1.txt").pairs.at("st_mtime"),
            std::to_string(expected.count()));
}

TEST_F(AfcOnFolder, DeviceInformationComesFromTheHostFileSystem) {
  const Information info = DeviceInfo(afc_);
  ASSERT_EQ(info.status, 0u);
  EXPECT_EQ(info.pairs.at("Model"), "iPhone10,3");
  const fs::space_info space = fs::space(Root());
  EXPECT_EQ(info.pairs.at("FSTotalBytes"), std::to_string(space.capacity));
  EXPECT_GT(std::stoull(info.pairs.at("FSBlockSize")), 0u);
  EXPECT_TRUE(info.pairs.contains("FSFreeBytes"));
}

TEST_F(AfcOnFolder, WritesThenReadsBack) {
  const std::string content(100000, 'a');
  const Opened writing = OpenFile(afc_, "/Downloads/new file_1.bin", AFC_FOPEN_WRONLY);
  ASSERT_EQ(writing.status, 0u);
  EXPECT_EQ(WriteBytes(afc_, writing.ref, content), 0u);
  EXPECT_EQ(CloseFile(afc_, writing.ref), 0u);
  EXPECT_EQ(ReadFile(Root() / "Downloads" / "new file_1.bin"), content);

  const Opened reading = OpenFile(afc_, "/Downloads/new file_1.bin", AFC_FOPEN_RW);
  ASSERT_EQ(reading.status, 0u);
  EXPECT_EQ(ReadOnce(afc_, reading.ref, 61440).bytes.size(), 61440u);
  EXPECT_EQ(ReadToEnd(afc_, reading.ref).bytes.size(), 100000u - 61440u);
  const ReadResult atEnd = ReadOnce(afc_, reading.ref, 10);
  EXPECT_EQ(atEnd.status, 0u);
  EXPECT_TRUE(atEnd.bytes.empty());
  EXPECT_EQ(CloseFile(afc_, reading.ref), 0u);
  EXPECT_EQ(CloseFile(afc_, reading.ref), 7u);
}

TEST_F(AfcOnFolder, OpenModesKeepTheirAfcMeaning) {
  const fs::path file = Root() / "mode.txt";
  struct ModeCase {
    std::uint32_t mode;
    bool fileExists;
    afc_status status;
    const char* afterWritingXY;  // null: writing is refused
  };
  const ModeCase cases[] = {
      {AFC_FOPEN_RDONLY, true, 0, nullptr},
      {AFC_FOPEN_RDONLY, false, 8, nullptr},
      {AFC_FOPEN_RW, true, 0, "XYcdef"},
      {AFC_FOPEN_RW, false, 0, "XY"},
      {AFC_FOPEN_WRONLY, true, 0, "XY"},
      {AFC_FOPEN_WRONLY, false, 0, "XY"},
      {AFC_FOPEN_WR, true, 0, "XY"},
      {AFC_FOPEN_WR, false, 0, "XY"},
      {AFC_FOPEN_APPEND, true, 0, "abcdefXY"},
      {AFC_FOPEN_APPEND, false, 0, "XY"},
      {AFC_FOPEN_RDAPPEND, true, 0, "abcdefXY"},
      {AFC_FOPEN_RDAPPEND, false, 0, "XY"},
      {0, true, 7, nullptr},
      {7, true, 7, nullptr},
  };
  for (const ModeCase& expected : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mode " << expected.mode << " exists " << expected.fileExists);
    fs::remove(file);
    if (expected.fileExists) WriteFile(file, "abcdef");
    const Opened opened = OpenFile(afc_, "/mode.txt", expected.mode);
    ASSERT_EQ(opened.status, expected.status);
    if (opened.status != 0) continue;
    const afc_status written = WriteBytes(afc_, opened.ref, "XY");
    EXPECT_EQ(CloseFile(afc_, opened.ref), 0u);
    if (expected.afterWritingXY == nullptr) {
      EXPECT_NE(written, 0u);
      EXPECT_EQ(ReadFile(file), "abcdef");
    } else {
      EXPECT_EQ(written, 0u);
      EXPECT_EQ(ReadFile(file), expected.afterWritingXY);
    }
  }
  EXPECT_EQ(OpenFile(afc_, "/DCIM", AFC_FOPEN_RDONLY).status, 9u);
  EXPECT_EQ(OpenFile(afc_, "/DCIM", AFC_FOPEN_WRONLY).status, 9u);
  // A read-only file opens for reading only, whoever runs the device.
  WriteFile(file, "abcdef");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const std::uint32_t mode : {AFC_FOPEN_RW, AFC_FOPEN_WRONLY, AFC_FOPEN_APPEND}) {
    EXPECT_EQ(OpenFile(afc_, "/mode.txt", mode).status, 10u) << "mode " << mode;
  }
  const Opened readOnly = OpenFile(afc_, "/mode.txt", AFC_FOPEN_RDONLY);
  ASSERT_EQ(readOnly.status, 0u);
  EXPECT_EQ(ReadToEnd(afc_, readOnly.ref).bytes, "abcdef");
  CloseFile(afc_, readOnly.ref);
  // A link to a file opens its target.
  const Opened viaLink = OpenFile(afc_, "/readme", AFC_FOPEN_RDONLY);
  ASSERT_EQ(viaLink.status, 0u);
  EXPECT_EQ(ReadToEnd(afc_, viaLink.ref).bytes, "0123456789");
  CloseFile(afc_, viaLink.ref);
}

TEST_F(AfcOnFolder, SeeksFromEveryOriginTellsAndSetsTheSize) {
  const Entries& md = Simulator();
  const Opened opened = OpenFile(afc_, "/Downloads/说明 文档_1.txt", AFC_FOPEN_RW);
  ASSERT_EQ(opened.status, 0u);
  struct SeekCase {
    std::int64_t offset;
    std::uint32_t origin;
    afc_status status;
    std::uint64_t position;
  };
  const SeekCase cases[] = {{4, AFC_SEEK_SET, 0, 4},
                            {2, AFC_SEEK_CUR, 0, 6},
                            {-3, AFC_SEEK_CUR, 0, 3},
                            {-2, AFC_SEEK_END, 0, 8},
                            {5, AFC_SEEK_END, 0, 15},
                            {-1, AFC_SEEK_SET, 7, 15},
                            {0, 3, 7, 15}};
  for (const SeekCase& expected : cases) {
    SCOPED_TRACE(::testing::Message() << expected.offset << " from " << expected.origin);
    EXPECT_EQ(md.AFCFileRefSeek(afc_, opened.ref, expected.offset, expected.origin),
              expected.status);
    std::uint64_t position = 0;
    EXPECT_EQ(md.AFCFileRefTell(afc_, opened.ref, &position), 0u);
    EXPECT_EQ(position, expected.position);
  }
  EXPECT_EQ(md.AFCFileRefSeek(afc_, opened.ref, 7, AFC_SEEK_SET), 0u);
  EXPECT_EQ(ReadOnce(afc_, opened.ref, 10).bytes, "789");

  EXPECT_EQ(md.AFCFileRefSetFileSize(afc_, opened.ref, 4), 0u);
  EXPECT_EQ(ReadFile(Root() / "Downloads" / "说明 文档_1.txt"), "0123");
  EXPECT_EQ(md.AFCFileRefSetFileSize(afc_, opened.ref, 6), 0u);
  EXPECT_EQ(ReadFile(Root() / "Downloads" / "说明 文档_1.txt"), std::string("0123\0\0", 6));
  EXPECT_EQ(md.AFCFlushData(afc_, opened.ref), 0u);
  EXPECT_EQ(CloseFile(afc_, opened.ref), 0u);
  EXPECT_EQ(md.AFCFileRefSeek(afc_, opened.ref, 0, AFC_SEEK_SET), 7u);
}

TEST_F(AfcOnFolder, MakesFoldersWithTheirParents) {
  const Entries& md = Simulator();
  EXPECT_EQ(md.AFCDirectoryCreate(afc_, "/a/b c/d_e"), 0u);
  EXPECT_TRUE(fs::is_directory(Root() / "a" / "b c" / "d_e"));
  EXPECT_EQ(md.AFCDirectoryCreate(afc_, "/a/b c"), 0u);
  EXPECT_EQ(md.AFCDirectoryCreate(afc_, "/"), 0u);
  EXPECT_EQ(md.AFCDirectoryCreate(afc_, "/readme"), 16u);
  EXPECT_EQ(md.AFCDirectoryCreate(afc_, "/readme/below"), 8u);
}

TEST_F(AfcOnFolder, RenamesEntries) {
  const Entries& md = Simulator();
  EXPECT_EQ(md.AFCRenamePath(afc_, "/Downloads/说明 文档_1.txt", "/moved name.txt"), 0u);
  EXPECT_EQ(ReadFile(Root() / "moved name.txt"), "0123456789");
  EXPECT_FALSE(fs::exists(Root() / "Downloads" / "说明 文档_1.txt"));
  EXPECT_EQ(md.AFCRenamePath(afc_, "/DCIM", "/Camera"), 0u);
  EXPECT_TRUE(fs::is_regular_file(Root() / "Camera" / "100APPLE" / "IMG_0001.JPG"));
  // The link is renamed, not its target.
  EXPECT_EQ(md.AFCRenamePath(afc_, "/dangling", "/still dangling"), 0u);
  EXPECT_EQ(FileInfo(afc_, "/still dangling").pairs.at("st_ifmt"), "S_IFLNK");
  EXPECT_EQ(md.AFCRenamePath(afc_, "/nothing", "/something"), 8u);
  EXPECT_EQ(md.AFCRenamePath(afc_, "/", "/root"), 10u);
}

TEST_F(AfcOnFolder, RemovesFilesLinksAndEmptyFoldersOnly) {
  const Entries& md = Simulator();
  EXPECT_EQ(md.AFCRemovePath(afc_, "/DCIM"), 33u);
  EXPECT_TRUE(fs::exists(Root() / "DCIM" / "100APPLE" / "IMG_0001.JPG"));
  EXPECT_EQ(md.AFCRemovePath(afc_, "/Photos"), 0u);
  EXPECT_TRUE(fs::exists(Root() / "DCIM" / "100APPLE" / "IMG_0001.JPG"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / "Photos")));
  EXPECT_EQ(md.AFCRemovePath(afc_, "/dangling"), 0u);
  EXPECT_EQ(md.AFCRemovePath(afc_, "/DCIM/100APPLE/IMG_0001.JPG"), 0u);
  EXPECT_EQ(md.AFCRemovePath(afc_, "/DCIM/100APPLE"), 0u);
  EXPECT_EQ(md.AFCRemovePath(afc_, "/DCIM"), 0u);
  EXPECT_FALSE(fs::exists(Root() / "DCIM"));
  EXPECT_EQ(md.AFCRemovePath(afc_, "/DCIM"), 8u);
  EXPECT_EQ(md.AFCRemovePath(afc_, "/"), 10u);
}

TEST_F(AfcOnFolder, ListsAndInformationStayReadableUntilTheNextRead) {
  const Entries& md = Simulator();
  p_afc_directory dir = nullptr;
  ASSERT_EQ(md.AFCDirectoryOpen(afc_, "/Downloads", &dir), 0u);
  char* first = nullptr;
  ASSERT_EQ(md.AFCDirectoryRead(afc_, dir, &first), 0u);
  const std::string kept = first;
  fs::remove(Root() / "Downloads" / "说明 文档_1.txt");
  EXPECT_EQ(std::string(first), kept);
  char* next = nullptr;
  std::vector<std::string> rest;
  while (md.AFCDirectoryRead(afc_, dir, &next) == 0 && next != nullptr) rest.emplace_back(next);
  EXPECT_EQ(rest, (std::vector<std::string>{"..", "说明 文档_1.txt"}));
  EXPECT_EQ(md.AFCDirectoryClose(afc_, dir), 0u);
}

TEST_F(AfcOnFolder, StaleAndForeignListHandlesGetAStatus) {
  const Entries& md = Simulator();
  p_afc_directory dir = nullptr;
  p_afc_dictionary dict = nullptr;
  ASSERT_EQ(md.AFCDirectoryOpen(afc_, "/", &dir), 0u);
  ASSERT_EQ(md.AFCFileInfoOpen(afc_, "/DCIM", &dict), 0u);
  EXPECT_EQ(md.AFCDirectoryClose(afc_, dir), 0u);
  EXPECT_EQ(md.AFCKeyValueClose(dict), 0u);
  // A later list never takes over a closed one's handle.
  p_afc_directory later = nullptr;
  ASSERT_EQ(md.AFCDirectoryOpen(afc_, "/DCIM", &later), 0u);
  EXPECT_NE(later, dir);

  char* entry = nullptr;
  char* key = nullptr;
  char* value = nullptr;
  EXPECT_EQ(md.AFCDirectoryClose(afc_, dir), 7u);
  EXPECT_EQ(md.AFCDirectoryRead(afc_, dir, &entry), 7u);
  EXPECT_EQ(md.AFCKeyValueClose(dict), 7u);
  EXPECT_EQ(md.AFCKeyValueRead(dict, &key, &value), 7u);
  // A handle of one kind is not one of the other.
  EXPECT_EQ(md.AFCKeyValueClose(reinterpret_cast<p_afc_dictionary>(later)), 7u);
  int foreign = 0;
  EXPECT_EQ(md.AFCDirectoryClose(afc_, reinterpret_cast<p_afc_directory>(&foreign)), 7u);
  ASSERT_EQ(md.AFCDirectoryRead(afc_, later, &entry), 0u);
  EXPECT_STREQ(entry, ".");
  EXPECT_EQ(md.AFCDirectoryClose(afc_, later), 0u);
}

}  // namespace
}  // namespace simtest
