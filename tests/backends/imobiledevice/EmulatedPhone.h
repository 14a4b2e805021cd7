// The emulator the tests of this program share, and phones on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "backends/imobiledevice/emulator/Emulator.h"

// Serves usbmuxd on 127.0.0.1 at a free port, named by USBMUXD_SOCKET_ADDRESS
// from before the first libusbmuxd call on.
emu::Emulator& SharedEmulator();

struct PhoneOptions {
  std::string name = "Test iPhone";
  bool jailbroken = false;
  bool paired = true;  // this computer's pair record is at usbmuxd
  bool plugged = true;
  bool faultKnobs = false;  // SetFaults works
};

// One emulated phone over a temporary folder: plugged (unless told not to)
// while it lives, unplugged and its folder gone afterwards. Each phone has a
// product_id of its own, so a notification's record tells which one it is.
class EmulatedPhone {
 public:
  explicit EmulatedPhone(const PhoneOptions& options = {});
  ~EmulatedPhone();
  EmulatedPhone(const EmulatedPhone&) = delete;
  EmulatedPhone& operator=(const EmulatedPhone&) = delete;

  const std::string& Udid() const { return udid_; }
  std::uint32_t ProductId() const { return productId_; }
  emu::EmulatedDevice& Device() { return device_; }
  const emu::DeviceProfile& Profile() const { return device_.Profile(); }
  void Plug() { SharedEmulator().Plug(udid_); }
  void Unplug() { SharedEmulator().Unplug(udid_); }

  // The phone's file system as host files; paths relative to its root.
  std::filesystem::path HostPath(std::string_view devicePath) const;
  void AddFolder(std::string_view devicePath) const;
  void AddFile(std::string_view devicePath, std::string_view content) const;
  bool Has(std::string_view devicePath) const;
  // The fault knobs' text ("AFCFileRefWrite=18@65536"), as the simulator's
  // faults.txt; the phone must have been made with `faultKnobs`.
  void SetFaults(std::string_view knobs) const;
  std::string ContentOf(std::string_view devicePath) const;

  // An installed app as the rack lays it out (apps/<bundle id>/app.txt with
  // `manifest`, and container/Documents); its container on the host.
  std::filesystem::path AddApp(const std::string& bundleId, std::string_view manifest) const;

 private:
  const std::filesystem::path root_;
  const std::uint32_t productId_;
  const std::string udid_;
  emu::EmulatedDevice& device_;
};

// Bytes that differ from position to position, so that a misplaced block
// shows.
std::string PatternBytes(std::size_t size, unsigned seed = 0);
