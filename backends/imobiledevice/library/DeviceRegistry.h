// The device records handed to the application: one per UDID, made at the
// device's first attachment and kept until the library is unloaded, so that
// a returning device is the same record with the same device_id.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backends/imobiledevice/library/Owned.h"
#include "device/AMoblieDeviceModuleDef.h"

namespace imd {

struct DeviceEntry {
  am_device record{};
  std::string udid;
  // usbmuxd's number of the current attachment; 0 while detached.
  std::atomic<std::uint32_t> attachment{0};

  // The device connection and lockdown session, used only by the entries.
  std::mutex mutex;
  SharedIdevice connection;
  std::uint32_t connectedAttachment = 0;  // the attachment `connection` was made on
  LockdownClient session;
};

class DeviceRegistry {
 public:
  // Called with each entry that has just been detached, on the thread that
  // detached it, before anyone is told of the departure.
  using DepartureHandler = std::function<void(const DeviceEntry&)>;

  explicit DeviceRegistry(DepartureHandler departed) : departed_(std::move(departed)) {}

  // The entry of `udid`, now attached as `attachment`; made with the next
  // device_id at the UDID's first sight.
  DeviceEntry& Attach(std::string_view udid, std::uint32_t productId, std::uint32_t attachment);
  // The entry of `udid` if `attachment` is its current one, now detached and
  // handed to the departure handler.
  DeviceEntry* Detach(std::string_view udid, std::uint32_t attachment);
  // The entry whose record `record` is; null for any other pointer.
  DeviceEntry* Find(const am_device* record) const;

 private:
  const DepartureHandler departed_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<DeviceEntry>> entries_;  // in order of device_id
};

}  // namespace imd
