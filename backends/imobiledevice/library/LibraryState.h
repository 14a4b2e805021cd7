// Everything the device library keeps between calls.
#pragma once

#include "backends/common/HandleTable.h"
#include "backends/common/InternedStrings.h"
#include "backends/imobiledevice/library/AfcObjects.h"
#include "backends/imobiledevice/library/DeviceRegistry.h"
#include "backends/imobiledevice/library/Notifications.h"

namespace imd {

struct LibraryState {
  backends::HandleNumbers numbers;
  DeviceRegistry devices{[this](const DeviceEntry& gone) { EndListingPrefetches(gone); }};
  backends::InternedStrings values;
  backends::HandleTable<StartedService> services{numbers};
  backends::HandleTable<AfcConnection> connections{numbers};
  backends::HandleTable<DirectoryListing> directories{numbers};
  backends::HandleTable<KeyValueList> lists{numbers};
  ChangeCounter changes{0};

  // Ends the listing prefetches of the AFC connections over `gone`: their
  // threads and connections go at the departure, not at the application's
  // close, which may come much later or never.
  void EndListingPrefetches(const DeviceEntry& gone);
};

// Lives until the process ends: device connections and sessions are not
// ended while the library unloads, where ending a session would speak TLS
// after OpenSSL may already have been cleaned up.
LibraryState& State();

// Ended when the library unloads, so that libusbmuxd never calls into a
// library that is gone.
Subscriptions& NotificationSubscriptions();

}  // namespace imd
