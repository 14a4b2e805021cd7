// The window core on the simulator: device trees of their own, the lines
// that say why something failed, listings that end cleanly, refresh.
#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <utility>

#include "platform/TextCodec.h"
#include "tests/device/ManagerTestSupport.h"
#include "tests/support/FakeDeviceLibrary.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/core/CoreFixture.h"
#include "ui/core/FileList.h"
#include "ui/core/FolderTree.h"

namespace {

using TNames = std::vector<std::u16string>;

bool MatchesWholly(const std::u16string& line, const char* pattern) {
  return std::regex_match(Utf8(line), std::regex(pattern));
}

}  // namespace

TEST_F(CoreTest, TwoDevicesEachBrowseTheirOwnTree) {
  Rack.AddDevice("first", "First", false);
  Rack.WriteFile("first", "a/from-first.txt", "1");
  Rack.AddDevice("second", "Second", true);
  Rack.WriteFile("second", "a/from-second.txt", "2");
  ASSERT_TRUE(ConnectTo(u"First"));
  ASSERT_TRUE(WaitForLine(u"Second 已经连接!"));
  const TFolderNode* const first = DeviceNodeOf(u"First");
  const TFolderNode* const second = DeviceNodeOf(u"Second");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Window.DeviceNodes().size(), 2u);
  EXPECT_EQ(first->Caption(), u"/ First（未越狱）");
  // The storage in words goes before each device's size lines, whose blank
  // line ends the device's block; 读取设备信息 gives it too.
  EXPECT_TRUE(MatchesWholly(LineWith(u"容量 "),
                            "容量 [0-9.]+ [KMGTP]B，可用 [0-9.]+ [KMGTP]B（已用 [0-9]{1,3}%）"));
  const auto firstLine = [this](std::u16string_view start) {
    return std::ranges::find_if(
        View.Log, [start](const std::u16string& line) { return line.starts_with(start); });
  };
  EXPECT_LT(firstLine(u"容量 "), firstLine(u"设备大小："));
  Window.btnReadInfoClick();
  EXPECT_TRUE(View.Log.back().starts_with(u"容量 ")) << Utf8(View.Log.back());
  EXPECT_EQ(second->Caption(), u"/ Second（已越狱）");

  for (int round = 0; round < 2; ++round) {
    Click(NodeAt(first, u"/a"));
    EXPECT_EQ(View.Files, TNames{u"from-first.txt"});
    EXPECT_EQ(View.CurrentFolder, u"/a");
    Click(NodeAt(second, u"/a"));
    EXPECT_EQ(View.Files, TNames{u"from-second.txt"});
  }

  // The commands act on the device whose folder is shown.
  Click(NodeAt(first, u"/a"));
  View.Selected = {u"from-first.txt"};
  Prompts.Answers = {true};
  Window.btnDeleteClick();
  EXPECT_FALSE(std::filesystem::exists(Rack.Root("first") / "a" / "from-first.txt"));
  EXPECT_TRUE(std::filesystem::exists(Rack.Root("second") / "a" / "from-second.txt"));
  EXPECT_EQ(View.Files, TNames{});
}

