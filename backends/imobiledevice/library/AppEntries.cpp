// AMDeviceLookupApplications and AMDeviceStartHouseArrestService: the apps
// through the installation proxy, an app's container through house arrest.
#include <libimobiledevice/installation_proxy.h>

#include <memory>
#include <string>
#include <vector>

#include "backends/common/AppsDictionary.h"
#include "backends/common/EntryExport.h"
#include "backends/common/InternedStrings.h"
#include "backends/imobiledevice/library/BrokenPipeGuard.h"
#include "backends/imobiledevice/library/LibraryState.h"
#include "backends/imobiledevice/library/Status.h"
#include "backends/imobiledevice/plist/Plist.h"

namespace {

using namespace imd;

constexpr const char* kInstallationProxy = "com.apple.mobile.installation_proxy";

// instproxy_client_t is a pointer already, so the alias below strips it for unique_ptr to hold the
// same handle.
struct InstproxyFree {
  void operator()(instproxy_client_t client) const { instproxy_client_free(client); }
};
using InstproxyClient = std::unique_ptr<std::remove_pointer_t<instproxy_client_t>, InstproxyFree>;

// Info.plist keeps it as a boolean; a few apps write "YES".
bool SharesFiles(plist_t app) {
  const plist_t flag = plist_dict_get_item(app, "UIFileSharingEnabled");
  if (flag != nullptr && plist_get_node_type(flag) == PLIST_BOOLEAN) {
    std::uint8_t value = 0;
    plist_get_bool_val(flag, &value);
    return value != 0;
  }
  // An absent text compares unequal to all three, so an app without the key does not share files.
  // The match is exact: "yes" counts as no.
  const auto text = StringAt(app, "UIFileSharingEnabled");
  return text == "YES" || text == "true" || text == "1";
}

std::vector<backends::InstalledApp> AppsOf(plist_t list) {
  std::vector<backends::InstalledApp> apps;
  if (list == nullptr || plist_get_node_type(list) != PLIST_ARRAY) return apps;
  for (std::uint32_t i = 0; i < plist_array_get_size(list); ++i) {
    const plist_t item = plist_array_get_item(list, i);
    // A malformed item is passed over rather than failing the whole list. Likewise an app without
    // a bundle identifier is dropped, while one lacking only its names is kept.
    if (plist_get_node_type(item) != PLIST_DICT) continue;
    backends::InstalledApp app;
    const auto bundleId = StringAt(item, "CFBundleIdentifier");
    if (!bundleId || bundleId->empty()) continue;
    app.bundleId = *bundleId;
    app.displayName = StringAt(item, "CFBundleDisplayName");
    app.name = StringAt(item, "CFBundleName");
    app.sharesFiles = SharesFiles(item);
    // The browse asks for user apps only, so "User" fits an item that leaves its type out.
    app.type = StringAt(item, "ApplicationType").value_or("User");
    apps.push_back(std::move(app));
  }
  return apps;
}

// The user's apps with the keys the caller reads. The entry's mutex is held.
afc_status BrowseUserApps(DeviceEntry& entry, std::vector<backends::InstalledApp>& apps) {
  lockdownd_service_descriptor_t raw = nullptr;
  const lockdownd_error_t started =
      lockdownd_start_service(entry.session.get(), kInstallationProxy, &raw);
  // Owned before the error check, so each return below frees it.
  const ServiceDescriptor descriptor(raw);
  if (started != LOCKDOWN_E_SUCCESS) return LockdownStatus(started);
  instproxy_client_t client = nullptr;
  instproxy_error_t error = instproxy_client_new(entry.connection.get(), descriptor.get(), &client);
  if (error != INSTPROXY_E_SUCCESS) return InstallationProxyStatus(error);
  const InstproxyClient proxy(client);
  // Both option calls take a variable number of arguments and find the end by the closing nullptr.
  // Any further key AppsOf is to read must also be added to the return attributes.
  const PlistPtr options(instproxy_client_options_new());
  instproxy_client_options_add(options.get(), "ApplicationType", "User", nullptr);
  instproxy_client_options_set_return_attributes(
      options.get(), "CFBundleIdentifier", "CFBundleDisplayName", "CFBundleName",
      "UIFileSharingEnabled", "ApplicationType", nullptr);
  plist_t list = nullptr;
  error = instproxy_browse(proxy.get(), options.get(), &list);
  // Takes over the list before the error is looked at, and keeps it alive while AppsOf walks the
  // items, which the array still owns.
  const PlistPtr answer(list);
  if (error != INSTPROXY_E_SUCCESS) return InstallationProxyStatus(error);
  apps = AppsOf(answer.get());
  return kSuccess;
}

// The meaning of result.error depends on the outcome: a lockdown code when the service was
// refused, a house arrest code when the client failed. The other outcomes leave it unread.
afc_status VendStatus(const VendResult& result) {
  switch (result.outcome) {
    case VendResult::Outcome::kVended:
      return kSuccess;
    case VendResult::Outcome::kServiceRefused:
      return LockdownStatus(static_cast<lockdownd_error_t>(result.error));
    case VendResult::Outcome::kClientFailed:
      return HouseArrestStatus(result.error);
    case VendResult::Outcome::kAppNotFound:
      return AMD_STATUS_APP_NOT_FOUND;
    // Leaves the switch for the shared refusal status at the end.
    case VendResult::Outcome::kRefused:
      break;
  }
  return kHouseArrestRefused;
}

// The status that keeps a service from starting on `entry` now. The entry's
// mutex is held.
afc_status SessionRefusal(const DeviceEntry& entry) {
  // The connection is tested first, since ReleaseConnection drops both and the caller should then
  // hear kNotConnected, not kNoSession.
  if (!entry.connection) return kNotConnected;
  return entry.session ? kSuccess : kNoSession;
}

}  // namespace

