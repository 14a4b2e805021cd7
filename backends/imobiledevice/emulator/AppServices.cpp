/*
 * Serves the app list and the app containers of an emulated device as property-list messages over
 * a Channel. Both entry points receive a request, apply the device's configured delay, and read
 * the apps from the profile's folder afresh, so they keep no state between calls. The installation
 * proxy loops until receiving or sending fails. The container request is answered once, and its
 * returned path tells the caller whether there is anything to serve on that connection.
 */
#include "backends/imobiledevice/emulator/AppServices.h"

#include <memory>
#include <string>
#include <vector>

#include "backends/imobiledevice/emulator/PlistMessages.h"
#include "backends/simulator/DeviceFolder.h"

namespace emu {

namespace {

imd::PlistPtr StatusMessage(std::string_view status) {
  imd::PlistPtr message = imd::NewDict();
  imd::SetString(message.get(), "Status", status);
  return message;
}

bool SendError(Channel& channel, std::string_view error) {
  const imd::PlistPtr message = imd::NewDict();
  imd::SetString(message.get(), "Error", error);
  return SendPlist(channel, message.get());
}

// Returns a raw node that the caller must hand to a parent, as the list in ServeInstallationProxy
// does; nothing here frees it.
plist_t AppInfo(const backends::InstalledApp& app) {
  const plist_t info = plist_new_dict();
  imd::SetString(info, "CFBundleIdentifier", app.bundleId);
  if (app.displayName) imd::SetString(info, "CFBundleDisplayName", *app.displayName);
  if (app.name) imd::SetString(info, "CFBundleName", *app.name);
  plist_dict_set_item(info, "UIFileSharingEnabled", plist_new_bool(app.sharesFiles ? 1 : 0));
  imd::SetString(info, "ApplicationType", app.type);
  return info;
}

}  // namespace

void ServeInstallationProxy(Channel& channel, const EmulatedDevice& device) {
  // A client that browses does not sit on the connection.
  while (const imd::PlistPtr request = ReceivePlist(channel, true)) {
    device.DelayRequest();
    // An absent command compares unequal too, so it gets the same error, and the client may still
    // send another request.
    if (imd::StringAt(request.get(), "Command") != "Browse") {
      if (!SendError(channel, "UnknownCommand")) return;
      continue;
    }
    // A profile without a folder has no apps and answers with an empty list, not with an error.
    const std::vector<backends::InstalledApp> apps =
        device.Profile().folder.empty() ? std::vector<backends::InstalledApp>()
                                        : simulator::ReadApps(device.Profile().folder);
    const plist_t list = plist_new_array();
    for (const backends::InstalledApp& app : apps) plist_array_append_item(list, AppInfo(app));
    const imd::PlistPtr browsing = StatusMessage("BrowsingApplications");
    // The dictionary takes over the list and frees it together with itself.
    plist_dict_set_item(browsing.get(), "CurrentList", list);
    // The whole list goes out as one batch: with 3 apps the index is 0 and both amount and total
    // are 3.
    plist_dict_set_item(browsing.get(), "CurrentIndex", plist_new_uint(0));
    plist_dict_set_item(browsing.get(), "CurrentAmount", plist_new_uint(apps.size()));
    plist_dict_set_item(browsing.get(), "Total", plist_new_uint(apps.size()));
    if (!SendPlist(channel, browsing.get()) || !SendPlist(channel, StatusMessage("Complete").get()))
      return;
  }
}

std::filesystem::path VendContainer(Channel& channel, const EmulatedDevice& device) {
  const imd::PlistPtr request = ReceivePlist(channel, true);
  if (!request) return {};
  device.DelayRequest();
  const auto command = imd::StringAt(request.get(), "Command");
  if (command != "VendDocuments" && command != "VendContainer") {
    SendError(channel, "UnknownCommand");
    return {};
  }
  const std::filesystem::path& folder = device.Profile().folder;
  const std::string bundleId = imd::StringAt(request.get(), "Identifier").value_or("");
  const std::filesystem::path container =
      folder.empty() ? std::filesystem::path() : simulator::AppContainer(folder, bundleId);
  // Covers both a device without a folder and an id for which no container was found.
  if (container.empty()) {
    SendError(channel, "ApplicationLookupFailed");
    return {};
  }
  // A device vends an app's documents only where the app shares them; the
  // whole container goes to developer-signed apps, which the rack doesn't
  // mark, so it is vended for every app.
  if (command == "VendDocuments" && !simulator::AppSharesDocuments(folder, bundleId)) {
    SendError(channel, "InstallationLookupFailed");
    return {};
  }
  // If "Complete" can't be sent the path stays empty, so a caller doesn't go on to serve files to
  // a client that is gone.
  return SendPlist(channel, StatusMessage("Complete").get()) ? container : std::filesystem::path();
}

}  // namespace emu
