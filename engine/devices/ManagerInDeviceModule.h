// The one owner of a manager in tests and benchmarks: the manager lives in
// DeviceModule and is torn down as the window does it on its disconnect
// button: destroyed first, then DeviceModule cleared.
#pragma once

#include <memory>

#include "device/AMoblieDeviceModule.h"

class ManagerInDeviceModule {
 public:
  // Throws std::logic_error when another manager is in DeviceModule: it would
  // take over that one's entry table.
  ManagerInDeviceModule();
  ~ManagerInDeviceModule();
  ManagerInDeviceModule(const ManagerInDeviceModule&) = delete;
  ManagerInDeviceModule& operator=(const ManagerInDeviceModule&) = delete;

  TAMobileDeviceModule& Manager() const { return *FManager; }
  TAMobileDeviceModule* operator->() const { return FManager.get(); }

 private:
  std::unique_ptr<TAMobileDeviceModule> FManager;
};