TEST_F(CoreTest, DepartedDeviceRefusesClicksAndGetsItsNodeBackOnReturn) {
  Rack.AddDevice("phone", "Phone One", false);
  Rack.WriteFile("phone", "Docs/readme.txt", "hello");
  ASSERT_TRUE(ConnectTo(u"Phone One"));
  const TFolderNode* const node = DeviceNodeOf(u"Phone One");
  ASSERT_NE(node, nullptr);
  const TFolderNode* const docs = NodeAt(node, u"/Docs");
  Click(docs);
  ASSERT_EQ(View.Files, TNames{u"readme.txt"});

  Rack.Unplug("phone");
  ASSERT_TRUE(WaitForLine(u"Phone One 已经断开连接!"));
  EXPECT_FALSE(node->Enabled());
  EXPECT_EQ(node->Caption(), u"/ Phone One（未越狱）（已断开）");

  Click(node);
  EXPECT_EQ(View.Log.back(), u"设备 Phone One 已经断开连接：请重新插上设备后再浏览");
  EXPECT_EQ(View.Highlighted, docs);
  EXPECT_EQ(View.CurrentFolder, u"/Docs");
  EXPECT_EQ(View.Files, TNames{u"readme.txt"});

  // Back again: the same node, refreshed.
  std::filesystem::create_directories(Rack.Root("phone") / "Later");
  Rack.Plug("phone");
  ASSERT_TRUE(WaitFor([&] { return std::ranges::count(View.Log, u"Phone One 已经连接!") == 2; }));
  ASSERT_EQ(Window.DeviceNodes().size(), 1u);
  EXPECT_EQ(Window.DeviceNodes().front().get(), node);
  EXPECT_TRUE(node->Enabled());
  EXPECT_EQ(ChildNames(node), (TNames{u"Docs", u"Later", u"应用文档"}));
  EXPECT_EQ(View.CurrentFolder, u"/");
  EXPECT_EQ(View.Highlighted, node);
}

TEST_F(CoreTest, AfterTheCurrentDeviceLeavesAnotherAttachedOneBrowses) {
  Rack.AddDevice("first", "First", false);
  Rack.WriteFile("first", "a/one.txt", "1");
  Rack.AddDevice("second", "Second", false);
  Rack.WriteFile("second", "b/two.txt", "2");
  ASSERT_TRUE(ConnectTo(u"First"));
  ASSERT_TRUE(WaitForLine(u"Second 已经连接!"));
  Click(NodeAt(DeviceNodeOf(u"Second"), u"/b"));
  ASSERT_EQ(View.Files, TNames{u"two.txt"});

  Rack.Unplug("second");
  ASSERT_TRUE(WaitForLine(u"Second 已经断开连接!"));
  Click(NodeAt(DeviceNodeOf(u"First"), u"/a"));
  EXPECT_EQ(View.Files, TNames{u"one.txt"});
  EXPECT_EQ(View.CurrentFolder, u"/a");
  EXPECT_FALSE(HasLine(u"没有已连接的设备"));
}

struct TConnectFailureCase {
  const char* Name;
  const char* Flags;
  const char* Faults;
  // The whole line, as a pattern: the device named, the reason, the next step.
  const char* Line;
  const char* Departure;
};

class ConnectFailureTest : public CoreTest,
                           public ::testing::WithParamInterface<TConnectFailureCase> {};

// Before the identity is read, a device is named by the library's key for it.
constexpr const char* Key = "[0-9A-F]{16}";

TEST_P(ConnectFailureTest, SaysWhyAndWhatToDo) {
  const TConnectFailureCase& failure = GetParam();
  Rack.AddDevice("phone", "Phone One", false);
  Rack.SetFlags("phone", failure.Flags);
  Rack.SetFaults("phone", failure.Faults);
  Window.btnConnectClick();
  ASSERT_TRUE(WaitFor([&] { return View.Log.size() > 5; }));
  EXPECT_TRUE(MatchesWholly(View.Log[5], failure.Line)) << Utf8(View.Log[5]);
  EXPECT_TRUE(Window.DeviceNodes().empty());

  Rack.Unplug("phone");
  ASSERT_TRUE(WaitFor([&] { return View.Log.size() > 6; }));
  EXPECT_TRUE(MatchesWholly(View.Log[6], failure.Departure)) << Utf8(View.Log[6]);
}

const std::string KeyDeparture = std::string("^") + Key + " 已经断开连接!$";

