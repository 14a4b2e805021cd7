// A device folder on a Windows host: browsing with Chinese names, transfers
// byte for byte, and the folder work, through the DLLs' entries.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/backends/simulator/ConnectedPhone.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;

// Line ends and NULs that a text-mode host file would change, over several
// of the window's 61,440-byte blocks.
std::string BinaryPattern() {
  std::string bytes(200000, '\0');
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    bytes[at] = static_cast<char>("\r\n\0\x1a\xff"[at % 5]);
  }
  return bytes;
}

fs::path Utf8Path(const char8_t* text) { return fs::path(text); }

class WindowsFolder : public ConnectedPhone {
 protected:
  void PrepareRoot(const fs::path& root) override {
    fs::create_directories(root / Utf8Path(u8"照片") / "100APPLE");
    WriteFile(root / Utf8Path(u8"照片") / "100APPLE" / "IMG_0001.JPG", "jpeg");
    WriteFile(root / Utf8Path(u8"说明 文档.txt"), "0123456789");
  }
};

TEST_F(WindowsFolder, ListsChineseNamesAndDescribesThem) {
  std::vector<std::string> names = ListFolder(afc_, "/").names;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "照片", "说明 文档.txt"}));
  const Information folder = FileInfo(afc_, "/照片");
  ASSERT_EQ(folder.status, 0u);
  EXPECT_EQ(folder.pairs.at("st_ifmt"), "S_IFDIR");
  const Information file = FileInfo(afc_, "/说明 文档.txt");
  ASSERT_EQ(file.status, 0u);
  EXPECT_EQ(file.pairs.at("st_ifmt"), "S_IFREG");
  EXPECT_EQ(file.pairs.at("st_size"), "10");
  EXPECT_EQ(FileInfo(afc_, "/missing").status, 8u);
  const Information device = DeviceInfo(afc_);
  ASSERT_EQ(device.status, 0u);
  EXPECT_NE(device.pairs.at("FSTotalBytes"), "0");
}

TEST_F(WindowsFolder, UploadAndDownloadKeepEveryByte) {
  const std::string bytes = BinaryPattern();
  const Opened upload = OpenFile(afc_, "/照片/上传.bin", AFC_FOPEN_WRONLY);
  ASSERT_EQ(upload.status, 0u);
  for (std::size_t at = 0; at < bytes.size(); at += 61440) {
    ASSERT_EQ(WriteBytes(afc_, upload.ref, bytes.substr(at, 61440)), 0u);
  }
  EXPECT_EQ(CloseFile(afc_, upload.ref), 0u);
  EXPECT_EQ(ReadFile(Root() / Utf8Path(u8"照片") / Utf8Path(u8"上传.bin")), bytes);

  const Opened download = OpenFile(afc_, "/照片/上传.bin", AFC_FOPEN_RDONLY);
  ASSERT_EQ(download.status, 0u);
  EXPECT_EQ(ReadToEnd(afc_, download.ref).bytes, bytes);
  EXPECT_EQ(WriteBytes(afc_, download.ref, "x"), 10u);
  EXPECT_EQ(CloseFile(afc_, download.ref), 0u);
}

TEST_F(WindowsFolder, OpenModesTruncateAppendOrKeep) {
  struct ModeCase {
    std::uint32_t mode;
    const char* afterWritingXY;
  };
  const ModeCase cases[] = {{AFC_FOPEN_RW, "XY23456789"},
                            {AFC_FOPEN_WRONLY, "XY"},
                            {AFC_FOPEN_WR, "XY"},
                            {AFC_FOPEN_APPEND, "0123456789XY"},
                            {AFC_FOPEN_RDAPPEND, "0123456789XY"}};
  const fs::path file = Root() / Utf8Path(u8"说明 文档.txt");
  for (const ModeCase& expected : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << expected.mode);
    WriteFile(file, "0123456789");
    const Opened opened = OpenFile(afc_, "/说明 文档.txt", expected.mode);
    ASSERT_EQ(opened.status, 0u);
    EXPECT_EQ(WriteBytes(afc_, opened.ref, "XY"), 0u);
    EXPECT_EQ(CloseFile(afc_, opened.ref), 0u);
    EXPECT_EQ(ReadFile(file), expected.afterWritingXY);
  }
  EXPECT_EQ(OpenFile(afc_, "/照片", AFC_FOPEN_RDONLY).status, 9u);
  EXPECT_EQ(OpenFile(afc_, "/照片", AFC_FOPEN_WRONLY).status, 9u);
}