AMD_EXPORT afc_status AMD_CDECL AMDeviceLookupApplications(p_am_device device,
                                                           CFDictionaryRef /*options*/,
                                                           CFDictionaryRef* result) {
  // Declared first so that it is destroyed last: the clients used below are freed, which may still
  // write to the device, while SIGPIPE is held back.
  const BrokenPipeGuard quiet;
  DeviceEntry* entry = State().devices.Find(device);
  if (entry == nullptr) return kUnknownDevice;
  if (result == nullptr) return kBadArgument;
  std::vector<backends::InstalledApp> apps;
  {
    // The session is checked and used under one lock, so AMDeviceDisconnect cannot drop it in
    // between. The block ends before the dictionary is built, which needs only the local `apps`,
    // so other calls on this device need not wait for that.
    const std::lock_guard lock(entry->mutex);
    if (const afc_status refusal = SessionRefusal(*entry); refusal != kSuccess) return refusal;
    if (const afc_status status = BrowseUserApps(*entry, apps); status != kSuccess) return status;
  }
  backends::CoreFoundationLink::Owned answer = backends::AppsDictionary(apps);
  // `*result` is written on success alone; release() then hands the dictionary to the caller.
  if (!answer) return AMD_STATUS_NO_CORE_FOUNDATION;
  *result = static_cast<CFDictionaryRef>(answer.release());
  return kSuccess;
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceStartHouseArrestService(p_am_device device,
                                                                CFStringRef identifier,
                                                                CFDictionaryRef /*options*/,
                                                                p_afc_connection* handle,
                                                                unsigned int* /*what*/) {
  const BrokenPipeGuard quiet;
  DeviceEntry* entry = State().devices.Find(device);
  if (entry == nullptr) return kUnknownDevice;
  if (identifier == nullptr || handle == nullptr) return kBadArgument;
  // Held until the service is added: ReleaseConnection removes a device's services under this same
  // mutex, so a disconnect comes either before the vending or after the handle is registered, and
  // cannot miss it.
  const std::lock_guard lock(entry->mutex);
  if (const afc_status refusal = SessionRefusal(*entry); refusal != kSuccess) return refusal;
  const std::string appId(backends::TextOf(identifier));
  std::shared_ptr<HouseArrest> arrest;
  const VendResult vended =
      HouseArrest::Vend(entry->connection.get(), entry->session.get(), appId, arrest);
  // On success the handle gets a null descriptor and a set houseArrest, which is how
  // AFCConnectionOpen knows to open AFC through the vended container. It records
  // connectedAttachment, not the current attachment: if the connection was made on attachment 3
  // and the device is now on 4, Departed() is true and the open answers kAfcDeviceGone.
  if (vended.outcome != VendResult::Outcome::kVended) return VendStatus(vended);
  *handle = State().services.Add<p_afc_connection>(std::make_shared<StartedService>(StartedService{
      entry, entry->connectedAttachment, entry->connection, nullptr, appId, std::move(arrest)}));
  return kSuccess;
}
