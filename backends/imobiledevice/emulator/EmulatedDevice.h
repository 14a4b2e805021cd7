// One emulated iPhone: its identity, its key, the hosts it trusts, the
// services it has started and the knobs that make it misbehave.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "backends/imobiledevice/emulator/Crypto.h"
#include "backends/imobiledevice/plist/Plist.h"

namespace emu {

inline constexpr std::string_view kAfcService = "com.apple.afc";
inline constexpr std::string_view kJailbrokenAfcService = "com.apple.afc2";
inline constexpr std::string_view kInstallationProxyService = "com.apple.mobile.installation_proxy";
inline constexpr std::string_view kHouseArrestService = "com.apple.mobile.house_arrest";

struct DeviceProfile {
  std::string udid;
  std::uint32_t productId = 0x12A8;  // an iPhone, as usbmuxd reports it
  // A jailbroken device offers "com.apple.afc2" next to "com.apple.afc".
  bool jailbroken = false;
  // The host folder that is the device's file system.
  std::filesystem::path root;
  // The rack folder the device was read from, whose apps/ holds its apps
  // (backends/simulator/DeviceFolder.h); none when empty.
  std::filesystem::path folder;
  // A fault knob file of the folder file system (failing AFC calls, slowing
  // them down); none when empty.
  std::filesystem::path faults;
  // Lockdown values by key, as text (DeviceName, ProductVersion, ...).
  std::map<std::string, std::string, std::less<>> values;
};

// A profile with the usual identity values filled in.
DeviceProfile TypicalProfile(std::string udid, std::string deviceName, std::filesystem::path root);

// Changeable at any time, also while connections run.
struct DeviceKnobs {
  std::atomic<bool> refusePairing{false};
  std::atomic<bool> trustPending{false};
  // Locked with a passcode: a pairing request is refused until it is unlocked.
  std::atomic<bool> passcodeLocked{false};
  // Each service connection is cut after this many bytes; 0 never.
  std::atomic<std::uint64_t> dropAfterBytes{0};
  std::atomic<std::uint32_t> requestDelayMs{0};
};

// What the device keeps of a host it has paired with.
struct TrustedHost {
  CertificatePtr rootCertificate;    // the host presents it in TLS
  CertificatePtr deviceCertificate;  // the device presents it in TLS
};

class EmulatedDevice {
 public:
  explicit EmulatedDevice(DeviceProfile profile);
  EmulatedDevice(const EmulatedDevice&) = delete;
  EmulatedDevice& operator=(const EmulatedDevice&) = delete;

  const DeviceProfile& Profile() const { return profile_; }
  DeviceKnobs& Knobs() { return knobs_; }
  const EVP_PKEY& Key() const { return *key_; }

  // The value at `key` (the profile's texts, UniqueDeviceID, DevicePublicKey);
  // null when the device has none. All of them with an empty key.
  imd::PlistPtr Value(std::string_view key) const;
  // The same in the "com.apple.disk_usage" domain: the capacity of the file
  // system that holds the device's folder, in bytes.
  imd::PlistPtr DiskUsage(std::string_view key) const;

  // Pairing: the device trusts the host `hostId` from then on.
  void Trust(const std::string& hostId, std::string_view rootPem, std::string_view devicePem);
  void Forget(std::string_view hostId);
  // As "Reset Location & Privacy": no host is trusted any more.
  void ForgetAllHosts();
  // The TLS identities of a session with `hostId`; nothing for a stranger.
  bool IsTrusted(std::string_view hostId) const;
  TlsContextPtr SessionContext(std::string_view hostId, CertificatePtr& expectedClient) const;

  // The port a started service answers on, or 0 when the device has no such
  // service. Each port takes one connection.
  std::uint16_t StartService(std::string_view service);
  std::optional<std::string> ClaimService(std::uint16_t port);

  // Waits as long as the request-delay knob says.
  void DelayRequest() const;
  // Counts the AFC requests that found the client's next request already
  // there when their answer was due: a client that keeps several on their way.
  void NoteNextRequestWaiting() const { requestsFollowed_.fetch_add(1); }
  std::uint64_t RequestsFollowed() const { return requestsFollowed_.load(); }

 private:
  const DeviceProfile profile_;
  const KeyPtr key_;
  DeviceKnobs knobs_;
  mutable std::atomic<std::uint64_t> requestsFollowed_{0};
  mutable std::mutex mutex_;
  std::map<std::string, TrustedHost, std::less<>> trusted_;
  std::map<std::uint16_t, std::string> services_;
  std::uint16_t nextPort_ = 49152;
};

}  // namespace emu
