// Apps' documents in the window core on the simulator: the apps listed under
// their device, an app's Documents browsed and changed like any folder, the
// lines of what was refused, and a device that leaves with an app open.
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <utility>

#include "device/AMobileDevice.h"
#include "platform/TextCodec.h"
#include "tests/ui/core/CoreFixture.h"
#include "ui/core/FolderTree.h"

namespace {

using TNames = std::vector<std::u16string>;

constexpr std::u16string_view NotesApp = u"备忘录 (com.example.notes)";

class AppDocumentsTest : public CoreTest {
 protected:
  void SetUp() override {
    Rack.AddDevice("phone", "Phone One", false);
    Rack.WriteFile("phone", "DCIM/photo.jpg", "jpg");
    Rack.AddApp("phone", "com.example.notes", "备忘录", true);
    WriteWholeFile(InNotes("todo.txt"), "buy milk");
    std::filesystem::create_directories(InNotes("Drafts"));
    WriteWholeFile(InNotes("Drafts/a.txt"), "draft");
    Rack.AddApp("phone", "com.example.reader10", "Reader", true);
    Rack.AddApp("phone", "com.example.reader9", "Reader", true);
    Rack.AddApp("phone", "com.example.plain", "", true);
    Rack.AddApp("phone", "com.example.private", "Private", false);
    ASSERT_TRUE(ConnectTo(u"Phone One"));
    phone = DeviceNodeOf(u"Phone One");
    ASSERT_NE(phone, nullptr);
    local = Scratch.Path() / "local";
    std::filesystem::create_directories(local);
  }

  std::filesystem::path InNotes(const char* relative) const {
    return Rack.AppDocuments("phone", "com.example.notes") / relative;
  }
  const TFolderNode* Apps() const { return NodeAt(phone, u"/应用文档"); }
  const TFolderNode* App(std::u16string_view caption, std::u16string_view below = u"") const {
    return NodeAt(phone, u"/应用文档/" + std::u16string(caption) + std::u16string(below));
  }
  std::u16string LocalFile(const char* name, std::string_view content) const {
    WriteWholeFile(local / name, content);
    return platform::Utf8ToUtf16((local / name).string());
  }

  const TFolderNode* phone = nullptr;
  std::filesystem::path local;
};

TEST_F(AppDocumentsTest, AppsThatShareAreListedAfterTheDevicesFolders) {
  EXPECT_EQ(ChildNames(phone), (TNames{u"DCIM", u"应用文档"}));
  ASSERT_NE(Apps(), nullptr);
  EXPECT_TRUE(Apps()->Children().empty());  // read when opened

  Click(Apps());
  EXPECT_EQ(ChildNames(Apps()),
            (TNames{u"com.example.plain", u"Reader (com.example.reader9)",
                    u"Reader (com.example.reader10)", std::u16string(NotesApp)}));
  EXPECT_EQ(View.CurrentFolder, u"应用文档");
  EXPECT_EQ(View.Highlighted, Apps());
  EXPECT_EQ(View.Files, TNames{});

  // A folder the device's root gains later goes among the folders, before the apps.
  std::filesystem::create_directories(Rack.Root("phone") / "Books");
  Click(phone);
  Window.btnRefreshClick();
  EXPECT_EQ(ChildNames(phone), (TNames{u"Books", u"DCIM", u"应用文档"}));
}

TEST_F(AppDocumentsTest, TheAppsNodeIsNoFolderForCommands) {
  Click(Apps());
  const std::set<std::string> before = FilesBelow(Rack.Root("phone"));
  const std::set<std::string> notesBefore = FilesBelow(InNotes(""));
  const std::vector<std::pair<const char*, std::function<void()>>> commands = {
      {"upload",
       [&] {
         Prompts.FilesToOpen.push_back(TNames{LocalFile("x.txt", "x")});
         Window.btnUpLoadClick();
       }},
      {"new folder",
       [&] {
         Prompts.TextsToGive.push_back(u"新建");
         Window.btnNewFolderClick();
       }},
      {"drop", [&] { Window.DropLocalPaths(nullptr, {LocalFile("y.txt", "y")}); }},
      {"drop on the node", [&] { Window.DropLocalPaths(Apps(), {LocalFile("z.txt", "z")}); }},
  };
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    command();
    EXPECT_EQ(View.Log.back(), u"请先在目录树中选择一个文件夹");
  }
  EXPECT_EQ(FilesBelow(Rack.Root("phone")), before);
  EXPECT_EQ(FilesBelow(InNotes("")), notesBefore);
}

