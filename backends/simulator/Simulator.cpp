#include "backends/simulator/Simulator.h"

#include <algorithm>
#include <iterator>

#include "backends/common/ModulePath.h"
#include "backends/simulator/DeviceWatcher.h"

namespace simulator {

Simulator::Simulator(std::filesystem::path libraryFile) : libraryFile_(std::move(libraryFile)) {}

Simulator::~Simulator() {
  std::vector<std::unique_ptr<am_device_notification>> ending;
  {
    std::lock_guard lock(mutex_);
    ending = std::move(subscriptions_);
    std::move(retired_.begin(), retired_.end(), std::back_inserter(ending));
    retired_.clear();
  }
  // Joined without the lock: the watchers take it to report sightings.
  ending.clear();
}

Simulator& Simulator::Instance() {
  static Simulator instance(backends::ThisLibraryFile());
  return instance;
}

afc_status Simulator::Subscribe(am_device_notification_callback callback,
                                p_am_device_notification* subscription) {
  if (callback == nullptr || subscription == nullptr) return lockdown_status::kInvalidArg;
  auto created =
      std::make_unique<am_device_notification>(*this, RackFolder(libraryFile_), callback);
  am_device_notification& started = *created;
  {
    std::lock_guard lock(mutex_);
    subscriptions_.push_back(std::move(created));
  }
  *subscription = &started;
  started.watcher.Start();
  return lockdown_status::kSuccess;
}

afc_status Simulator::Unsubscribe(p_am_device_notification subscription) {
  std::unique_ptr<am_device_notification> ending;
  {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                                    [&](const auto& held) { return held.get() == subscription; });
    if (found == subscriptions_.end()) return lockdown_status::kInvalidArg;
    ending = std::move(*found);
    subscriptions_.erase(found);
    if (ending->watcher.OnWatcherThread()) {
      ending->watcher.RequestStop();
      retired_.push_back(std::move(ending));
      return lockdown_status::kSuccess;
    }
  }
  // Joined without the lock: the watcher may be waiting for it.
  ending.reset();
  return lockdown_status::kSuccess;
}

SimulatedDevice* Simulator::DeviceOf(const am_device* record) {
  if (record == nullptr) return nullptr;
  std::lock_guard lock(mutex_);
  const std::uint32_t id = record->device_id;
  if (id == 0 || id > devices_.size()) return nullptr;
  SimulatedDevice* device = devices_[id - 1].get();
  return device->Record() == record ? device : nullptr;
}

SimulatedDevice* Simulator::FindLocked(std::string_view udid) {
  const auto found = std::find_if(devices_.begin(), devices_.end(),
                                  [&](const auto& device) { return device->Udid() == udid; });
  return found == devices_.end() ? nullptr : found->get();
}

Simulator::Sighting Simulator::Sight(const PluggedDevice& plugged) {
  SimulatedDevice* device = nullptr;
  {
    std::lock_guard lock(mutex_);
    device = FindLocked(plugged.udid);
    if (device == nullptr) {
      // Ids start at 1 and follow the order in which devices are first seen.
      const auto id = static_cast<std::uint32_t>(devices_.size() + 1);
      devices_.push_back(std::make_unique<SimulatedDevice>(id, plugged.udid, connections_));
      device = devices_.back().get();
    }
  }
  return {device->Record(), device->Attach(plugged.folder)};
}

void Simulator::LeaveAllExcept(const std::set<std::string, std::less<>>& present) {
  std::vector<SimulatedDevice*> gone;
  {
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_) {
      if (!present.contains(device->Udid())) gone.push_back(device.get());
    }
  }
  for (SimulatedDevice* device : gone) device->Detach();
}

}  // namespace simulator
