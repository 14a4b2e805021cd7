/*
 * Keeps the list of attached devices current, connects them and tells the user on FErr what
 * failed. The manager's two handlers edit FPresent, and they run while FQueue is being run, so
 * AwaitArrivals, RunEvents and Wait, and whatever calls them, can change the list. Start has to
 * succeed before devices can be awaited or chosen. Choose builds on ConnectAll, Matching and Wait
 * to find the one device an operand means. Waits are cut into short slices so that FInterrupt is
 * looked at in between.
 */
#include "cli/AttachedDevices.h"

#include <algorithm>
#include <thread>

#include "cli/DeviceLocation.h"
#include "cli/Interrupt.h"
#include "cli/Output.h"
#include "device/AMobileDevice.h"
#include "engine/devices/DeviceNames.h"
#include "engine/devices/Trust.h"
#include "engine/texts/Messages.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// The library announces the devices it has one by one, from a thread of its
// own: this long without a new one, and they are all there; the first may
// take longer on a busy machine.
constexpr auto kArrivalsSettle = 300ms;
constexpr auto kFirstArrival = 1s;
// Ends AwaitArrivals even when new devices keep coming less than kArrivalsSettle apart.
constexpr auto kArrivalsAtMost = 3s;
// A device named on the command line may still be on its way.
constexpr auto kNamedDeviceWait = 5s;
constexpr auto kTrustWait = 60s;
constexpr auto kTryAgainAfter = 1s;
// One slice of a wait, and so roughly how long an interrupt can go unnoticed.
constexpr auto kEventPause = 20ms;

}  // namespace

TAttachedDevices::TAttachedDevices(std::ostream& Err, const TInterruptWatch& Interrupt)
    : FErr(Err), FInterrupt(Interrupt) {
  // A device announced twice keeps its one place in FPresent. Coming again also clears an earlier
  // refusal, so ConnectAll tries it afresh. The listener is called last and finds the lists
  // already updated.
  FManager->SetOnDeviceConnect([this](TAMobileDeviceModule*, TAMoblieDevice* Device) {
    if (std::ranges::find(FPresent, Device) == FPresent.end()) FPresent.push_back(Device);
    std::erase(FRefused, Device);
    FLastArrival = TClock::now();
    if (FOnChange) FOnChange(*Device, true);
  });
  FManager->SetOnDeviceDisconnect([this](TAMobileDeviceModule*, TAMoblieDevice* Device) {
    std::erase(FPresent, Device);
    if (FOnChange) FOnChange(*Device, false);
  });
}

// The handlers capture `this`, and FPresent, FRefused and FOnChange are destroyed before FManager
// because they are declared after it. Emptying the handlers first keeps a late notification from
// touching them.
TAttachedDevices::~TAttachedDevices() {
  FManager->SetOnDeviceConnect({});
  FManager->SetOnDeviceDisconnect({});
}

bool TAttachedDevices::Start() {
  const bool loaded = FManager->InitialModule();
  // Looked at before `loaded`: a recorded library path fails the start whatever InitialModule
  // returned.
  if (!FManager->LoadProblem().LibraryPath.empty()) {
    WriteLine(FErr, texts::LoadFailed(FManager->LoadProblem()));
    return false;
  }
  if (!loaded) return false;
  if (!FManager->Subscribe()) {
    WriteLine(FErr, texts::SubscribeFailed(FManager->LastErrCode()));
    return false;
  }
  return true;
}

void TAttachedDevices::AwaitArrivals() {
  const auto start = TClock::now();
  FLastArrival = start;
  while (!FInterrupt.Interrupted()) {
    const auto now = TClock::now();
    // With no device the wait ends after 1 s. With arrivals at 0.4 s and 0.6 s it ends at about
    // 0.9 s, 300 ms after the last one.
    const auto quiet = FPresent.empty() ? kFirstArrival : kArrivalsSettle;
    if (now - FLastArrival >= quiet || now - start >= kArrivalsAtMost) break;
    // The condition is never met, so this runs notifications for the whole slice.
    FQueue.RunUntil([] { return false; },
                    std::chrono::duration_cast<std::chrono::milliseconds>(kEventPause));
  }
}

void TAttachedDevices::RunEvents() { FQueue.RunQueued(); }

// A zero or negative `Time` runs nothing and only reports whether an interrupt has come.
bool TAttachedDevices::Wait(std::chrono::milliseconds Time) {
  const auto end = TClock::now() + Time;
  while (!FInterrupt.Interrupted() && TClock::now() < end)
    FQueue.RunUntil(
        [] { return false; },
        std::min(std::chrono::duration_cast<std::chrono::milliseconds>(kEventPause), Time));
  return !FInterrupt.Interrupted();
}

// Compares addresses only, so it can be asked about a device that has left.
bool TAttachedDevices::IsPresent(const TAMoblieDevice& Device) const {
  return std::ranges::find(FPresent, &Device) != FPresent.end();
}

