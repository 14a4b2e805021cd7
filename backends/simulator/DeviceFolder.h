// One device folder of the rack: what it holds and how its files read.
//
//   identity.txt  lockdown values, "Key=value" lines (UTF-8)
//   flags.txt     paired, pairing_valid, afc2, fault_knobs (0 or 1), product_id (decimal),
//                 pair_answers (AMDevicePair's answers in turn: pending, accept, deny, locked)
//   faults.txt    fault knobs (FaultKnobs.h), optional
//   plugged       present while the device is attached
//   root/         the device's file system
//   apps/<bundle id>/app.txt     an installed app, "Key=value" lines: CFBundleDisplayName,
//                                CFBundleName, UIFileSharingEnabled (0 or 1)
//   apps/<bundle id>/container/  its container, what house arrest serves (Documents/ inside)
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backends/common/AppsDictionary.h"

namespace simulator {

inline constexpr std::string_view kIdentityFile = "identity.txt";
inline constexpr std::string_view kFlagsFile = "flags.txt";
inline constexpr std::string_view kFaultsFile = "faults.txt";
inline constexpr std::string_view kPluggedMarker = "plugged";
inline constexpr std::string_view kRootFolder = "root";
inline constexpr std::string_view kUdidKey = "UniqueDeviceID";
inline constexpr std::string_view kAppsFolder = "apps";
inline constexpr std::string_view kAppManifestFile = "app.txt";
inline constexpr std::string_view kAppContainerFolder = "container";

using KeyValues = std::map<std::string, std::string, std::less<>>;

struct DeviceFlags {
  bool paired = true;
  bool pairingValid = true;
  bool offersAfc2 = false;
  std::uint32_t productId = 0x12A8;
  // Off, the knob file is never looked at: that look-up costs a file system
  // call per AFC call, which benchmarks would otherwise measure.
  bool faultKnobs = true;
  // What the user does at each pairing request; the last answer stays.
  std::vector<std::string> pairAnswers{"accept"};
};

// "Key=value" lines; blank lines and lines starting with '#' are skipped, a
// value keeps everything after the first '='. A missing file reads empty.
KeyValues ReadKeyValueFile(const std::filesystem::path& file);

KeyValues ReadIdentity(const std::filesystem::path& folder);
DeviceFlags ReadFlags(const std::filesystem::path& folder);

// Whether `bundleId` may name a folder of apps/: letters, digits, '.', '-'
// and '_' only, not starting with '.', no "..". Anything else could lead out
// of apps/ or to a name the host reads differently.
bool IsValidBundleId(std::string_view bundleId);
// The apps of apps/ with a valid bundle id, by bundle id.
std::vector<backends::InstalledApp> ReadApps(const std::filesystem::path& folder);
// The container of an app of apps/; empty when the id is invalid or the app
// has no container folder.
std::filesystem::path AppContainer(const std::filesystem::path& folder, std::string_view bundleId);
// Whether the app's manifest lets house arrest vend its documents
// (UIFileSharingEnabled); false for an invalid id or no app.
[[nodiscard]] bool AppSharesDocuments(const std::filesystem::path& folder,
                                      std::string_view bundleId);

// The identity's UniqueDeviceID, or the folder's name when it has none.
std::string UdidOf(const std::filesystem::path& folder, const KeyValues& identity);

}  // namespace simulator
