/*
 * Ties a manager's lifetime to DeviceModule; the constructor throws before it creates anything, so
 * a manager already there stays in place.
 */
#include "engine/devices/ManagerInDeviceModule.h"

#include <stdexcept>

ManagerInDeviceModule::ManagerInDeviceModule() {
  if (DeviceModule.load() != nullptr) throw std::logic_error("another manager is in DeviceModule");
  FManager = std::make_unique<TAMobileDeviceModule>();
  DeviceModule.store(FManager.get());
}

ManagerInDeviceModule::~ManagerInDeviceModule() {
  FManager.reset();
  DeviceModule.store(nullptr);
}
