// Folder work of the window core on the simulator: new folders, renaming,
// deleting a folder tree after asking, whole folders down and up.
#include <filesystem>
#include <regex>
#include <set>
#include <utility>

#include "platform/TextCodec.h"
#include "tests/ui/core/CoreFixture.h"

namespace {

using TNames = std::vector<std::u16string>;
using TAnswer = TPrompts::TAnswer;

class FolderCommandTest : public CoreTest {
 protected:
  void SetUp() override {
    Rack.AddDevice("phone", "Phone One", false);
    Rack.WriteFile("phone", "a.txt", "a");
    Rack.WriteFile("phone", "b.txt", "b");
    Rack.WriteFile("phone", "Old/sub/deep.txt", "d");
    ASSERT_TRUE(ConnectTo(u"Phone One"));
    root = DeviceNodeOf(u"Phone One");
    Click(root);
  }
  std::filesystem::path DeviceRoot() const { return Rack.Root("phone"); }

  const TFolderNode* root = nullptr;
};

TEST_F(FolderCommandTest, NewFoldersAndRenamesLoseNothing) {
  Prompts.TextsToGive = {u"相册 2024", u"a/b", u"Old"};
  for (int i = 0; i < 3; ++i) Window.btnNewFolderClick();
  EXPECT_TRUE(std::filesystem::is_directory(DeviceRoot() / "相册 2024"));
  EXPECT_TRUE(HasLine(u"新建文件夹完成：/相册 2024"));
  EXPECT_EQ(ChildNames(root), (TNames{u"Old", u"相册 2024", u"应用文档"}));
  EXPECT_TRUE(HasLine(u"“a/b”不能用作名称"));
  EXPECT_TRUE(HasLine(u"/Old 已经存在"));

  Window.RenameFile(u"a.txt", u"b.txt");
  EXPECT_TRUE(HasLine(u"/b.txt 已经存在"));
  EXPECT_EQ(ReadWholeFile(DeviceRoot() / "b.txt"), "b");
  Window.RenameFile(u"a.txt", u"c.txt");
  EXPECT_EQ(ReadWholeFile(DeviceRoot() / "c.txt"), "a");
  EXPECT_TRUE(HasLine(u"重命名完成：/a.txt → /c.txt"));
  EXPECT_EQ(View.Files, (TNames{u"b.txt", u"c.txt"}));

  Window.RenameFolder(NodeAt(root, u"/相册 2024"), u"Album");
  EXPECT_TRUE(std::filesystem::is_directory(DeviceRoot() / "Album"));
  EXPECT_TRUE(HasLine(u"重命名完成：/相册 2024 → /Album"));
  EXPECT_EQ(ChildNames(root), (TNames{u"Album", u"Old", u"应用文档"}));
}

TEST_F(FolderCommandTest, DeletesAskFirstAndTakeWholeTrees) {
  View.Selected = {u"a.txt", u"b.txt"};
  Prompts.Answers = {false};
  Window.btnDeleteClick();
  EXPECT_EQ(Prompts.Shown.back().Text, u"确定要删除这 2 个文件吗？");
  EXPECT_TRUE(std::filesystem::exists(DeviceRoot() / "a.txt"));
  Prompts.Answers = {true};
  Window.btnDeleteClick();
  EXPECT_FALSE(std::filesystem::exists(DeviceRoot() / "b.txt"));
  EXPECT_TRUE(HasLine(u"删除完成：2 个文件，失败 0 个"));

  const TFolderNode* const old = NodeAt(root, u"/Old");
  Click(old);
  Prompts.Answers = {false, true};
  Window.DeleteFolder(old);
  EXPECT_TRUE(std::filesystem::exists(DeviceRoot() / "Old" / "sub" / "deep.txt"));
  Window.DeleteFolder(old);
  EXPECT_EQ(Prompts.Shown.back().Text, u"确定要删除文件夹“Old”及其中的全部内容吗？");
  EXPECT_FALSE(std::filesystem::exists(DeviceRoot() / "Old"));
  EXPECT_TRUE(HasLine(u"删除文件夹完成：/Old"));
  EXPECT_EQ(ChildNames(root), TNames{u"应用文档"});
  EXPECT_EQ(View.CurrentFolder, u"/");
  EXPECT_EQ(View.Highlighted, root);
}

TEST_F(FolderCommandTest, WholeFoldersGoDownAndUpAndAFailureKeepsTheOriginals) {
  const std::string big(200000, 'B');
  Rack.WriteFile("phone", "DCIM/100APPLE/IMG_1.JPG", "one");
  Rack.WriteFile("phone", "DCIM/100APPLE/big.mov", big);
  Rack.WriteFile("phone", "DCIM/101APPLE/IMG_2.JPG", "two");
  std::filesystem::create_directory_symlink("..", DeviceRoot() / "DCIM" / "loop");
  Rack.SetFaults("phone", "AFCFileRefRead=4@100000\n");
  Window.btnRefreshClick();
  const std::filesystem::path local = Scratch.Path() / "export";
  WriteWholeFile((std::filesystem::create_directories(local / "DCIM" / "100APPLE"),
                  local / "DCIM" / "100APPLE" / "big.mov"),
                 "the user's own");
  Prompts.FoldersToPick = {platform::Utf8ToUtf16(local.string())};
  Prompts.Answers = {true};
  Window.DownloadFolder(NodeAt(root, u"/DCIM"));
  EXPECT_EQ(FilesBelow(local),
            (std::set<std::string>{"DCIM/100APPLE/IMG_1.JPG", "DCIM/100APPLE/big.mov",
                                   "DCIM/101APPLE/IMG_2.JPG"}));
  EXPECT_EQ(ReadWholeFile(local / "DCIM" / "100APPLE" / "big.mov"), "the user's own");
  EXPECT_EQ(ReadWholeFile(local / "DCIM" / "101APPLE" / "IMG_2.JPG"), "two");
  EXPECT_TRUE(
      std::regex_match(Utf8(LineWith(u"下载完成")),
                       std::regex("下载完成：2 个文件，6 字节，用时 \\d\\d:\\d\\d，失败 1 个")))
      << Utf8(LineWith(u"下载完成"));

  // Up again into a folder that has the big one already.
  Rack.SetFaults("phone", "AFCFileRefWrite=18@100000\n");
  Rack.WriteFile("phone", "Trip/100APPLE/big.mov", "the device's own");
  WriteWholeFile(local / "DCIM" / "100APPLE" / "big.mov", big);
  std::filesystem::rename(local / "DCIM", local / "Trip");
  Prompts.AllAnswers = {TAnswer::YesToAll};
  Window.DropLocalPaths(nullptr, {platform::Utf8ToUtf16((local / "Trip").string())});
  EXPECT_EQ(
      FilesBelow(DeviceRoot() / "Trip"),
      (std::set<std::string>{"100APPLE/IMG_1.JPG", "100APPLE/big.mov", "101APPLE/IMG_2.JPG"}));
  EXPECT_EQ(ReadWholeFile(DeviceRoot() / "Trip" / "100APPLE" / "big.mov"), "the device's own");
  EXPECT_EQ(ReadWholeFile(DeviceRoot() / "Trip" / "100APPLE" / "IMG_1.JPG"), "one");
  EXPECT_TRUE(LineWith(u"上传完成").ends_with(u"失败 1 个"));
  EXPECT_NE(NodeAt(root, u"/Trip"), nullptr);
}

}  // namespace

