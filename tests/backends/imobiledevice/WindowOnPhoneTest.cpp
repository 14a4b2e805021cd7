// The window core through the libimobiledevice library against emulated
// phones: the first connection of a phone that doesn't trust this computer,
// downloads that leave the phone as it was, and uploads cut off by an unplug.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/TextCodec.h"
#include "tests/backends/imobiledevice/EmulatedPhone.h"
#include "tests/ui/core/CoreFixture.h"
#include "tests/ui/core/TrustLines.h"

namespace {

using TNames = std::vector<std::u16string>;

using namespace trust_lines;

class WindowOnPhoneTest : public CoreTest {
 protected:
  WindowOnPhoneTest() { UseLibraryTree(AFCDESK_IMD_COMMON_DIR); }

  std::filesystem::path LocalFolder() {
    const std::filesystem::path folder = Scratch.Path() / "local";
    std::filesystem::create_directories(folder);
    return folder;
  }
};

enum class TUserDoes { Trusts, Denies, StaysLocked };

TEST_F(WindowOnPhoneTest, AnUnpairedPhoneIsAskedToTrustThisComputer) {
  struct Case {
    const char* name;
    bool locked;     // a passcode keeps the question away; else it is showing
    TUserDoes user;  // once the window has said what to do
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"pending, then trusted",
       false,
       TUserDoes::Trusts,
       {Pending, Given("Test iPhone"), Connected("Test iPhone")}},
      {"pending, then denied", false, TUserDoes::Denies, {Pending, Denied}},
      {"locked, then unlocked and trusted",
       true,
       TUserDoes::Trusts,
       {Locked, Given("Test iPhone"), Connected("Test iPhone")}},
      {"locked all along", true, TUserDoes::StaysLocked, {Locked, TimedOut}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Window.btnDisconnectClick();
    View.Log.clear();
    EmulatedPhone phone({.paired = false});
    emu::DeviceKnobs& knobs = phone.Device().Knobs();
    knobs.passcodeLocked = row.locked;
    knobs.trustPending = !row.locked;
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