INSTANTIATE_TEST_SUITE_P(
    EveryExit, ConnectFailureTest,
    ::testing::Values(
        TConnectFailureCase{"unreachable", "paired=1\n", "AMDeviceConnect=1\n",
                            "无法连接设备 [0-9A-F]{16}（错误 0x00000001）：请重新插上设备",
                            KeyDeparture.c_str()},
        // A pairing request that fails for a reason of its own ends the connect.
        TConnectFailureCase{"not_paired", "paired=0\n", "AMDevicePair=1\n",
                            "设备 [0-9A-F]{16} 尚未与这台电脑配对：请解锁设备，在设备上点“信任”，"
                            "然后重新插上设备",
                            KeyDeparture.c_str()},
        TConnectFailureCase{"pairing_invalid", "paired=1\npairing_valid=0\n", "AMDevicePair=1\n",
                            "设备 [0-9A-F]{16} 的配对已失效（错误 0x[0-9A-F]{8}）：请解锁设备，"
                            "在设备上点“信任”，然后重新插上设备",
                            KeyDeparture.c_str()},
        TConnectFailureCase{"session_refused", "paired=1\n", "AMDeviceStartSession=1\n",
                            "设备 [0-9A-F]{16} 拒绝了会话（错误 0x00000001）：请解锁设备，"
                            "然后重新插上设备",
                            KeyDeparture.c_str()},
        TConnectFailureCase{"service_refused", "paired=1\n", "AMDeviceStartService=8\n",
                            "设备 [0-9A-F]{16} 拒绝了文件服务（错误 0x00000008）：请解锁设备，"
                            "然后重新插上设备",
                            KeyDeparture.c_str()},
        TConnectFailureCase{"afc_refused", "paired=1\n", "AFCConnectionOpen=11\n",
                            "设备 [0-9A-F]{16} 的文件连接打不开（错误 0x0000000B）：请重新插上设备",
                            KeyDeparture.c_str()}),
    [](const ::testing::TestParamInfo<TConnectFailureCase>& info) { return info.param.Name; });

struct TLoadFailureCase {
  const char* Name;
  const char* Layout;
  std::vector<std::u16string> PartLines;  // the three lines users know, around ours
  std::size_t Position;                   // where the explaining line goes
  const char* Line;
};

class LoadFailureTest : public CoreTest, public ::testing::WithParamInterface<TLoadFailureCase> {};

TEST_P(LoadFailureTest, NamesTheLibraryAndItsFolder) {
  const TLoadFailureCase& failure = GetParam();
  const std::string root = std::string(AFCDESK_FIXTURE_ROOT) + "/" + failure.Layout;
  UseLibraryTree(root);
  Window.btnConnectClick();
  ASSERT_EQ(View.Log.size(), failure.PartLines.size() + 1);
  std::vector<std::u16string> partLines = View.Log;
  const std::u16string line = partLines[failure.Position];
  partLines.erase(partLines.begin() + static_cast<std::ptrdiff_t>(failure.Position));
  EXPECT_EQ(partLines, failure.PartLines);
  std::string expected = failure.Line;
  expected.replace(expected.find("ROOT"), 4, root);
  EXPECT_EQ(Utf8(line), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Loading, LoadFailureTest,
    ::testing::Values(
        TLoadFailureCase{"no_library",
                         "no_folder",
                         {u"InitialModule..."},
                         1,
                         "找不到设备库 iTunesMobileDevice.so（查找的文件夹：ROOT/Apple/Mobile "
                         "Device Support/）：请重新安装 afcdesk，或把环境变量 CommonProgramFiles "
                         "指向完整的设备库"},
        TLoadFailureCase{"no_core_foundation",
                         "no_cf",
                         {u"InitialModule..."},
                         1,
                         "找不到设备库 CoreFoundation.so（查找的文件夹：ROOT/Apple/Apple "
                         "Application Support/）：请重新安装 afcdesk，或把环境变量 "
                         "CommonProgramFiles 指向完整的设备库"},
        TLoadFailureCase{"missing_entry",
                         "missing_entry",
                         {u"InitialModule..."},
                         1,
                         "设备库 iTunesMobileDevice.so 缺少入口 AMDeviceCopyValue（文件夹 "
                         "ROOT/Apple/Mobile Device Support/）：请重新安装 afcdesk，或把环境变量 "
                         "CommonProgramFiles 指向完整的设备库"}),
    [](const ::testing::TestParamInfo<TLoadFailureCase>& info) { return info.param.Name; });

TEST_F(CoreTest, ALibraryThatIsNoLibraryIsNamedAsSuch) {
  const auto folder = Scratch.Path() / "common" / "Apple" / "Mobile Device Support";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "iTunesMobileDevice.so") << "not a library\n";
  UseLibraryTree((Scratch.Path() / "common").string());
  Window.btnConnectClick();
  EXPECT_EQ(View.Log,
            (TNames{u"InitialModule...", u"无法加载设备库 iTunesMobileDevice.so（文件夹 " +
                                             platform::Utf8ToUtf16(folder.string()) +
                                             u"/）：它不是共享库：请重新安装 afcdesk，或把环境变量 "
                                             u"CommonProgramFiles 指向完整的设备库"}));
}

