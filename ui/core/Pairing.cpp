// A device that doesn't trust this computer yet: ask it to, say what to do on
// the device, and try again while the user answers, for about a minute.
#include <chrono>
#include <thread>

#include "device/AMobileDevice.h"
#include "engine/AtExit.h"
#include "engine/devices/Trust.h"
#include "engine/texts/Messages.h"
#include "ui/core/Unit1.h"

namespace {

constexpr auto kTrustWait = std::chrono::seconds(60);
constexpr auto kTryAgainAfter = std::chrono::seconds(1);
// How often the window gets its events while it waits.
constexpr auto kEventPause = std::chrono::milliseconds(20);

}  // namespace

bool TfrmMain::TrustedAfterAsking(TAMoblieDevice& Device) {
  if (!AwaitsTrustAnswer(Device)) {
    WriteLog(texts::ConnectFailed(Device));
    return false;
  }
  // Like a command: other work waits or is refused, and 取消 ends the wait.
  FWork = TWork::Command;
  FAwaitingTrust = &Device;
  FCancelRequested = false;
  FView.ShowCancel(true);
  const TAtExit restore([this] {
    FWork = TWork::None;
    FAwaitingTrust = nullptr;
    FCancelRequested = false;
    FView.ShowCancel(false);
  });
  const auto deadline = FClock() + kTrustWait;
  std::uint32_t told = 0;
  for (;;) {
    if (!AwaitsTrustAnswer(Device)) {
      WriteLog(texts::ConnectFailed(Device));
      return false;
    }
    const std::uint32_t status = Device.LastErrCode();
    if (status == AMD_STATUS_PAIRING_DENIED) {
      WriteLog(texts::TrustDenied(Device));
      return false;
    }
    if (status != told) {
      WriteLog(status == AMD_STATUS_PASSCODE_LOCKED ? texts::PasscodeLocked(Device)
                                                    : texts::TrustPending(Device));
      told = status;
    }
    if (!PauseForTrust(deadline)) {
      if (FAwaitingTrust == nullptr) return false;  // it left: its line is logged
      WriteLog(FClock() >= deadline ? texts::TrustTimedOut(Device)
                                    : texts::TrustWaitStopped(Device));
      return false;
    }
    if (Device.Connect()) {
      WriteLog(texts::TrustGiven(Device));
      return true;
    }
  }
}

// Lets the window's events run until the next try; false when the wait ends:
// the device left, the user cancelled or closed the window, or time is up.
bool TfrmMain::PauseForTrust(std::chrono::steady_clock::time_point Deadline) {
  const auto nextTry = FClock() + kTryAgainAfter;
  for (;;) {
    FView.ProcessEvents();
    if (FAwaitingTrust == nullptr || FCancelRequested || FCloseRequested) return false;
    const auto now = FClock();
    if (now >= Deadline) return false;
    if (now >= nextTry) return true;
    std::this_thread::sleep_for(kEventPause);
  }
}
