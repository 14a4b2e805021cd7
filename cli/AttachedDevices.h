// The devices the library announces, as the command line sees them: the
// manager and its notifications run on the calling thread, arrivals are
// awaited, devices connected (with the trust wait for those that ask) and
// picked by the DEVICE text of an operand.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/devices/ManagerInDeviceModule.h"
#include "engine/devices/QueuedNotifications.h"

class TAMoblieDevice;
class TInterruptWatch;

// What a device that arrived or left does to a listener (devices --watch).
using TPresenceChange = std::function<void(TAMoblieDevice& Device, bool Arrived)>;

class TAttachedDevices {
 public:
  TAttachedDevices(std::ostream& Err, const TInterruptWatch& Interrupt);
  ~TAttachedDevices();
  TAttachedDevices(const TAttachedDevices&) = delete;
  TAttachedDevices& operator=(const TAttachedDevices&) = delete;

  // Loads the device library and subscribes to its notifications; false,
  // with the reason told, when either fails.
  [[nodiscard]] bool Start();
  // Runs notifications until the devices the library announces have arrived:
  // none new for a short while, or a few seconds at most.
  void AwaitArrivals();
  // Runs the notifications that have come, without waiting.
  void RunEvents();
  // Runs notifications as they come for at most `Time`; false on a Ctrl+C.
  [[nodiscard]] bool Wait(std::chrono::milliseconds Time);

  // Connects every attached device not connected yet; `AwaitTrust`: a device
  // that asks its user to trust this computer is waited for.
  void ConnectAll(bool AwaitTrust);
  // Connects `Device` with the trust wait; true once it is connected.
  [[nodiscard]] bool ConnectTrusted(TAMoblieDevice& Device);
  // The attached devices, in the order they first came.
  [[nodiscard]] const std::vector<TAMoblieDevice*>& Present() const { return FPresent; }
  [[nodiscard]] bool IsPresent(const TAMoblieDevice& Device) const;

  // The connected device `Wanted` names (empty: the only one attached),
  // waiting a while for it to arrive. Null, with the reason told, when none
  // or several match.
  [[nodiscard]] TAMoblieDevice* Choose(const std::string& Wanted);

  // Whether `Device` trusted this computer only after being asked in this run.
  [[nodiscard]] bool WasAskedToTrust(const TAMoblieDevice& Device) const;

  void SetOnPresenceChange(TPresenceChange Listener) { FOnChange = std::move(Listener); }

 private:
  [[nodiscard]] std::vector<TAMoblieDevice*> Matching(const std::string& Wanted) const;
  [[nodiscard]] bool TrustedAfterAsking(TAMoblieDevice& Device);

  std::ostream& FErr;
  const TInterruptWatch& FInterrupt;
  QueuedNotifications FQueue;
  ManagerInDeviceModule FManager;
  std::vector<TAMoblieDevice*> FPresent;
  // Devices whose connection failed since they last came.
  std::vector<TAMoblieDevice*> FRefused;
  std::vector<const TAMoblieDevice*> FTrustedByAsking;
  std::chrono::steady_clock::time_point FLastArrival;
  TPresenceChange FOnChange;
};