// After a failed load the button tries again, and succeeds once the library is there.
TEST_F(CoreTest, ConnectAfterAFailedLoadTriesAgain) {
  UseLibraryTree(std::string(AFCDESK_FIXTURE_ROOT) + "/no_folder");
  Window.btnConnectClick();
  Window.btnConnectClick();
  ASSERT_EQ(View.Log.size(), 4u);
  EXPECT_EQ(View.Log[2], u"InitialModule...");
  EXPECT_EQ(View.Log[3], View.Log[1]);

  Rack.AddDevice("phone", "Phone One", false);
  UseLibraryTree(AFCDESK_SIMULATOR_DIR);
  Window.btnConnectClick();
  EXPECT_TRUE(WaitForLine(u"Phone One 已经连接!"));
}

class ListingTest : public CoreTest {
 protected:
  // A device with a big folder that lists slowly, connected, showing "/".
  void SetUp() override {
    Rack.AddDevice("phone", "Phone One", false);
    for (int i = 0; i < 300; ++i)
      Rack.WriteFile("phone", "Big/file" + std::to_string(i) + ".txt", "x");
    Rack.WriteFile("phone", "Small/s.txt", "s");
    Rack.SetFaults("phone", "delay_ms=1\n");
    ASSERT_TRUE(ConnectTo(u"Phone One"));
    root = DeviceNodeOf(u"Phone One");
    ASSERT_NE(root, nullptr);
  }

  // Runs `action` once, when the listing has let events run `after` times.
  void DuringListing(int after, std::function<void()> action) {
    View.WhileProcessing = [this, after, calls = 0, action = std::move(action)]() mutable {
      if (View.Busy) sawBusy = true;
      if (++calls == after) action();
    };
  }

  const TFolderNode* root = nullptr;
  bool sawBusy = false;
};

TEST_F(ListingTest, AnUnplugEndsItAndSaysSo) {
  DuringListing(20, [this] { Rack.Unplug("phone"); });
  Click(NodeAt(root, u"/Big"));
  EXPECT_TRUE(HasLine(u"读取文件夹 /Big 时设备 Phone One 已经断开连接，列表没有显示"));
  EXPECT_TRUE(HasLine(u"Phone One 已经断开连接!"));
  EXPECT_TRUE(sawBusy);
  EXPECT_FALSE(View.Busy);
  EXPECT_EQ(View.Activity, u"");
  ASSERT_FALSE(View.Activities.empty());
  EXPECT_EQ(View.Activities.front(), u"正在读取 /Big：已读取 0 项");
  // Nothing half-listed: the window still shows the folder it showed.
  EXPECT_EQ(View.Files, TNames{});
  EXPECT_EQ(View.CurrentFolder, u"/");
  EXPECT_EQ(View.Highlighted, root);
  EXPECT_TRUE(NodeAt(root, u"/Big")->Children().empty());
}

