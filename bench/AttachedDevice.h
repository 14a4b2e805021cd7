// The first device a device library announces, connected through the device
// manager the way the window does it, without a window.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "device/AMobileDevice.h"
#include "device/AMoblieDeviceModule.h"
#include "tests/support/ManagerInDeviceModule.h"
#include "tests/support/QueuedNotifications.h"

class TAttachedDevice {
 public:
  // Loads the library found under `commonProgramFiles`, subscribes and waits
  // up to `patience` for a device to attach and connect. Throws
  // std::runtime_error when that fails.
  TAttachedDevice(const std::string& commonProgramFiles, std::chrono::milliseconds patience);
  ~TAttachedDevice();
  TAttachedDevice(const TAttachedDevice&) = delete;
  TAttachedDevice& operator=(const TAttachedDevice&) = delete;

  TAMoblieDevice& Device() const { return *FDevice; }

 private:
  // Notifications wait for this thread, as they wait for the window's.
  QueuedNotifications FNotifications;
  ManagerInDeviceModule FManager;
  TAMoblieDevice* FDevice = nullptr;
};
