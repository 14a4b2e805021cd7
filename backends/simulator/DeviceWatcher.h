// The thread behind one notification subscription: it polls the rack and
// tells the subscriber of every device that comes (kind 1) and goes (kind 2),
// starting with the devices already plugged.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "device/AMoblieDeviceModuleDef.h"

namespace simulator {

class Simulator;

class DeviceWatcher {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{50};

  DeviceWatcher(Simulator& simulator, std::filesystem::path rack,
                am_device_notification_callback callback);
  // Stops the thread and waits for it, unless called on that thread itself.
  ~DeviceWatcher();
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  void Start();
  // No callback starts after this returns; one already running finishes.
  void RequestStop();
  bool OnWatcherThread() const;

 private:
  struct Announced {
    am_device* record;
    std::uint64_t generation;
  };
  struct Event {
    am_device* record;
    std::uint32_t kind;
  };

  void Run();
  void Poll();
  void Deliver(const Event& event);

  Simulator& simulator_;
  const std::filesystem::path rack_;
  const am_device_notification_callback callback_;
  // Devices this subscriber has been told of; the watcher thread's own.
  std::map<std::string, Announced, std::less<>> announced_;

  std::mutex wakeMutex_;
  std::condition_variable wake_;
  std::atomic<bool> stopping_{false};
  // Set by the thread itself: it may end its subscription from a callback
  // before Start has finished storing thread_.
  std::atomic<std::thread::id> watcherId_{};
  std::thread thread_;
};

}  // namespace simulator

// A subscription, as AMDeviceNotificationSubscribe hands it out.
struct am_device_notification {
  am_device_notification(simulator::Simulator& simulator, std::filesystem::path rack,
                         am_device_notification_callback callback)
      : watcher(simulator, std::move(rack), callback) {}
  simulator::DeviceWatcher watcher;
};