TEST_F(ListingTest, ASecondClickEndsItAndBrowsesThere) {
  const TFolderNode* const small = NodeAt(root, u"/Small");
  DuringListing(20, [this, small] { Click(small); });
  Click(NodeAt(root, u"/Big"));
  EXPECT_TRUE(HasLine(u"已停止读取文件夹 /Big"));
  EXPECT_EQ(View.CurrentFolder, u"/Small");
  EXPECT_EQ(View.Files, TNames{u"s.txt"});
  EXPECT_EQ(View.Highlighted, small);
  EXPECT_FALSE(View.Busy);
}

TEST_F(ListingTest, CommandsWaitForIt) {
  DuringListing(5, [this] {
    View.Selected = {u"s.txt"};
    Window.btnDeleteClick();
    Window.btnDisconnectClick();
  });
  Click(NodeAt(root, u"/Big"));
  EXPECT_EQ(std::ranges::count(View.Log, u"正在读取文件夹，请稍后再试"), 2);
  EXPECT_EQ(View.Files.size(), 300u);
  EXPECT_EQ(View.CurrentFolder, u"/Big");
  EXPECT_NE(Window.CurrentDevice(), nullptr);
}

TEST_F(CoreTest, RefusedClicksLeaveTheHighlightOnTheCurrentFolder) {
  Rack.AddDevice("phone", "Phone One", false);
  Rack.WriteFile("phone", "a/a1.txt", "a");
  Rack.WriteFile("phone", "b/b1.txt", "b");
  ASSERT_TRUE(ConnectTo(u"Phone One"));
  const TFolderNode* const root = DeviceNodeOf(u"Phone One");
  const TFolderNode* const a = NodeAt(root, u"/a");
  Click(a);

  // During a transfer.
  const std::filesystem::path local = Scratch.Path() / "big.bin";
  std::ofstream(local, std::ios::binary) << std::string(300000, 'x');
  Prompts.FilesToOpen.push_back(TNames{platform::Utf8ToUtf16(local.string())});
  View.WhileProcessing = [this, b = NodeAt(root, u"/b"), clicked = false]() mutable {
    if (!std::exchange(clicked, true)) Click(b);
  };
  Window.btnUpLoadClick();
  View.WhileProcessing = nullptr;
  EXPECT_TRUE(HasLine(u"文件操作进行中，请稍后再试"));
  EXPECT_EQ(View.Highlighted, a);
  EXPECT_EQ(View.CurrentFolder, u"/a");
  EXPECT_TRUE(std::filesystem::exists(Rack.Root("phone") / "a" / "big.bin"));

  // With no manager left.
  Window.btnDisconnectClick();
  Click(NodeAt(root, u"/b"));
  EXPECT_EQ(View.Log.back(), u"设备 Phone One 已经断开连接：请重新插上设备后再浏览");
  EXPECT_EQ(View.Highlighted, a);
  EXPECT_EQ(View.CurrentFolder, u"/a");
}

TEST_F(CoreTest, NamesComeInNaturalOrder) {
  Rack.AddDevice("phone", "Phone One", false);
  for (const char* file : {"IMG_10.JPG", "IMG_2.JPG", "img_3.jpg", "IMG_0001.JPG"})
    Rack.WriteFile("phone", file, "x");
  for (const char* folder : {"Album 10", "Album 9", "album 1"})
    std::filesystem::create_directories(Rack.Root("phone") / folder);
  ASSERT_TRUE(ConnectTo(u"Phone One"));
  const TFolderNode* const root = DeviceNodeOf(u"Phone One");
  EXPECT_EQ(ChildNames(root), (TNames{u"album 1", u"Album 9", u"Album 10", u"应用文档"}));
  Click(root);
  EXPECT_EQ(View.Files, (TNames{u"IMG_0001.JPG", u"IMG_2.JPG", u"img_3.jpg", u"IMG_10.JPG"}));
}

