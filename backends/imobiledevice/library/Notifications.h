// Device notifications from usbmuxd's events, on libusbmuxd's thread.
#pragma once

#include <usbmuxd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "backends/common/HandleTable.h"
#include "backends/imobiledevice/library/DeviceRegistry.h"
#include "device/AMoblieDeviceModuleDef.h"

namespace imd {

// One AMDeviceNotificationSubscribe: turns usbmuxd's events for USB devices
// into attach (1) and detach (2) calls of the application's callback.
class Subscription {
 public:
  Subscription(am_device_notification_callback callback, DeviceRegistry& devices);
  ~Subscription();
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  // Registers with libusbmuxd; the devices already present are announced.
  int Start();
  // No delivery runs once this returns, but one that is itself making this
  // call. Returns whether libusbmuxd's registration may be ended now: not
  // from inside a delivery, where libusbmuxd holds its own lock.
  bool Silence();

 private:
  static void OnEvent(const usbmuxd_event_t* event, void* self);
  void Deliver(const usbmuxd_event_t& event);
  DeviceEntry* Translate(const usbmuxd_event_t& event, std::uint32_t& msg);

  am_device_notification_callback callback_;
  DeviceRegistry& devices_;
  usbmuxd_subscription_context_t context_ = nullptr;
  std::mutex mutex_;
  std::condition_variable idle_;
  bool active_ = true;
  int deliveries_ = 0;
};

class Subscriptions {
 public:
  explicit Subscriptions(backends::HandleNumbers& numbers) : live_(numbers) {}
  ~Subscriptions();
  Subscriptions(const Subscriptions&) = delete;
  Subscriptions& operator=(const Subscriptions&) = delete;

  afc_status Subscribe(am_device_notification_callback callback, DeviceRegistry& devices,
                       p_am_device_notification* notification);
  afc_status Unsubscribe(p_am_device_notification notification);

 private:
  // Ends the registrations that were silenced inside a delivery.
  void EndParked();

  backends::HandleTable<Subscription> live_;
  std::mutex parkedMutex_;
  std::vector<std::shared_ptr<Subscription>> parked_;
};

}  // namespace imd
