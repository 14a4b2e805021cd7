// The services of apps' documents, over the apps of the device's rack folder
// (backends/simulator/DeviceFolder.h): the installation proxy, which lists
// them, and house arrest, which vends one app's container over AFC.
#pragma once

#include <filesystem>

#include "backends/imobiledevice/emulator/Channel.h"
#include "backends/imobiledevice/emulator/EmulatedDevice.h"

namespace emu {

// "Browse": the apps as one "BrowsingApplications" status with the list,
// then "Complete". Other commands get "Error".
void ServeInstallationProxy(Channel& channel, const EmulatedDevice& device);

// Answers house arrest's one request: "VendDocuments" of an app that shares
// its documents, or "VendContainer" of any app, with a container gets
// "Complete", and the container is returned, to be served over AFC on the
// same connection. "VendDocuments" of an app that doesn't share gets Error
// "InstallationLookupFailed", any other id "ApplicationLookupFailed", and an
// empty path.
std::filesystem::path VendContainer(Channel& channel, const EmulatedDevice& device);

}  // namespace emu