TEST_F(CoreTest, RefreshShowsNewFoldersAndDropsGoneOnes) {
  Rack.AddDevice("phone", "Phone One", false);
  Rack.WriteFile("phone", "a/b/deep.txt", "d");
  Rack.WriteFile("phone", "a/c/keep.txt", "k");
  ASSERT_TRUE(ConnectTo(u"Phone One"));
  const TFolderNode* const a = NodeAt(DeviceNodeOf(u"Phone One"), u"/a");
  Click(a);
  Click(NodeAt(a, u"/c"));
  Click(a);
  ASSERT_EQ(ChildNames(a), (TNames{u"b", u"c"}));

  std::filesystem::remove_all(Rack.Root("phone") / "a" / "b");
  std::filesystem::create_directories(Rack.Root("phone") / "a" / "new");
  Rack.WriteFile("phone", "a/later.txt", "l");
  Window.btnRefreshClick();
  EXPECT_EQ(ChildNames(a), (TNames{u"c", u"new"}));
  EXPECT_EQ(View.Files, TNames{u"later.txt"});
  // What was loaded below a folder that stayed is kept.
  EXPECT_NE(NodeAt(a, u"/c"), nullptr);
  EXPECT_EQ(View.CurrentFolder, u"/a");
}

TEST_F(CoreTest, TheListShowsDetailsAndSortsByAnyColumn) {
  SetEnvironment("TZ", "UTC");
  tzset();
  Rack.AddDevice("phone", "Phone One", false);
  Rack.WriteFile("phone", "IMG_10.JPG", std::string(2000, 'i'));
  Rack.WriteFile("phone", "IMG_2.JPG", std::string(5, 'i'));
  Rack.WriteFile("phone", "clip.mov", std::string(3 << 20, 'm'));
  Rack.WriteFile("phone", "notes", "n");
  std::filesystem::create_symlink("IMG_2.JPG", Rack.Root("phone") / "shortcut");
  const auto at = [](int hours) {
    const std::chrono::sys_seconds time =
        std::chrono::sys_days(std::chrono::year(2024) / 6 / 1) + std::chrono::hours(hours);
    return std::filesystem::file_time_type::clock::from_sys(time);
  };
  std::filesystem::last_write_time(Rack.Root("phone") / "IMG_10.JPG", at(12));
  std::filesystem::last_write_time(Rack.Root("phone") / "IMG_2.JPG", at(14));
  std::filesystem::last_write_time(Rack.Root("phone") / "clip.mov", at(10));
  std::filesystem::last_write_time(Rack.Root("phone") / "notes", at(11));
  ASSERT_TRUE(ConnectTo(u"Phone One"));
  Click(DeviceNodeOf(u"Phone One"));

  using TRow = std::array<std::string, 5>;
  std::vector<TRow> rows;
  for (const TListedFile& file : View.Entries) {
    TRow row;
    for (int column = 0; column < 5; ++column)
      row[static_cast<std::size_t>(column)] =
          Utf8(ColumnText(file, static_cast<TFileColumn>(column)));
    if (file.Kind == TFileKind::Link) row[3].clear();  // a link's own time is the host's
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<TRow>{
                      {"clip.mov", "3.00 MB", "MOV 视频", "2024-06-01 10:00", ""},
                      {"IMG_2.JPG", "5 字节", "JPG 图片", "2024-06-01 14:00", ""},
                      {"IMG_10.JPG", "1.95 KB", "JPG 图片", "2024-06-01 12:00", ""},
                      {"notes", "1 字节", "文件", "2024-06-01 11:00", ""},
                      {"shortcut", "9 字节", "链接", "", "IMG_2.JPG"},
                  }));
  EXPECT_EQ(Utf8(ExactSize(View.Entries.front())), "3,145,728 字节");

  const auto order = [&]() -> const TNames& { return View.Files; };
  Window.lvFileViewColumnClick(TFileColumn::Size);
  EXPECT_EQ(order(), (TNames{u"notes", u"IMG_2.JPG", u"shortcut", u"IMG_10.JPG", u"clip.mov"}));
  Window.lvFileViewColumnClick(TFileColumn::Size);
  EXPECT_EQ(order(), (TNames{u"clip.mov", u"IMG_10.JPG", u"shortcut", u"IMG_2.JPG", u"notes"}));
  EXPECT_EQ(View.SortColumn, TFileColumn::Size);
  EXPECT_FALSE(View.SortAscending);
  Window.lvFileViewColumnClick(TFileColumn::Modified);
  EXPECT_TRUE(View.SortAscending);
  EXPECT_EQ(TNames(order().begin(), order().begin() + 4),
            (TNames{u"clip.mov", u"notes", u"IMG_10.JPG", u"IMG_2.JPG"}));
  // The order holds for the next folder too.
  Window.lvFileViewColumnClick(TFileColumn::Name);
  Window.lvFileViewColumnClick(TFileColumn::Name);
  Click(DeviceNodeOf(u"Phone One"));
  EXPECT_EQ(order(), (TNames{u"shortcut", u"notes", u"IMG_10.JPG", u"IMG_2.JPG", u"clip.mov"}));
}

