#include "backends/imobiledevice/library/LibraryState.h"

namespace imd {

void LibraryState::EndListingPrefetches(const DeviceEntry& gone) {
  const auto over = [&gone](const AfcConnection& connection) { return connection.owner == &gone; };
  for (const auto& connection : connections.Select(over)) connection->prefetch->End();
}

LibraryState& State() {
  static LibraryState* const state = new LibraryState;
  return *state;
}

Subscriptions& NotificationSubscriptions() {
  static Subscriptions subscriptions(State().numbers);
  return subscriptions;
}

}  // namespace imd
