#include "backends/common/AppsDictionary.h"

namespace backends {

CoreFoundationLink::Owned AppsDictionary(const std::vector<InstalledApp>& apps) {
  const CoreFoundationLink* cf = CoreFoundationLink::Beside();
  if (cf == nullptr) return CoreFoundationLink::Owned(nullptr, {nullptr});
  CoreFoundationLink::Owned all = cf->NewDictionary();
  for (const InstalledApp& app : apps) {
    const CoreFoundationLink::Owned info = cf->NewDictionary();
    cf->Set(info, "CFBundleIdentifier", CoreFoundationLink::Text(app.bundleId));
    if (app.displayName)
      cf->Set(info, "CFBundleDisplayName", CoreFoundationLink::Text(*app.displayName));
    if (app.name) cf->Set(info, "CFBundleName", CoreFoundationLink::Text(*app.name));
    cf->Set(info, "UIFileSharingEnabled", app.sharesFiles ? kTrueObject : kFalseObject);
    cf->Set(info, "ApplicationType", CoreFoundationLink::Text(app.type));
    cf->Set(all, app.bundleId, info.get());
  }
  return all;
}

}  // namespace backends
