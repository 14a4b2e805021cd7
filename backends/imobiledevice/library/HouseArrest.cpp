#include "backends/imobiledevice/library/HouseArrest.h"

#include <arpa/inet.h>
#include <libimobiledevice/house_arrest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "backends/imobiledevice/library/Owned.h"
#include "backends/imobiledevice/plist/Plist.h"

namespace imd {

namespace {

constexpr const char* kService = "com.apple.mobile.house_arrest";
// The most a house-arrest answer may hold; one is a few hundred bytes.
constexpr std::uint32_t kMaxMessage = 1u << 20;

// A property list as the service takes one: its length (32-bit big-endian),
// then the list as XML.
bool SendMessage(ServiceConnection& connection, plist_t message) {
  const std::string xml = ToXml(message);
  const std::uint32_t length = htonl(static_cast<std::uint32_t>(xml.size()));
  std::string framed(reinterpret_cast<const char*>(&length), sizeof length);
  framed += xml;
  return connection.Send(framed);
}

house_arrest_error_t ReceiveMessage(ServiceConnection& connection, PlistPtr& message) {
  std::uint32_t length = 0;
  if (!connection.Receive(std::span(reinterpret_cast<char*>(&length), sizeof length)))
    return HOUSE_ARREST_E_CONN_FAILED;
  length = ntohl(length);
  if (length == 0 || length > kMaxMessage) return HOUSE_ARREST_E_PLIST_ERROR;
  std::string bytes(length, '\0');
  if (!connection.Receive(bytes)) return HOUSE_ARREST_E_CONN_FAILED;
  message = FromMemory(bytes);
  return message ? HOUSE_ARREST_E_SUCCESS : HOUSE_ARREST_E_PLIST_ERROR;
}

}  // namespace

VendResult HouseArrest::Vend(idevice_t device, lockdownd_client_t session, const std::string& appId,
                             std::shared_ptr<HouseArrest>& vended) {
  lockdownd_service_descriptor_t raw = nullptr;
  const lockdownd_error_t started = lockdownd_start_service(session, kService, &raw);
  const ServiceDescriptor descriptor(raw);
  if (started != LOCKDOWN_E_SUCCESS) return {VendResult::Outcome::kServiceRefused, started};
  auto connection = ServiceConnection::Connect(device, descriptor.get());
  if (!connection) return {VendResult::Outcome::kClientFailed, HOUSE_ARREST_E_CONN_FAILED};
  const PlistPtr request = NewDict();
  SetString(request.get(), "Command", "VendDocuments");
  SetString(request.get(), "Identifier", appId);
  if (!SendMessage(*connection, request.get()))
    return {VendResult::Outcome::kClientFailed, HOUSE_ARREST_E_CONN_FAILED};
  PlistPtr result;
  if (const house_arrest_error_t error = ReceiveMessage(*connection, result);
      error != HOUSE_ARREST_E_SUCCESS)
    return {VendResult::Outcome::kClientFailed, error};
  if (const auto failure = StringAt(result.get(), "Error")) {
    // An unknown id is "ApplicationLookupFailed", or on recent systems
    // "InstallationLookupFailed", their answer for an app that shares no
    // documents too: the two can't be told apart, so both are "no such app".
    const bool unknownApp =
        *failure == "ApplicationLookupFailed" || *failure == "InstallationLookupFailed";
    return {unknownApp ? VendResult::Outcome::kAppNotFound : VendResult::Outcome::kRefused};
  }
  if (StringAt(result.get(), "Status") != "Complete") return {VendResult::Outcome::kRefused};
  vended = std::make_shared<HouseArrest>(std::move(connection));
  return {VendResult::Outcome::kVended};
}

std::uint32_t HouseArrest::OpenAfc(ChangeCounter& changes, std::unique_ptr<AfcClient>& client) {
  const std::lock_guard lock(mutex_);
  if (!connection_) return AFC_E_INVALID_ARG;
  client = std::make_unique<AfcClient>(std::move(connection_), changes);
  return AFC_E_SUCCESS;
}

}  // namespace imd