TEST_F(WindowsFolder, SizeChangesLeaveThePositionAlone) {
  const Entries& md = Simulator();
  const Opened opened = OpenFile(afc_, "/说明 文档.txt", AFC_FOPEN_RW);
  ASSERT_EQ(opened.status, 0u);
  ASSERT_EQ(md.AFCFileRefSeek(afc_, opened.ref, -3, AFC_SEEK_END), 0u);
  EXPECT_EQ(md.AFCFileRefSetFileSize(afc_, opened.ref, 4), 0u);
  std::uint64_t position = 0;
  EXPECT_EQ(md.AFCFileRefTell(afc_, opened.ref, &position), 0u);
  EXPECT_EQ(position, 7u);
  EXPECT_EQ(CloseFile(afc_, opened.ref), 0u);
  EXPECT_EQ(ReadFile(Root() / Utf8Path(u8"说明 文档.txt")), "0123");
}

TEST_F(WindowsFolder, FolderWorkMakesRenamesAndRemoves) {
  const Entries& md = Simulator();
  EXPECT_EQ(md.AFCDirectoryCreate(afc_, "/新建/子 文件夹"), 0u);
  EXPECT_TRUE(fs::is_directory(Root() / Utf8Path(u8"新建") / Utf8Path(u8"子 文件夹")));
  EXPECT_EQ(md.AFCDirectoryCreate(afc_, "/说明 文档.txt"), 16u);
  EXPECT_EQ(md.AFCRenamePath(afc_, "/说明 文档.txt", "/新建/改名.txt"), 0u);
  EXPECT_EQ(ReadFile(Root() / Utf8Path(u8"新建") / Utf8Path(u8"改名.txt")), "0123456789");
  EXPECT_EQ(md.AFCRemovePath(afc_, "/照片"), 33u);
  EXPECT_EQ(md.AFCRemovePath(afc_, "/照片/100APPLE/IMG_0001.JPG"), 0u);
  EXPECT_EQ(md.AFCRemovePath(afc_, "/照片/100APPLE"), 0u);
  EXPECT_FALSE(fs::exists(Root() / Utf8Path(u8"照片") / "100APPLE"));
  EXPECT_EQ(md.AFCRemovePath(afc_, "/"), 10u);
}

TEST_F(WindowsFolder, AFileWithASecondNameIsReadNeverWritten) {
  const fs::path file = Root() / Utf8Path(u8"说明 文档.txt");
  ASSERT_TRUE(::CreateHardLinkW((deviceFolder_ / L"second.txt").c_str(), file.c_str(), nullptr));
  EXPECT_EQ(OpenFile(afc_, "/说明 文档.txt", AFC_FOPEN_WRONLY).status, 10u);
  const Opened opened = OpenFile(afc_, "/说明 文档.txt", AFC_FOPEN_RW);
  ASSERT_EQ(opened.status, 0u);
  EXPECT_EQ(WriteBytes(afc_, opened.ref, "XY"), 10u);
  EXPECT_EQ(ReadToEnd(afc_, opened.ref).bytes, "0123456789");
  CloseFile(afc_, opened.ref);
  EXPECT_EQ(ReadFile(deviceFolder_ / "second.txt"), "0123456789");
}

}  // namespace
}  // namespace simtest