namespace {

TEST_F(FolderCommandTest, HostileFolderNamesStayOnTheDevice) {
  Rack.WriteFile("phone", "Evil/..\\..\\escaped/x.txt", "x");
  Rack.WriteFile("phone", "Evil/fine.txt", "f");
  Window.btnRefreshClick();
  const std::filesystem::path local = Scratch.Path() / "export" / "inner";
  std::filesystem::create_directories(local);
  Prompts.FoldersToPick = {platform::Utf8ToUtf16(local.string())};
  Window.DownloadFolder(NodeAt(root, u"/Evil"));
  EXPECT_EQ(FilesBelow(Scratch.Path() / "export"), (std::set<std::string>{"inner/Evil/fine.txt"}));
  EXPECT_TRUE(HasLine(u"/Evil/..\\..\\escaped  这个名称不能用作本地文件名"));
}

TEST_F(FolderCommandTest, AFolderThatCantBeReadIsToldNotSkipped) {
  Rack.WriteFile("phone", "Locked/inside.txt", "i");
  Window.btnRefreshClick();
  const std::filesystem::path local = Scratch.Path() / "export";
  std::filesystem::create_directories(local);
  Prompts.FoldersToPick = {platform::Utf8ToUtf16(local.string())};
  Rack.SetFaults("phone", "AFCDirectoryOpen=8\n");
  Window.DownloadFolder(NodeAt(root, u"/Locked"));
  EXPECT_TRUE(HasLine(u"无法读取文件夹 /Locked（错误 0x00000008）"));
  EXPECT_EQ(FilesBelow(local), std::set<std::string>{});
}

// A big folder's walk takes its time: 取消 then ends the command before any file moves.
TEST_F(FolderCommandTest, ACancelDuringAFoldersWalkMovesNothing) {
  for (const char* name : {"a/one.txt", "b/two.txt", "c/three.txt"})
    Rack.WriteFile("phone", std::string("Walk/") + name, name);
  Window.btnRefreshClick();
  const std::filesystem::path local = Scratch.Path() / "export";
  std::filesystem::create_directories(local);
  Prompts.FoldersToPick = {platform::Utf8ToUtf16(local.string())};
  View.WhileProcessing = [this] {
    EXPECT_TRUE(View.CancelShown) << "取消 is offered while the folder is walked";
    Window.btnCancelClick();
  };
  Window.DownloadFolder(NodeAt(root, u"/Walk"));
  View.WhileProcessing = nullptr;
  EXPECT_EQ(FilesBelow(local), std::set<std::string>{});
  EXPECT_TRUE(LineWith(u"下载已取消").starts_with(u"下载已取消：完成 0 个文件"))
      << Utf8(LineWith(u"下载"));
  EXPECT_FALSE(View.CancelShown);
}

TEST_F(FolderCommandTest, AnUnplugEndsTheCommandWithOneLine) {
  for (const char* name : {"one.bin", "two.bin", "three.bin"})
    Rack.WriteFile("phone", std::string("Many/") + name, std::string(300000, 'x'));
  Window.btnRefreshClick();
  Click(NodeAt(root, u"/Many"));
  View.Selected = {u"one.bin", u"three.bin", u"two.bin"};
  const std::filesystem::path local = Scratch.Path() / "export";
  std::filesystem::create_directories(local);
  Prompts.FoldersToPick = {platform::Utf8ToUtf16(local.string())};
  View.WhileProcessing = [this, unplugged = false]() mutable {
    if (!std::exchange(unplugged, true)) {
      Rack.Unplug("phone");
      WaitForLine(u"Phone One 已经断开连接!");
    }
  };
  Window.btnDownLoadClick();
  View.WhileProcessing = nullptr;
  EXPECT_EQ(std::ranges::count(View.Log, u"设备 Phone One 已经断开连接，其余文件没有传输"), 1);
  EXPECT_TRUE(FilesBelow(local).empty());
  EXPECT_TRUE(LineWith(u"下载完成").starts_with(u"下载完成：0 个文件"));
}

}  // namespace