TEST_F(AppDocumentsTest, AnAppsDocumentsTakeEveryCommandLikeAFolder) {
  Click(Apps());
  Click(App(NotesApp));
  EXPECT_EQ(View.Files, TNames{u"todo.txt"});
  EXPECT_EQ(ChildNames(App(NotesApp)), TNames{u"Drafts"});
  EXPECT_EQ(View.CurrentFolder, u"应用文档 > 备忘录 (com.example.notes) > /Documents");

  Click(App(NotesApp, u"/Drafts"));
  EXPECT_EQ(View.Files, TNames{u"a.txt"});
  EXPECT_EQ(View.CurrentFolder, u"应用文档 > 备忘录 (com.example.notes) > /Documents/Drafts");

  Prompts.FilesToOpen.push_back(TNames{LocalFile("up.txt", "uploaded")});
  Window.btnUpLoadClick();
  EXPECT_EQ(ReadWholeFile(InNotes("Drafts/up.txt")), "uploaded");
  EXPECT_EQ(View.Files, (TNames{u"a.txt", u"up.txt"}));

  View.Selected = {u"a.txt"};
  Prompts.FoldersToPick.push_back(platform::Utf8ToUtf16(local.string()));
  Window.btnDownLoadClick();
  EXPECT_EQ(ReadWholeFile(local / "a.txt"), "draft");

  Window.RenameFile(u"up.txt", u"renamed.txt");
  EXPECT_EQ(ReadWholeFile(InNotes("Drafts/renamed.txt")), "uploaded");

  View.Selected = {u"renamed.txt"};
  Prompts.Answers = {true};
  Window.btnDeleteClick();
  EXPECT_FALSE(std::filesystem::exists(InNotes("Drafts/renamed.txt")));

  Prompts.TextsToGive.push_back(u"新建");
  Window.btnNewFolderClick();
  EXPECT_TRUE(std::filesystem::is_directory(InNotes("Drafts/新建")));

  // Dropped on the app's node: into its Documents.
  std::filesystem::create_directories(local / "trip");
  WriteWholeFile(local / "trip" / "day1.txt", "sun");
  Window.DropLocalPaths(App(NotesApp), {platform::Utf8ToUtf16((local / "trip").string())});
  EXPECT_EQ(ReadWholeFile(InNotes("trip/day1.txt")), "sun");
  EXPECT_EQ(ChildNames(App(NotesApp)), (TNames{u"Drafts", u"trip"}));

  // The app's documents are no folder to rename or delete.
  Window.RenameFolder(App(NotesApp), u"Other");
  Prompts.Answers = {true};
  Window.DeleteFolder(App(NotesApp));
  EXPECT_TRUE(std::filesystem::exists(InNotes("todo.txt")));
  EXPECT_EQ(ChildNames(Apps()).back(), NotesApp);

  // None of it reached the device's own folders.
  EXPECT_EQ(FilesBelow(Rack.Root("phone")), std::set<std::string>{"DCIM/photo.jpg"});
}

struct TRefusalCase {
  const char* Name;
  std::function<void(TTestRack&)> Before;  // after the apps were listed
  std::u16string_view App;                 // clicked after that; none: the apps' node again
  const char* Line;                        // the log's last line, as a pattern
};

class AppRefusalTest : public AppDocumentsTest,
                       public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(AppRefusalTest, SaysWhyWithTheStatus) {
  const TRefusalCase& refusal = GetParam();
  Click(Apps());
  Click(phone);
  refusal.Before(Rack);
  Click(refusal.App.empty() ? Apps() : App(refusal.App));
  EXPECT_TRUE(std::regex_match(Utf8(View.Log.back()), std::regex(refusal.Line)))
      << Utf8(View.Log.back());
  // Where the user was stays as it was.
  EXPECT_EQ(View.CurrentFolder, u"/");
  EXPECT_EQ(View.Highlighted, phone);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AppRefusalTest,
    ::testing::Values(
        TRefusalCase{
            "list_refused",
            [](TTestRack& rack) { rack.SetFaults("phone", "AMDeviceLookupApplications=8\n"); }, u"",
            "设备 Phone One 拒绝列出共享文档的应用（错误 0x00000008）"},
        TRefusalCase{
            "app_gone", [](TTestRack& rack) { rack.RemoveApp("phone", "com.example.notes"); },
            NotesApp, "无法打开应用 备忘录 \\(com.example.notes\\) 的文档（错误 0x[0-9A-F]{8}）"},
        TRefusalCase{
            "documents_refused",
            [](TTestRack& rack) { rack.SetFaults("phone", "AMDeviceStartHouseArrestService=8\n"); },
            NotesApp, "无法打开应用 备忘录 \\(com.example.notes\\) 的文档（错误 0x00000008）"}),
    [](const ::testing::TestParamInfo<TRefusalCase>& info) { return info.param.Name; });