void TAttachedDevices::ConnectAll(bool AwaitTrust) {
  // A copy: the trust wait runs notifications, which change the list.
  const std::vector<TAMoblieDevice*> present = FPresent;
  for (TAMoblieDevice* const device : present) {
    // The order matters: presence is checked before the device is used, and Connect is reached
    // only by a device that is neither connected nor refused already. Without FRefused, Choose
    // would repeat the same failure message on every round.
    if (!IsPresent(*device) || device->Connected() ||
        std::ranges::find(FRefused, device) != FRefused.end() || device->Connect())
      continue;
    // Told once; it is tried again when it comes again.
    FRefused.push_back(device);
    if (!AwaitTrust || !AwaitsTrustAnswer(*device))
      WriteLine(FErr, texts::ConnectFailed(*device));
    else
      (void)TrustedAfterAsking(*device);
  }
}

// Unlike ConnectAll, this pays no heed to FRefused: a device refused earlier gets another attempt.
bool TAttachedDevices::ConnectTrusted(TAMoblieDevice& Device) {
  if (Device.Connected() || Device.Connect()) return true;
  if (AwaitsTrustAnswer(Device)) return TrustedAfterAsking(Device);
  WriteLine(FErr, texts::ConnectFailed(Device));
  return false;
}

// As the window does: say what the device answered and what to do, and try
// again every second for a minute; Ctrl+C or the device leaving ends the wait.
bool TAttachedDevices::TrustedAfterAsking(TAMoblieDevice& Device) {
  // The deadline covers the whole wait, however often the device's status changes meanwhile.
  const auto deadline = TClock::now() + kTrustWait;
  std::uint32_t told = 0;
  for (;;) {
    // Judges the latest failed Connect, the caller's on the first round. A failure that is no
    // longer about trust ends the wait at once.
    if (!AwaitsTrustAnswer(Device)) {
      WriteLine(FErr, texts::ConnectFailed(Device));
      return false;
    }
    const std::uint32_t status = Device.LastErrCode();
    if (status == AMD_STATUS_PAIRING_DENIED) {
      WriteLine(FErr, texts::TrustDenied(Device));
      return false;
    }
    // Only a change of status is told: a device that stays locked for ten tries gives one line,
    // and one that is then unlocked and asks for trust gives a second.
    if (status != told) {
      WriteLine(FErr, status == AMD_STATUS_PASSCODE_LOCKED ? texts::PasscodeLocked(Device)
                                                           : texts::TrustPending(Device));
      told = status;
    }
    // The last pause is shortened to the time left: 59.6 s into the wait it lasts 0.4 s instead of
    // 1 s.
    const bool waited = Wait(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::min<TClock::duration>(kTryAgainAfter, deadline - TClock::now())));
    // Checked after each wait, since the notifications run there may have removed the device, and
    // before Connect is called on it.
    if (!IsPresent(Device)) {
      WriteLine(FErr, DeviceLabel(Device) + std::u16string(texts::DeviceDisconnected));
      return false;
    }
    if (!waited || TClock::now() >= deadline) {
      WriteLine(FErr, waited ? texts::TrustTimedOut(Device) : texts::TrustWaitStopped(Device));
      return false;
    }
    if (Device.Connect()) {
      WriteLine(FErr, texts::TrustGiven(Device));
      FTrustedByAsking.push_back(&Device);
      return true;
    }
  }
}

bool TAttachedDevices::WasAskedToTrust(const TAMoblieDevice& Device) const {
  return std::ranges::find(FTrustedByAsking, &Device) != FTrustedByAsking.end();
}

// An empty `Wanted` matches each attached device, connected or not. Otherwise the candidates are
// built in the order of FPresent, so an index from MatchDevices is also an index into FPresent.
std::vector<TAMoblieDevice*> TAttachedDevices::Matching(const std::string& Wanted) const {
  if (Wanted.empty()) return FPresent;
  std::vector<TDeviceCandidate> candidates;
  for (const TAMoblieDevice* const device : FPresent)
    candidates.push_back({DeviceIdentity(*device), device->DeviceDetailInfo().DeviceName});
  std::vector<TAMoblieDevice*> found;
  for (const std::size_t index : MatchDevices(candidates, Wanted)) found.push_back(FPresent[index]);
  return found;
}

TAMoblieDevice* TAttachedDevices::Choose(const std::string& Wanted) {
  const auto deadline = TClock::now() + kNamedDeviceWait;
  for (;;) {
    // Repeated on each round so that a device arriving during the wait is connected before it is
    // matched. A trust wait in here can outlast the deadline; the match that follows is still
    // used.
    ConnectAll(true);
    const std::vector<TAMoblieDevice*> found = Matching(Wanted);
    if (found.size() > 1) {
      std::vector<std::u16string> names;
      for (const TAMoblieDevice* const device : found)
        names.push_back(DeviceLabel(*device) + u" (" + Utf16(DeviceIdentity(*device)) + u")");
      WriteLine(FErr, texts::SeveralDevices(Utf16(Wanted), names));
      return nullptr;
    }
    // A single match that could not be connected gives null with no further line here, as its
    // failed connection was told when it was refused.
    if (found.size() == 1) return found.front()->Connected() ? found.front() : nullptr;
    // Only a named device is waited for; with an empty `Wanted` the first round decides.
    if (Wanted.empty() || TClock::now() >= deadline || !Wait(100ms)) break;
  }
  WriteLine(FErr, Wanted.empty() ? std::u16string(texts::NoConnectedDevice)
                                 : texts::NoSuchDevice(Utf16(Wanted)));
  return nullptr;
}
