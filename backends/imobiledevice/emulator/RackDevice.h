// A device folder of the simulator's rack (identity.txt, flags.txt,
// faults.txt, plugged, root/) served by the emulator instead, so that the
// same demo devices reach the application over libimobiledevice.
#pragma once

#include <filesystem>
#include <vector>

#include "backends/imobiledevice/emulator/EmulatedDevice.h"

namespace emu {

struct RackDevice {
  DeviceProfile profile;
  bool paired = true;        // this computer's pair record is at usbmuxd
  bool pairingValid = true;  // and the device still trusts it
  bool plugged = true;
};

RackDevice ReadRackDevice(const std::filesystem::path& folder);

// Every device folder of `rack` (those holding an identity file), by name.
std::vector<std::filesystem::path> RackDeviceFolders(const std::filesystem::path& rack);

class Emulator;

// Adds the device to `emulator` with its pairing state, plugged when its
// folder says so.
void AddRackDevice(Emulator& emulator, const RackDevice& device);

}  // namespace emu
