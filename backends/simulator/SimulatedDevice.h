// One device of the rack as the library knows it: its record, its lockdown
// state and the connections made to it. The record and the object live until
// the library is unloaded, so a device that leaves and comes back is the same;
// its connections live in the simulator's table until closed or until the
// attachment they were made in ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/common/HandleTable.h"
#include "backends/simulator/DeviceFolder.h"
#include "backends/simulator/FaultKnobs.h"
#include "backends/simulator/SimulatorHandles.h"
#include "device/AMoblieDeviceModuleDef.h"

namespace simulator {

// Statuses of the lockdown entries (README.md has the whole table).
namespace lockdown_status {
inline constexpr afc_status kSuccess = 0;
inline constexpr afc_status kNotAttached = 1;  // left, or AMDeviceConnect missing
inline constexpr afc_status kInvalidArg = 7;
inline constexpr afc_status kServiceNotOffered = 8;
inline constexpr afc_status kPairingRefused = 10;
inline constexpr afc_status kNoSession = 11;
inline constexpr afc_status kAppNotFound = AMD_STATUS_APP_NOT_FOUND;
}  // namespace lockdown_status

class SimulatedDevice {
 public:
  using Connections = backends::HandleTable<afc_connection>;

  // Services and AFC connections go to `connections`, shared by all devices.
  SimulatedDevice(std::uint32_t deviceId, std::string udid, Connections& connections);
  SimulatedDevice(const SimulatedDevice&) = delete;
  SimulatedDevice& operator=(const SimulatedDevice&) = delete;

  am_device* Record() { return &record_; }
  const std::string& Udid() const { return udid_; }

  // Plugged: reads the folder anew unless already attached from it. Returns the
  // attachment's number, which changes every time the device comes back.
  std::uint64_t Attach(const std::filesystem::path& folder);
  // Unplugged: ends the session, every service and every connection made to
  // the device.
  void Detach();

  afc_status Connect();
  afc_status Disconnect();
  std::int32_t IsPaired();
  afc_status ValidatePairing();
  // Answers as the user does: the flags' next pairing answer.
  afc_status Pair();
  afc_status StartSession();
  afc_status StopSession();
  afc_status StartService(std::string_view name, p_afc_connection& service);
  // The apps of the device folder (DeviceFolder.h); needs a session.
  afc_status LookupApplications(std::vector<backends::InstalledApp>& apps);
  // A service on the container of an app that shares its documents, opened
  // like the AFC service's.
  afc_status StartHouseArrest(std::string_view bundleId, p_afc_connection& service);
  // Null when the key has no value or the device is not connected.
  std::optional<std::string> CopyValue(std::string_view key);

  // Spends the service: it has one AFC connection, as a house-arrest service
  // has on a device, and the application never opens a second.
  afc_status OpenAfcConnection(p_afc_connection service, p_afc_connection& afc);
  afc_status CloseAfcConnection(p_afc_connection afc);
  // The status a fault knob makes `entry` answer, if any.
  std::optional<afc_status> FaultFor(std::string_view entry) const;

 private:
  // The connections it ends, to be released once the lock is.
  [[nodiscard]] std::vector<std::shared_ptr<afc_connection>> EndAttachmentLocked();
  std::optional<afc_status> FaultLocked(std::string_view entry) const;
  bool ReadyLocked() const { return attached_ && connected_; }
  bool PairedLocked() const { return flags_.paired && flags_.pairingValid; }
  p_afc_connection AddConnectionLocked(afc_connection::Kind kind, std::filesystem::path root = {},
                                       std::shared_ptr<folderfs::FolderFileSystem> fileSystem = {});
  // The fault of `entry`, or what keeps a service from starting now.
  std::optional<afc_status> ServiceRefusalLocked(std::string_view entry) const;

  mutable std::mutex mutex_;
  am_device record_{};
  const std::string udid_;
  std::filesystem::path folder_;
  KeyValues identity_;
  DeviceFlags flags_;
  std::shared_ptr<folderfs::FaultKnobs> faults_;
  bool attached_ = false;
  bool connected_ = false;
  bool inSession_ = false;
  std::size_t pairRequests_ = 0;
  std::uint64_t generation_ = 0;
  // Connections are added and ended under the device's lock, so that one
  // found there is of the current attachment.
  Connections& connections_;
};

}  // namespace simulator
