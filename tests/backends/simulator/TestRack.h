// A rack of simulated devices in a temporary folder, and what tests need to
// watch it: plugging, fault knobs, and a record of the notifications.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/AMoblieDeviceModuleDef.h"
#include "tests/support/TemporaryFolder.h"

namespace simtest {

struct DeviceSetup {
  std::map<std::string, std::string> identity;
  std::map<std::string, std::string> flags;
};

void WriteFile(const std::filesystem::path& file, std::string_view content);
std::string ReadFile(const std::filesystem::path& file);

class TestRack {
 public:
  // The rack folder becomes AFCDESK_SIM_RACK, read when a subscription starts.
  TestRack();
  const std::filesystem::path& path() const { return folder_.Path(); }

  // Makes the device folder (identity, flags, empty root) unplugged.
  std::filesystem::path AddDevice(const std::string& name, const DeviceSetup& setup);
  std::filesystem::path RootOf(const std::string& name) const;
  void Plug(const std::string& name) const;
  void Unplug(const std::string& name) const;
  void SetFaults(const std::string& name, std::string_view knobs) const;

 private:
  TemporaryFolder folder_;
};

struct Notification {
  am_device* record;
  std::uint32_t kind;
  std::uint32_t deviceId;
  std::uint32_t productId;
};

// Collects the notifications of one subscription. Callbacks carry no user
// data, so each recorder sits in one of a few slots with its own callback.
class NotificationRecorder {
 public:
  static constexpr int kSlots = 3;
  static NotificationRecorder& InSlot(int slot);
  static am_device_notification_callback CallbackOf(int slot);

  void Reset();
  void Record(const am_device_notification_callback_info& info);
  // Waits (up to a generous deadline) until `done` holds for what arrived.
  bool WaitFor(const std::function<bool(const std::vector<Notification>&)>& done);
  std::vector<Notification> Received();

  // What the first callback's own unsubscribe answered, if it made one.
  afc_status UnsubscribeStatus();

  // Set before subscribing: the handle Subscribe writes, and whether the
  // first callback is to end the subscription.
  p_am_device_notification subscription = nullptr;
  bool unsubscribeOnFirst = false;

 private:
  afc_status unsubscribeStatus_ = 0xFFFFFFFF;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Notification> received_;
};

// Subscribes one slot's recorder and ends the subscription when destroyed.
class Subscription {
 public:
  explicit Subscription(int slot);
  ~Subscription();
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  NotificationRecorder& recorder() const { return recorder_; }

  // The record of the device whose `kind` notification came `count`-th.
  am_device* WaitForKind(std::uint32_t kind, std::size_t count = 1) const;

 private:
  NotificationRecorder& recorder_;
};

}  // namespace simtest
