// House arrest: the device's service that vends one app's container, after
// which its connection speaks AFC on that container. Kept apart from the
// record header, as AfcClient is, since libimobiledevice's header for it
// brings AFC's open-mode names along.
#pragma once

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <memory>
#include <mutex>
#include <string>

#include "backends/imobiledevice/library/AfcClient.h"
#include "backends/imobiledevice/library/ServiceConnection.h"

namespace imd {

struct VendResult {
  enum class Outcome {
    kVended,
    kServiceRefused,  // lockdown would not start the service: `error` is lockdown's
    kClientFailed,    // the house-arrest exchange failed: `error` is house arrest's
    kAppNotFound,     // the device answered "ApplicationLookupFailed" or
                      // "InstallationLookupFailed"
    kRefused,         // the device answered another error
  };
  Outcome outcome;
  int error = 0;
};

class HouseArrest {
 public:
  // Starts the service in `session` on `device` and asks for the documents
  // ("VendDocuments") of `appId`.
  static VendResult Vend(idevice_t device, lockdownd_client_t session, const std::string& appId,
                         std::shared_ptr<HouseArrest>& vended);

  explicit HouseArrest(std::unique_ptr<ServiceConnection> connection)
      : connection_(std::move(connection)) {}

  // The AFC client on the container, which takes the connection over; only
  // one, as the service then speaks AFC (status 7 for a second).
  [[nodiscard]] std::uint32_t OpenAfc(ChangeCounter& changes, std::unique_ptr<AfcClient>& client);

 private:
  std::mutex mutex_;
  std::unique_ptr<ServiceConnection> connection_;
};

}  // namespace imd
