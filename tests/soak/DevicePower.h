// Plugs and unplugs the soak's devices: rack folders for the simulator
// library, commands to the emulator for the libimobiledevice library.
#pragma once

#include <string>

#include "tests/soak/EmulatorProcess.h"
#include "tests/ui/TestRack.h"

class TDevicePower {
 public:
  virtual ~TDevicePower() = default;
  // `Device` is the device's folder name in the rack.
  virtual void Plug(const std::string& Device) = 0;
  virtual void Unplug(const std::string& Device) = 0;
};

class TRackPower final : public TDevicePower {
 public:
  explicit TRackPower(const TTestRack& Rack) : FRack(Rack) {}
  void Plug(const std::string& Device) override { FRack.Plug(Device); }
  void Unplug(const std::string& Device) override { FRack.Unplug(Device); }

 private:
  const TTestRack& FRack;
};

// TTestRack names a device's UDID "udid-<folder>".
class TEmulatorPower final : public TDevicePower {
 public:
  explicit TEmulatorPower(const TEmulatorProcess& Emulator) : FEmulator(Emulator) {}
  void Plug(const std::string& Device) override { FEmulator.Command("plug udid-" + Device); }
  void Unplug(const std::string& Device) override { FEmulator.Command("unplug udid-" + Device); }

 private:
  const TEmulatorProcess& FEmulator;
};
