/*
 * Holds the state of one emulated device: its profile values, its RSA key, the hosts that paired
 * with it and the services waiting on a port. Trust records a host's certificates, and
 * SessionContext later turns them into a TLS context for that host. StartService reserves a port
 * for a service name, and ClaimService hands the name out once to whoever connects there. The
 * trusted hosts and the services change under one mutex, while the value queries read the profile
 * and the key without it.
 */
#include "backends/imobiledevice/emulator/EmulatedDevice.h"

#include <sys/statvfs.h>

#include <thread>

namespace emu {

DeviceProfile TypicalProfile(std::string udid, std::string deviceName, std::filesystem::path root) {
  DeviceProfile profile;
  profile.values = {{"DeviceName", std::move(deviceName)},
                    {"DeviceClass", "iPhone"},
                    {"ProductType", "iPhone12,1"},
                    {"ProductVersion", "14.8"},
                    {"SerialNumber", "F2LZK0EMN72J"},
                    {"ActivationState", "Activated"},
                    {"BasebandVersion", "3.02.01"},
                    {"BuildVersion", "18H17"},
                    {"FirmwareVersion", "iBoot-6723.140.2"},
                    {"InternationalMobileEquipmentIdentity", "356938035643809"},
                    {"IntegratedCircuitCardIdentity", "89860318640220133897"},
                    {"InternationalMobileSubscriberIdentity", "460001357924680"},
                    {"ModelNumber", "MWLT2"},
                    {"PhoneNumber", "+86 138 0013 8000"},
                    {"SIMStatus", "kCTSIMSupportSIMStatusReady"},
                    {"UniqueDeviceID", udid}};
  profile.udid = std::move(udid);
  profile.root = std::move(root);
  return profile;
}

EmulatedDevice::EmulatedDevice(DeviceProfile profile)
    : profile_(std::move(profile)), key_(NewRsaKey()) {}

// An empty key asks for everything, the public key included. An unknown key gives null, which is
// distinct from an empty string value.
imd::PlistPtr EmulatedDevice::Value(std::string_view key) const {
  if (key.empty()) {
    imd::PlistPtr all = imd::NewDict();
    for (const auto& [name, text] : profile_.values) imd::SetString(all.get(), name.c_str(), text);
    imd::SetData(all.get(), "DevicePublicKey", PublicKeyPkcs1Pem(*key_));
    return all;
  }
  if (key == "DevicePublicKey") {
    const std::string pem = PublicKeyPkcs1Pem(*key_);
    return imd::PlistPtr(plist_new_data(pem.data(), pem.size()));
  }
  const auto found = profile_.values.find(key);
  if (found == profile_.values.end()) return nullptr;
  return imd::PlistPtr(plist_new_string(found->second.c_str()));
}

// Takes the numbers from the file system that holds the profile's root, and gives null when that
// can't be queried. As in Value, an empty key returns all entries and an unknown one null.
imd::PlistPtr EmulatedDevice::DiskUsage(std::string_view key) const {
  struct statvfs space {};
  if (statvfs(profile_.root.c_str(), &space) != 0) return nullptr;
  // Block counts are in units of f_frsize: 1,000,000 blocks of 4096 bytes make 4,096,000,000.
  // Widening first keeps the product from overflowing 32 bits.
  const std::uint64_t total = std::uint64_t{space.f_blocks} * space.f_frsize;
  // f_bavail leaves out the blocks reserved for privileged users, so this can be less than all
  // free space.
  const std::uint64_t available = std::uint64_t{space.f_bavail} * space.f_frsize;
  const std::pair<const char*, std::uint64_t> values[] = {
      {"TotalDiskCapacity", total},      {"TotalDataCapacity", total},
      {"TotalDataAvailable", available}, {"AmountDataAvailable", available},
      {"TotalSystemCapacity", 0},        {"TotalSystemAvailable", 0},
      {"AmountDataReserved", 0}};
  imd::PlistPtr all = imd::NewDict();
  for (const auto& [name, number] : values) {
    // A match returns at once and the partly filled dictionary is freed.
    if (key == name) return imd::PlistPtr(plist_new_uint(number));
    plist_dict_set_item(all.get(), name, plist_new_uint(number));
  }
  return key.empty() ? std::move(all) : nullptr;
}

void EmulatedDevice::Trust(const std::string& hostId, std::string_view rootPem,
                           std::string_view devicePem) {
  // Parsing happens before the lock is taken, so other threads don't wait for it. A text that
  // can't be parsed is kept as a null certificate, for which SessionContext gives no context.
  TrustedHost host{CertificateFromPem(rootPem), CertificateFromPem(devicePem)};
  const std::lock_guard lock(mutex_);
  // Pairing again under the same id replaces the earlier certificates.
  trusted_.insert_or_assign(hostId, std::move(host));
}

void EmulatedDevice::Forget(std::string_view hostId) {
  const std::lock_guard lock(mutex_);
  if (const auto found = trusted_.find(hostId); found != trusted_.end()) trusted_.erase(found);
}

void EmulatedDevice::ForgetAllHosts() {
  const std::lock_guard lock(mutex_);
  trusted_.clear();
}

bool EmulatedDevice::IsTrusted(std::string_view hostId) const {
  const std::lock_guard lock(mutex_);
  return trusted_.contains(hostId);
}

// The device presents the certificate the host made for it, with its own key. `expectedClient`
// receives the host's root certificate for the caller to compare with what the client sent, and is
// left as it was when null is returned.
TlsContextPtr EmulatedDevice::SessionContext(std::string_view hostId,
                                             CertificatePtr& expectedClient) const {
  const std::lock_guard lock(mutex_);
  const auto found = trusted_.find(hostId);
  if (found == trusted_.end() || !found->second.rootCertificate || !found->second.deviceCertificate)
    return nullptr;
  // The map and the caller each own a reference, so the certificate stays valid for the caller
  // even if the host is forgotten meanwhile.
  X509_up_ref(found->second.rootCertificate.get());
  expectedClient.reset(found->second.rootCertificate.get());
  return NewServerContext(*found->second.deviceCertificate, *key_);
}

std::uint16_t EmulatedDevice::StartService(std::string_view service) {
  const bool offered = service == kAfcService || service == kInstallationProxyService ||
                       service == kHouseArrestService ||
                       (service == kJailbrokenAfcService && profile_.jailbroken);
  // Port 0 stands for refusal, so the counter below must never hand it out.
  if (!offered) return 0;
  const std::lock_guard lock(mutex_);
  const std::uint16_t port = nextPort_++;
  // After 65535 the counter wraps to 0 and goes on from 49152. A service still unclaimed on a port
  // that comes round again is replaced.
  if (nextPort_ == 0) nextPort_ = 49152;
  services_.insert_or_assign(port, std::string(service));
  return port;
}

// Claiming removes the entry, so a second connection to the same port finds nothing until
// StartService assigns it again.
std::optional<std::string> EmulatedDevice::ClaimService(std::uint16_t port) {
  const std::lock_guard lock(mutex_);
  const auto found = services_.find(port);
  if (found == services_.end()) return std::nullopt;
  std::string service = std::move(found->second);
  services_.erase(found);
  return service;
}

void EmulatedDevice::DelayRequest() const {
  // Read anew for each request, so a changed delay applies from the next one; the mutex isn't held
  // during the sleep.
  const std::uint32_t delay = knobs_.requestDelayMs.load();
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

}  // namespace emu
