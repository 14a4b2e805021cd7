// The answer of AMDeviceLookupApplications as both device libraries give it:
// a dictionary keyed by bundle id, each value a dictionary of the app's
// Info.plist keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backends/common/CoreFoundationLink.h"

namespace backends {

struct InstalledApp {
  std::string bundleId;
  std::optional<std::string> displayName;  // CFBundleDisplayName
  std::optional<std::string> name;         // CFBundleName
  bool sharesFiles = false;                // UIFileSharingEnabled
  std::string type = "User";               // ApplicationType
};

// Null when the CoreFoundation library beside this one can't be reached.
CoreFoundationLink::Owned AppsDictionary(const std::vector<InstalledApp>& apps);

}  // namespace backends
