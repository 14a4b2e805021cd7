#include "backends/simulator/DeviceWatcher.h"

#include <set>
#include <vector>

#include "backends/simulator/DeviceRack.h"
#include "backends/simulator/Simulator.h"

namespace simulator {

DeviceWatcher::DeviceWatcher(Simulator& simulator, std::filesystem::path rack,
                             am_device_notification_callback callback)
    : simulator_(simulator), rack_(std::move(rack)), callback_(callback) {}

DeviceWatcher::~DeviceWatcher() {
  RequestStop();
  if (!thread_.joinable()) return;
  if (OnWatcherThread()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void DeviceWatcher::Start() { thread_ = std::thread(&DeviceWatcher::Run, this); }

void DeviceWatcher::RequestStop() {
  {
    std::lock_guard lock(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

bool DeviceWatcher::OnWatcherThread() const {
  return watcherId_.load() == std::this_thread::get_id();
}

void DeviceWatcher::Run() {
  watcherId_ = std::this_thread::get_id();
  for (;;) {
    Poll();
    std::unique_lock lock(wakeMutex_);
    if (wake_.wait_for(lock, kPollInterval, [this] { return stopping_.load(); })) return;
  }
}

void DeviceWatcher::Poll() {
  std::vector<Event> events;
  std::set<std::string, std::less<>> present;
  for (const PluggedDevice& plugged : ScanRack(rack_)) {
    present.insert(plugged.udid);
    const Simulator::Sighting seen = simulator_.Sight(plugged);
    const auto [slot, added] = announced_.try_emplace(plugged.udid, Announced{seen.record, 0});
    if (!added && slot->second.generation == seen.generation) continue;
    // Gone and back between two looks: the subscriber hears of both.
    if (!added) events.push_back({slot->second.record, ADNCI_MSG_DISCONNECTED});
    slot->second = {seen.record, seen.generation};
    events.push_back({seen.record, ADNCI_MSG_CONNECTED});
  }
  simulator_.LeaveAllExcept(present);
  for (auto it = announced_.begin(); it != announced_.end();) {
    if (present.contains(it->first)) {
      ++it;
      continue;
    }
    events.push_back({it->second.record, ADNCI_MSG_DISCONNECTED});
    it = announced_.erase(it);
  }
  for (const Event& event : events) Deliver(event);
}

void DeviceWatcher::Deliver(const Event& event) {
  if (stopping_) return;
  am_device_notification_callback_info info{event.record, event.kind};
  callback_(&info);
}

}  // namespace simulator
