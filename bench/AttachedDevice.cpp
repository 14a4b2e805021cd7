#include "bench/AttachedDevice.h"

#include <cstdlib>
#include <stdexcept>

TAttachedDevice::TAttachedDevice(const std::string& commonProgramFiles,
                                 std::chrono::milliseconds patience) {
  TAMobileDeviceModule& manager = FManager.Manager();
  manager.SetOnDeviceConnect([this](TAMobileDeviceModule*, TAMoblieDevice* device) {
    if (FDevice == nullptr && device->Connect()) FDevice = device;
  });
  if (::setenv("CommonProgramFiles", commonProgramFiles.c_str(), 1) != 0)
    throw std::runtime_error("cannot set CommonProgramFiles");
  if (!manager.InitialModule()) throw std::runtime_error("cannot load the device library");
  if (!manager.Subscribe()) throw std::runtime_error("cannot subscribe to device notifications");

  if (!FNotifications.RunUntil([this] { return FDevice != nullptr; }, patience))
    throw std::runtime_error("no device attached and connected in time");
}

TAttachedDevice::~TAttachedDevice() {
  if (FDevice != nullptr) FDevice->DisConnect();
}
