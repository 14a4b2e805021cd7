/*
 * Turns simulator device folders into emulated devices. RackDeviceFolders finds the folders,
 * ReadRackDevice reads one into a RackDevice without touching the emulator, and AddRackDevice then
 * registers it and applies its pairing and plug state.
 */
#include "backends/imobiledevice/emulator/RackDevice.h"

#include <algorithm>

#include "backends/imobiledevice/emulator/Emulator.h"
#include "backends/simulator/DeviceFolder.h"

namespace emu {

RackDevice ReadRackDevice(const std::filesystem::path& folder) {
  const simulator::KeyValues identity = simulator::ReadIdentity(folder);
  const simulator::DeviceFlags flags = simulator::ReadFlags(folder);
  RackDevice device;
  device.profile.udid = simulator::UdidOf(folder, identity);
  device.profile.productId = flags.productId;
  device.profile.jailbroken = flags.offersAfc2;
  device.profile.root = folder / simulator::kRootFolder;
  device.profile.folder = folder;
  if (flags.faultKnobs) device.profile.faults = folder / simulator::kFaultsFile;
  device.profile.values = identity;
  // Overwrites whatever identifier the identity file gave, so that the value clients ask for
  // agrees with profile.udid.
  device.profile.values.insert_or_assign(std::string(simulator::kUdidKey), device.profile.udid);
  device.paired = flags.paired;
  device.pairingValid = flags.pairingValid;
  device.plugged = std::filesystem::exists(folder / simulator::kPluggedMarker);
  return device;
}

std::vector<std::filesystem::path> RackDeviceFolders(const std::filesystem::path& rack) {
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : std::filesystem::directory_iterator(rack))
    if (std::filesystem::exists(entry.path() / simulator::kIdentityFile))
      folders.push_back(entry.path());
  // Directory iteration has no set order; sorting gives the same order on each run.
  std::ranges::sort(folders);
  return folders;
}

void AddRackDevice(Emulator& emulator, const RackDevice& device) {
  EmulatedDevice& added = emulator.AddDevice(device.profile);
  if (device.paired) emulator.Pair(device.profile.udid);
  // Must follow Pair: with paired true and pairingValid false, the pair record stays but the
  // device trusts no host. Plugging comes last, so the pairing state is settled by then.
  if (!device.pairingValid) added.ForgetAllHosts();
  if (device.plugged) emulator.Plug(device.profile.udid);
}

}  // namespace emu
