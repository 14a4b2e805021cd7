// The simulator library's state: every device seen, the subscriptions, and
// the value objects handed out. One per loaded library, gone at unload.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backends/common/HandleTable.h"
#include "backends/common/InternedStrings.h"
#include "backends/simulator/DeviceRack.h"
#include "backends/simulator/SimulatedDevice.h"
#include "backends/simulator/SimulatorHandles.h"
#include "device/AMoblieDeviceModuleDef.h"

namespace simulator {

class Simulator {
 public:
  // `libraryFile` places the default rack.
  explicit Simulator(std::filesystem::path libraryFile);
  // Ends every subscription before the devices go.
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The instance of the library this code is linked into.
  static Simulator& Instance();

  afc_status Subscribe(am_device_notification_callback callback,
                       p_am_device_notification* subscription);
  afc_status Unsubscribe(p_am_device_notification subscription);

  // The device behind a record this library handed out; null for any other.
  SimulatedDevice* DeviceOf(const am_device* record);
  backends::InternedStrings& Values() { return values_; }
  // Listings and information lists handed out: numbers never reused, so a
  // repeated or foreign close finds nothing instead of freeing.
  backends::HandleTable<afc_directory>& Directories() { return directories_; }
  backends::HandleTable<afc_dictionary>& Lists() { return lists_; }
  // Started services and AFC connections, until closed, spent or departed.
  SimulatedDevice::Connections& Connections() { return connections_; }

  // The watchers' side: a device seen plugged, and one seen gone.
  struct Sighting {
    am_device* record;
    std::uint64_t generation;
  };
  Sighting Sight(const PluggedDevice& plugged);
  // Every device not among `present` has left.
  void LeaveAllExcept(const std::set<std::string, std::less<>>& present);

 private:
  SimulatedDevice* FindLocked(std::string_view udid);

  const std::filesystem::path libraryFile_;
  backends::InternedStrings values_;
  backends::HandleNumbers handleNumbers_;
  backends::HandleTable<afc_directory> directories_{handleNumbers_};
  backends::HandleTable<afc_dictionary> lists_{handleNumbers_};
  SimulatedDevice::Connections connections_{handleNumbers_};
  std::mutex mutex_;
  std::vector<std::unique_ptr<SimulatedDevice>> devices_;
  std::vector<std::unique_ptr<am_device_notification>> subscriptions_;
  // Subscriptions ended from their own callback: their thread is still
  // finishing, so they are joined only when the library goes.
  std::vector<std::unique_ptr<am_device_notification>> retired_;
};

}  // namespace simulator
