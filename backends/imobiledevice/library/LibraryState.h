// Everything the device library keeps between calls.
#pragma once

#include "backends/common/InternedStrings.h"
#include "backends/imobiledevice/library/AfcObjects.h"
#include "backends/imobiledevice/library/DeviceRegistry.h"
#include "backends/imobiledevice/library/HandleTable.h"
#include "backends/imobiledevice/library/Notifications.h"

namespace imd {

struct LibraryState {
  HandleNumbers numbers;
  DeviceRegistry devices;
  backends::InternedStrings values;
  HandleTable<StartedService> services{numbers};
  HandleTable<AfcConnection> connections{numbers};
  HandleTable<DirectoryListing> directories{numbers};
  HandleTable<KeyValueList> lists{numbers};
};

// Lives until the process ends: device connections and sessions are not
// ended while the library unloads, where ending a session would speak TLS
// after OpenSSL may already have been cleaned up.
LibraryState& State();

// Ended when the library unloads, so that libusbmuxd never calls into a
// library that is gone.
Subscriptions& NotificationSubscriptions();

}  // namespace imd
