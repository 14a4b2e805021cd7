// The first device a device library announces, connected through the device
// manager the way the window does it, without a window.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "bench/MainThreadTasks.h"
#include "device/AMobileDevice.h"
#include "device/AMoblieDeviceModule.h"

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
  // The manager in DeviceModule with notifications routed to this thread;
  // all of it undone on destruction, also when the constructor gives up.
  class TInstalledManager {
   public:
    TInstalledManager();
    ~TInstalledManager();
    TInstalledManager(const TInstalledManager&) = delete;
    TInstalledManager& operator=(const TInstalledManager&) = delete;

    TAMobileDeviceModule& Manager() const { return *FManager; }

   private:
    const TMainThreadTasks FTasks;
    std::unique_ptr<TAMobileDeviceModule> FManager;
  };

  TInstalledManager FInstalled;
  TAMoblieDevice* FDevice = nullptr;
};
