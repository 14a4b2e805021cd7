// A phone that doesn't trust this computer yet: the window asks it to, says
// what to do on the phone, and connects once the user agrees.
#include <chrono>
#include <regex>

#include "tests/ui/core/CoreFixture.h"

namespace {

const std::string Key = "[0-9A-F]{16}";
const std::string Pending = "设备 " + Key + "：请解锁设备，并在设备上点击\"信任\"";
const std::string Locked = "设备 " + Key + " 已锁定：请输入密码解锁设备，然后在设备上点击\"信任\"";
const std::string Given = "设备 Phone One 已信任这台电脑";
const std::string Connected = "Phone One 已经连接!";
const std::string Denied =
    "设备 " + Key + " 上点击了\"不信任\"：要使用它，请重新插上设备，并在设备上点击\"信任\"";
const std::string TimedOut =
    "设备 " + Key + " 一分钟内没有回答是否信任这台电脑：请重新插上设备再试";
const std::string Stopped = "已停止等待设备 " + Key + " 的信任：请重新插上设备再试";
const std::string Departure = Key + " 已经断开连接!";

class PairingTest : public CoreTest {
 protected:
  // A phone of its own for each set of answers: a phone keeps the trust it gave.
  void AddUntrustingPhone(const std::string& answers) {
    Rack.AddDevice(answers, "Phone One", false);
    Rack.SetFlags(answers, "paired=0\npair_answers=" + answers + "\n");
  }

  // The lines after the four of loading and subscribing, once there are `count`.
  std::vector<std::string> LinesAfterStart(std::size_t count) {
    EXPECT_TRUE(WaitFor([&] { return View.Log.size() >= 4 + count; }));
    std::vector<std::string> lines;
    for (std::size_t i = 4; i < View.Log.size() && lines.size() < count; ++i)
      lines.push_back(Utf8(View.Log[i]));
    return lines;
  }
};

void ExpectLinesMatch(const std::vector<std::string>& lines,
                      const std::vector<std::string>& patterns) {
  ASSERT_EQ(lines.size(), patterns.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i];
}

TEST_F(PairingTest, EachAnswerOfThePhoneGetsItsLine) {
  struct Case {
    const char* answers;  // the phone's answer to each pairing request
    std::vector<std::string> lines;
    bool connects;
  };
  const Case cases[] = {
      {"pending,pending,accept", {Pending, Given, Connected}, true},
      {"locked,locked,pending,accept", {Locked, Pending, Given, Connected}, true},
      {"pending,deny", {Pending, Denied}, false},
      {"locked,deny", {Locked, Denied}, false},
      {"pending", {Pending, TimedOut}, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.answers);
    Window.btnDisconnectClick();
    View.Log.clear();
    for (const Case& earlier : cases) Rack.Unplug(earlier.answers);
    AddUntrustingPhone(row.answers);
    // Each look at the clock is a second later: a minute passes in a moment.
    auto now = std::chrono::steady_clock::time_point();
    Window.SetClock([&now] { return now += std::chrono::seconds(1); });
    Window.btnConnectClick();
    ExpectLinesMatch(LinesAfterStart(row.lines.size()), row.lines);
    if (!row.connects) {
      EXPECT_EQ(View.Log.size(), 4 + row.lines.size()) << "and nothing after";
    }
    EXPECT_FALSE(View.CancelShown);
  }
}

TEST_F(PairingTest, TheWaitEndsWithACancelOrWhenThePhoneLeaves) {
  AddUntrustingPhone("pending");
  View.WhileProcessing = [this] { Window.btnCancelClick(); };
  Window.btnConnectClick();
  ExpectLinesMatch(LinesAfterStart(2), {Pending, Stopped});
  View.WhileProcessing = nullptr;

  Rack.Unplug("pending");
  ASSERT_TRUE(WaitFor([&] { return View.Log.size() >= 7; }));
  Rack.Plug("pending");
  View.WhileProcessing = [this, unplugged = false]() mutable {
    if (!std::exchange(unplugged, true)) Rack.Unplug("pending");
  };
  ExpectLinesMatch(LinesAfterStart(5), {Pending, Stopped, Departure, Pending, Departure});
  View.WhileProcessing = nullptr;
  EXPECT_TRUE(Window.DeviceNodes().empty());
}

}  // namespace