TEST_F(CoreTest, ADeviceWithoutSharingAppsSaysSo) {
  Rack.AddDevice("bare", "Bare", false);
  Rack.AddApp("bare", "com.example.private", "Private", false);
  ASSERT_TRUE(ConnectTo(u"Bare"));
  const TFolderNode* const apps = NodeAt(DeviceNodeOf(u"Bare"), u"/应用文档");
  Click(apps);
  EXPECT_EQ(View.Log.back(), u"设备 Bare 上没有共享文档的应用");
  EXPECT_TRUE(apps->Children().empty());
  EXPECT_EQ(View.CurrentFolder, u"应用文档");
}

TEST_F(AppDocumentsTest, ADepartedDeviceClosesItsAppsAndReadsThemAnewOnReturn) {
  Click(Apps());
  Click(App(NotesApp));
  Click(App(NotesApp, u"/Drafts"));
  ASSERT_NE(App(NotesApp)->Documents(), nullptr);
  const TFolderNode* const drafts = App(NotesApp, u"/Drafts");

  Rack.Unplug("phone");
  ASSERT_TRUE(WaitForLine(u"Phone One 已经断开连接!"));
  EXPECT_FALSE(Apps()->Enabled());
  EXPECT_EQ(App(NotesApp)->Documents(), nullptr);
  EXPECT_EQ(Window.CurrentDevice(), nullptr);
  Click(drafts);
  EXPECT_EQ(View.Log.back(), u"设备 Phone One 已经断开连接：请重新插上设备后再浏览");
  Window.btnUpLoadClick();
  EXPECT_EQ(View.Log.back(), u"没有已连接的设备");

  Rack.RemoveApp("phone", "com.example.reader9");
  WriteWholeFile(InNotes("later.txt"), "later");
  Rack.Plug("phone");
  ASSERT_TRUE(WaitFor([&] { return std::ranges::count(View.Log, u"Phone One 已经连接!") == 2; }));
  ASSERT_NE(Apps(), nullptr);
  EXPECT_TRUE(Apps()->Enabled());
  EXPECT_TRUE(Apps()->Children().empty());
  Click(Apps());
  EXPECT_EQ(ChildNames(Apps()), (TNames{u"com.example.plain", u"Reader (com.example.reader10)",
                                        std::u16string(NotesApp)}));
  Click(App(NotesApp));
  EXPECT_EQ(View.Files, (TNames{u"later.txt", u"todo.txt"}));
}

TEST_F(AppDocumentsTest, ADepartureDuringAnUploadIntoAnAppEndsItCleanly) {
  Click(Apps());
  Click(App(NotesApp));
  const std::string big(1 << 20, 'b');
  View.WhileProcessing = [this, unplugged = false]() mutable {
    if (!std::exchange(unplugged, true)) {
      Rack.Unplug("phone");
      WaitForLine(u"Phone One 已经断开连接!");
    }
  };
  Prompts.FilesToOpen.push_back(TNames{LocalFile("big.bin", big), LocalFile("next.bin", "n")});
  Window.btnUpLoadClick();
  View.WhileProcessing = nullptr;
  EXPECT_EQ(std::ranges::count(View.Log, u"设备 Phone One 已经断开连接，其余文件没有传输"), 1);
  EXPECT_FALSE(std::filesystem::exists(InNotes("big.bin")));
  EXPECT_FALSE(std::filesystem::exists(InNotes("next.bin")));
  // Closed once the upload let go of them.
  EXPECT_EQ(App(NotesApp)->Documents(), nullptr);
  EXPECT_EQ(Window.CurrentDevice(), nullptr);
}

}  // namespace
