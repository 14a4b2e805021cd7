// The window core through the libimobiledevice library against emulated
// phones: the first connection of a phone that doesn't trust this computer,
// downloads that leave the phone as it was, and uploads cut off by an unplug.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/TextCodec.h"
#include "tests/backends/imobiledevice/EmulatedPhone.h"
#include "tests/ui/core/CoreFixture.h"

namespace {

using TNames = std::vector<std::u16string>;

const std::string Key = "[0-9A-F]{16}";
const std::string Pending = "设备 " + Key + "：请解锁设备，并在设备上点击\"信任\"";
const std::string Locked = "设备 " + Key + " 已锁定：请输入密码解锁设备，然后在设备上点击\"信任\"";
const std::string Denied =
    "设备 " + Key + " 上点击了\"不信任\"：要使用它，请重新插上设备，并在设备上点击\"信任\"";
const std::string TimedOut =
    "设备 " + Key + " 一分钟内没有回答是否信任这台电脑：请重新插上设备再试";
const std::string Given = "设备 Test iPhone 已信任这台电脑";
const std::string Connected = "Test iPhone 已经连接!";

class WindowOnPhoneTest : public CoreTest {
 protected:
  WindowOnPhoneTest() { UseLibraryTree(AFCDESK_IMD_COMMON_DIR); }

  // The lines after the four of loading and subscribing, once there are `count`.
  std::vector<std::string> LinesAfterStart(std::size_t count) {
    EXPECT_TRUE(WaitFor([&] { return View.Log.size() >= 4 + count; }));
    std::vector<std::string> lines;
    for (std::size_t i = 4; i < View.Log.size() && lines.size() < count; ++i)
      lines.push_back(Utf8(View.Log[i]));
    return lines;
  }

  std::filesystem::path LocalFolder() {
    const std::filesystem::path folder = Scratch.Path() / "local";
    std::filesystem::create_directories(folder);
    return folder;
  }
};

void ExpectLinesMatch(const std::vector<std::string>& lines,
                      const std::vector<std::string>& patterns) {
  ASSERT_EQ(lines.size(), patterns.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i];
}

enum class TUserDoes { Trusts, Denies, StaysLocked };

TEST_F(WindowOnPhoneTest, AnUnpairedPhoneIsAskedToTrustThisComputer) {
  struct Case {
    const char* name;
    bool locked, pending, refuses;
    TUserDoes user;  // once the window has said what to do
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"pending, then trusted", false, true, false, TUserDoes::Trusts, {Pending, Given, Connected}},
      {"pending, then denied", false, true, false, TUserDoes::Denies, {Pending, Denied}},
      {"locked, then unlocked and trusted",
       true,
       false,
       false,
       TUserDoes::Trusts,
       {Locked, Given, Connected}},
      {"locked all along", true, false, false, TUserDoes::StaysLocked, {Locked, TimedOut}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Window.btnDisconnectClick();
    View.Log.clear();
    EmulatedPhone phone({.paired = false});
    emu::DeviceKnobs& knobs = phone.Device().Knobs();
    knobs.passcodeLocked = row.locked;
    knobs.trustPending = row.pending;
    knobs.refusePairing = row.refuses;
    auto now = std::chrono::steady_clock::time_point();
    // Each look at the clock is ten seconds later: a minute is a few tries.
    Window.SetClock([&now] { return now += std::chrono::seconds(10); });
    View.WhileProcessing = [&] {
      if (View.Log.size() < 5 || row.user == TUserDoes::StaysLocked) return;
      knobs.passcodeLocked = false;
      knobs.trustPending = false;
      knobs.refusePairing = row.user == TUserDoes::Denies;
    };
    Window.btnConnectClick();
    ExpectLinesMatch(LinesAfterStart(row.lines.size()), row.lines);
    View.WhileProcessing = nullptr;
    EXPECT_EQ(SharedEmulator().HasPairRecord(phone.Udid()), row.user == TUserDoes::Trusts);
  }
}

TEST_F(WindowOnPhoneTest, DownloadsLeaveThePhoneAsItWas) {
  EmulatedPhone phone;
  phone.AddFile("gone.txt", "listed, then removed");
  phone.AddFile("locked.txt", "read-only");
  std::filesystem::permissions(phone.HostPath("locked.txt"), std::filesystem::perms::owner_read);
  ASSERT_TRUE(ConnectTo(u"Test iPhone"));
  Click(DeviceNodeOf(u"Test iPhone"));
  std::filesystem::remove(phone.HostPath("gone.txt"));

  const std::filesystem::path local = LocalFolder();
  View.Selected = {u"gone.txt", u"locked.txt"};
  Prompts.FoldersToPick.push_back(platform::Utf8ToUtf16(local.string()));
  Window.btnDownLoadClick();

  EXPECT_FALSE(LineWith(u"/gone.txt  AFCFileRefOpen failed with error 0x").empty());
  EXPECT_FALSE(phone.Has("gone.txt")) << "nothing created on the phone";
  EXPECT_EQ(FilesBelow(local), (std::set<std::string>{"locked.txt"}));
  EXPECT_EQ(ReadWholeFile(local / "locked.txt"), "read-only");
}

TEST_F(WindowOnPhoneTest, AnUploadCutOffByAnUnplugLeavesNoListedLeftover) {
  EmulatedPhone phone;
  phone.AddFolder("Inbox");
  ASSERT_TRUE(ConnectTo(u"Test iPhone"));
  Click(NodeAt(DeviceNodeOf(u"Test iPhone"), u"/Inbox"));
  const std::filesystem::path local = LocalFolder();
  WriteWholeFile(local / "big.bin", PatternBytes(4 << 20));
  WriteWholeFile(local / "small.txt", "small");

  View.WhileProcessing = [&, unplugged = false]() mutable {
    if (std::exchange(unplugged, true)) return;
    phone.Unplug();
    WaitForLine(u"Test iPhone 已经断开连接!");
  };
  Prompts.FilesToOpen.push_back(TNames{platform::Utf8ToUtf16((local / "big.bin").string())});
  Window.btnUpLoadClick();
  View.WhileProcessing = nullptr;
  ASSERT_TRUE(phone.Has("Inbox/.afcdesk-1.part")) << "the unplug left the temporary file";

  phone.Plug();
  ASSERT_TRUE(WaitFor([&] { return std::ranges::count(View.Log, u"Test iPhone 已经连接!") == 2; }));
  Click(NodeAt(DeviceNodeOf(u"Test iPhone"), u"/Inbox"));
  EXPECT_EQ(View.Files, TNames{}) << "the leftover is not listed";

  Prompts.FilesToOpen.push_back(TNames{platform::Utf8ToUtf16((local / "small.txt").string())});
  Window.btnUpLoadClick();
  EXPECT_EQ(View.Files, TNames{u"small.txt"});
  EXPECT_FALSE(phone.Has("Inbox/.afcdesk-1.part")) << "cleaned by the next upload there";
  EXPECT_EQ(phone.ContentOf("Inbox/small.txt"), "small");
}

}  // namespace
