// What the service and AFC handles given to the application stand for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backends/imobiledevice/library/AfcClient.h"
#include "backends/imobiledevice/library/DeviceRegistry.h"
#include "backends/imobiledevice/library/HouseArrest.h"
#include "backends/imobiledevice/library/ListingPrefetch.h"
#include "backends/imobiledevice/library/Owned.h"

namespace imd {

// A service the lockdown session started (AMDeviceStartService), or an app's
// container that house arrest vended (AMDeviceStartHouseArrestService).
struct StartedService {
  const DeviceEntry* owner;
  std::uint32_t attachment;  // the owner's attachment `connection` was made on
  SharedIdevice connection;
  ServiceDescriptor descriptor;  // null for house arrest
  std::string name;              // "com.apple.afc", ...
  std::shared_ptr<HouseArrest> houseArrest;

  // The device has left since the service started: usbmuxd said so.
  [[nodiscard]] bool Departed() const { return owner->attachment.load() != attachment; }
};

// An AFC connection (AFCConnectionOpen). `connection` is declared first so
// that it outlives the clients made over it, `prefetch` last so that its
// queries end first.
struct AfcConnection {
  const DeviceEntry* owner;
  std::uint32_t attachment;
  SharedIdevice connection;
  std::unique_ptr<AfcClient> client;
  std::unique_ptr<ListingPrefetch> prefetch;

  // Even a connection the device cut stays open until closed; from its
  // device's departure on, it answers every call with kAfcDeviceGone.
  [[nodiscard]] bool Departed() const { return owner->attachment.load() != attachment; }
};

// An open folder: its names, read one by one. A name handed out stays valid
// until the folder is closed.
struct DirectoryListing {
  std::vector<std::string> names;
  std::size_t next = 0;
};

// An open information list: its pairs, read one by one, valid until closed.
struct KeyValueList {
  AfcPairs pairs;
  std::size_t next = 0;
};

}  // namespace imd
