#include "backends/imobiledevice/library/HouseArrest.h"

#include <libimobiledevice/house_arrest.h>

#include "backends/imobiledevice/library/Owned.h"
#include "backends/imobiledevice/plist/Plist.h"

namespace imd {

namespace {
constexpr const char* kService = "com.apple.mobile.house_arrest";
}

VendResult HouseArrest::Vend(idevice_t device, lockdownd_client_t session, const std::string& appId,
                             std::shared_ptr<HouseArrest>& vended) {
  lockdownd_service_descriptor_t raw = nullptr;
  const lockdownd_error_t started = lockdownd_start_service(session, kService, &raw);
  const ServiceDescriptor descriptor(raw);
  if (started != LOCKDOWN_E_SUCCESS) return {VendResult::Outcome::kServiceRefused, started};
  house_arrest_client_t client = nullptr;
  house_arrest_error_t error = house_arrest_client_new(device, descriptor.get(), &client);
  if (error != HOUSE_ARREST_E_SUCCESS) return {VendResult::Outcome::kClientFailed, error};
  auto arrest = std::make_shared<HouseArrest>(client);
  error = house_arrest_send_command(client, "VendDocuments", appId.c_str());
  plist_t answer = nullptr;
  if (error == HOUSE_ARREST_E_SUCCESS) error = house_arrest_get_result(client, &answer);
  const PlistPtr result(answer);
  if (error != HOUSE_ARREST_E_SUCCESS) return {VendResult::Outcome::kClientFailed, error};
  if (const auto failure = StringAt(result.get(), "Error")) {
    // An unknown id is "ApplicationLookupFailed", or on recent systems
    // "InstallationLookupFailed", their answer for an app that shares no
    // documents too: the two can't be told apart, so both are "no such app".
    const bool unknownApp =
        *failure == "ApplicationLookupFailed" || *failure == "InstallationLookupFailed";
    return {unknownApp ? VendResult::Outcome::kAppNotFound : VendResult::Outcome::kRefused};
  }
  if (StringAt(result.get(), "Status") != "Complete") return {VendResult::Outcome::kRefused};
  vended = std::move(arrest);
  return {VendResult::Outcome::kVended};
}

HouseArrest::~HouseArrest() { house_arrest_client_free(client_); }

std::uint32_t HouseArrest::OpenAfc(ChangeCounter& changes, std::unique_ptr<AfcClient>& client) {
  const std::lock_guard lock(mutex_);
  afc_client_t raw = nullptr;
  const afc_error_t error = afc_client_new_from_house_arrest_client(client_, &raw);
  if (error == AFC_E_SUCCESS) client = std::make_unique<AfcClient>(raw, changes);
  return static_cast<std::uint32_t>(error);
}

}  // namespace imd