struct TSubscribeFailureCase {
  const char* Name;
  std::uint32_t Status;
  const char* Line;
};

class SubscribeFailureTest : public CoreTest,
                             public ::testing::WithParamInterface<TSubscribeFailureCase> {};

TEST_P(SubscribeFailureTest, SaysWhatToDo) {
  const TSubscribeFailureCase& failure = GetParam();
  TAMoblieDeviceFuncModule table;
  const Forwarding forwarding("complete", table);
  FakeDeviceLibrary fake;
  fake.Install(table);
  fake.AMDeviceNotificationSubscribe = [&](am_device_notification_callback, std::uint32_t,
                                           std::uint32_t, std::uint32_t,
                                           p_am_device_notification*) { return failure.Status; };
  const std::string root = std::string(AFCDESK_FIXTURE_ROOT) + "/complete";
  UseLibraryTree(root);
  Window.btnConnectClick();
  ASSERT_EQ(View.Log.size(), 5u);
  EXPECT_EQ(TNames(View.Log.begin(), View.Log.begin() + 4),
            (TNames{u"InitialModule...", u"InitialModule...ok",
                    u"已加载设备库 " + platform::Utf8ToUtf16(root) +
                        u"/Apple/Mobile Device Support/iTunesMobileDevice.so",
                    u"NotificationSubscribe..."}));
  EXPECT_EQ(Utf8(View.Log[4]), failure.Line);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, SubscribeFailureTest,
    ::testing::Values(
        TSubscribeFailureCase{"other", 0xE8000015, "无法订阅设备通知（错误 0xE8000015）"},
        TSubscribeFailureCase{
            "usbmuxd_unreachable", AMD_STATUS_USBMUXD_UNREACHABLE,
            "无法订阅设备通知（错误 0xE8020101）：连接不上 usbmuxd，它没有运行或没有安装。"
            "请安装并启动 usbmuxd（sudo apt install usbmuxd，sudo systemctl start usbmuxd）；"
            "然后先按“断开连接设备”，再按“连接设备”"},
        TSubscribeFailureCase{
            "usbmuxd_refuses_the_user", AMD_STATUS_USBMUXD_NO_RIGHTS,
            "无法订阅设备通知（错误 0xE8020102）：usbmuxd 拒绝了当前用户的访问。请检查 "
            "/var/run/usbmuxd 的权限、当前用户所在的组和 usbmuxd 的 udev 规则，或请管理员处理；"
            "然后先按“断开连接设备”，再按“连接设备”"}),
    [](const ::testing::TestParamInfo<TSubscribeFailureCase>& info) { return info.param.Name; });
