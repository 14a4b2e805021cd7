#include "backends/imobiledevice/library/LibraryState.h"

namespace imd {

LibraryState& State() {
  static LibraryState* const state = new LibraryState;
  return *state;
}

Subscriptions& NotificationSubscriptions() {
  static Subscriptions subscriptions(State().numbers);
  return subscriptions;
}

}  // namespace imd
