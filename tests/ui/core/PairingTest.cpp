// A phone that doesn't trust this computer yet: the window asks it to, says
// what to do on the phone, and connects once the user agrees.
#include <chrono>

#include "tests/ui/core/CoreFixture.h"
#include "tests/ui/core/TrustLines.h"

namespace {

using namespace trust_lines;

const std::string Departure = Key + " 已经断开连接!";

class PairingTest : public CoreTest {
 protected:
  // A phone of its own for each set of answers: a phone keeps the trust it gave.
  void AddUntrustingPhone(const std::string& answers) {
    Rack.AddDevice(answers, "Phone One", false);
    Rack.SetFlags(answers, "paired=0\npair_answers=" + answers + "\n");
  }
};

TEST_F(PairingTest, EachAnswerOfThePhoneGetsItsLine) {
  struct Case {
    const char* answers;  // the phone's answer to each pairing request
    std::vector<std::string> lines;
    bool connects;
  };
  const Case cases[] = {
      {"pending,pending,accept", {Pending, Given("Phone One"), Connected("Phone One")}, true},
      {"locked,locked,pending,accept",
       {Locked, Pending, Given("Phone One"), Connected("Phone One")},
       true},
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
      ExpectLinesMatch({Utf8(View.Log.back())}, {row.lines.back()});  // and nothing after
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

  // The departure is seen before the phone comes back, or the rack's watcher
  // would see no change at all.
  Rack.Unplug("pending");
  ExpectLinesMatch(LinesAfterStart(3), {Pending, Stopped, Departure});
  Rack.Plug("pending");
  View.WhileProcessing = [this, unplugged = false]() mutable {
    if (!std::exchange(unplugged, true)) Rack.Unplug("pending");
  };
  ExpectLinesMatch(LinesAfterStart(5), {Pending, Stopped, Departure, Pending, Departure});
  View.WhileProcessing = nullptr;
  EXPECT_TRUE(Window.DeviceNodes().empty());
}

}  // namespace
