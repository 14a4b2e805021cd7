// Entries 4 to 14 and AMDevicePair: notifications, the device connection, pairing, the
// lockdown session, services, values and the AFC connection.
#include <usbmuxd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "backends/common/EntryExport.h"
#include "backends/common/InternedStrings.h"
#include "backends/imobiledevice/library/BrokenPipeGuard.h"
#include "backends/imobiledevice/library/LibraryState.h"
#include "backends/imobiledevice/library/Status.h"
#include "backends/imobiledevice/plist/Plist.h"

namespace {

using namespace imd;
using backends::AsStringObject;
using backends::TextOf;

constexpr const char* kLabel = "afcdesk";

bool HasPairRecord(const std::string& udid) {
  char* record = nullptr;
  std::uint32_t size = 0;
  const int result = usbmuxd_read_pair_record(udid.c_str(), &record, &size);
  std::free(record);
  return result == 0;
}

// libimobiledevice's handshake pairs a device for which usbmuxd holds no
// pair record, which asks the user to trust this computer: a pairing check
// or a session start must not begin that for a device never paired, so they
// run only with a record. (A device that has forgotten this computer is
// asked again by libimobiledevice itself.)
lockdownd_error_t Handshake(const DeviceEntry& entry, LockdownClient& client) {
  lockdownd_client_t raw = nullptr;
  const lockdownd_error_t error =
      lockdownd_client_new_with_handshake(entry.connection.get(), &raw, kLabel);
  if (error == LOCKDOWN_E_SUCCESS) client.reset(raw);
  return error;
}

// Drops the device connection with everything opened over it. The entry's
// mutex is held.
void ReleaseConnection(DeviceEntry& entry) {
  const auto owned = [&entry](const auto& object) { return object.owner == &entry; };
  State().connections.RemoveIf(owned);
  State().services.RemoveIf(owned);
  entry.session.reset();
  entry.connection.reset();
  entry.connectedAttachment = 0;
}

// How many connections a listing's file information is asked over.
constexpr std::size_t kPrefetchConnections = 6;

// More connections to the service `name` on `device`, for a listing's
// prefetch; fewer, or none, when the device will not start them.
std::vector<std::unique_ptr<AfcClient>> OpenMoreClients(const SharedIdevice& device,
                                                        const std::string& name) {
  std::vector<std::unique_ptr<AfcClient>> clients;
  lockdownd_client_t raw = nullptr;
  if (lockdownd_client_new_with_handshake(device.get(), &raw, kLabel) != LOCKDOWN_E_SUCCESS)
    return clients;
  const LockdownClient lockdown(raw);
  while (clients.size() < kPrefetchConnections) {
    lockdownd_service_descriptor_t started = nullptr;
    const lockdownd_error_t error = lockdownd_start_service(raw, name.c_str(), &started);
    const ServiceDescriptor descriptor(started);
    std::unique_ptr<AfcClient> client;
    if (error != LOCKDOWN_E_SUCCESS ||
        AfcClient::Connect(device.get(), started, State().changes, client) != kSuccess)
      break;
    clients.push_back(std::move(client));
  }
  return clients;
}

CFStringRef ValueObject(plist_t value) {
  switch (value == nullptr ? PLIST_NONE : plist_get_node_type(value)) {
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(value, &length);
      return AsStringObject(State().values.Intern({text, length}));
    }
    case PLIST_UINT: {
      std::uint64_t number = 0;
      plist_get_uint_val(value, &number);
      return AsStringObject(State().values.Intern(std::to_string(number)));
    }
    default:
      return nullptr;
  }
}

}  // namespace

AMD_EXPORT afc_status AMD_CDECL AMDeviceNotificationSubscribe(
    am_device_notification_callback callback, uint32_t /*unused0*/, uint32_t /*unused1*/,
    uint32_t /*unused2*/, p_am_device_notification* notification) {
  return NotificationSubscriptions().Subscribe(callback, State().devices, notification);
}

AMD_EXPORT afc_status AMD_CDECL
AMDeviceNotificationUnsubscribe(p_am_device_notification notification) {
  return NotificationSubscriptions().Unsubscribe(notification);
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceConnect(p_am_device device) {
  const BrokenPipeGuard quiet;
  DeviceEntry* entry = State().devices.Find(device);
  if (entry == nullptr) return kFailed;
  const std::uint32_t attachment = entry->attachment.load();
  if (attachment == 0) return kFailed;
  const std::lock_guard lock(entry->mutex);
  if (entry->connection && entry->connectedAttachment == attachment) return kSuccess;
  ReleaseConnection(*entry);
  idevice_t raw = nullptr;
  if (idevice_new_with_options(&raw, entry->udid.c_str(), IDEVICE_LOOKUP_USBMUX) !=
      IDEVICE_E_SUCCESS)
    return kFailed;
  entry->connection = SharedIdevice(raw, IdeviceFree{});
  entry->connectedAttachment = attachment;
  return kSuccess;
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceDisconnect(p_am_device device) {
  const BrokenPipeGuard quiet;
  DeviceEntry* entry = State().devices.Find(device);
  if (entry == nullptr) return kUnknownDevice;
  const std::lock_guard lock(entry->mutex);
  ReleaseConnection(*entry);
  return kSuccess;
}

AMD_EXPORT int32_t AMD_CDECL AMDeviceIsPaired(p_am_device device) {
  const DeviceEntry* entry = State().devices.Find(device);
  return entry != nullptr && HasPairRecord(entry->udid) ? 1 : 0;
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceValidatePairing(p_am_device device) {
  const BrokenPipeGuard quiet;
  DeviceEntry* entry = State().devices.Find(device);
  if (entry == nullptr) return kUnknownDevice;
  const std::lock_guard lock(entry->mutex);
  if (!entry->connection) return kNotConnected;
  if (!HasPairRecord(entry->udid)) return kNotPaired;
  // A session starts only for a host the device trusts.
  LockdownClient probe;
  return LockdownStatus(Handshake(*entry, probe));
}

// Lockdown pairing: the device shows "Trust this computer?" and, once the
// user agrees, libimobiledevice leaves the pair record with usbmuxd.
AMD_EXPORT afc_status AMD_CDECL AMDevicePair(p_am_device device) {
  const BrokenPipeGuard quiet;
  DeviceEntry* entry = State().devices.Find(device);
  if (entry == nullptr) return kUnknownDevice;
  const std::lock_guard lock(entry->mutex);
  if (!entry->connection) return kNotConnected;
  lockdownd_client_t raw = nullptr;
  lockdownd_error_t error = lockdownd_client_new(entry->connection.get(), &raw, kLabel);
  if (error != LOCKDOWN_E_SUCCESS) return LockdownStatus(error);
  const LockdownClient client(raw);
  error = lockdownd_pair(client.get(), nullptr);
  switch (error) {
    case LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING:
      return AMD_STATUS_PAIRING_PENDING;
    case LOCKDOWN_E_USER_DENIED_PAIRING:
      return AMD_STATUS_PAIRING_DENIED;
    case LOCKDOWN_E_PASSWORD_PROTECTED:
      return AMD_STATUS_PASSCODE_LOCKED;
    default:
      return LockdownStatus(error);
  }
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceStartSession(p_am_device device) {
  const BrokenPipeGuard quiet;
  DeviceEntry* entry = State().devices.Find(device);
  if (entry == nullptr) return kFailed;
  const std::lock_guard lock(entry->mutex);
  if (!entry->connection || !HasPairRecord(entry->udid)) return kFailed;
  entry->session.reset();
  return Handshake(*entry, entry->session) == LOCKDOWN_E_SUCCESS ? kSuccess : kFailed;
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceStopSession(p_am_device device) {
  const BrokenPipeGuard quiet;
  DeviceEntry* entry = State().devices.Find(device);
  if (entry == nullptr) return kUnknownDevice;
  const std::lock_guard lock(entry->mutex);
  if (!entry->session) return kNoSession;
  return LockdownStatus(lockdownd_client_free(entry->session.release()));
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceStartService(p_am_device device, CFStringRef service_name,
                                                     p_afc_connection* handle,
                                                     uint32_t* /*unknown*/) {
  const BrokenPipeGuard quiet;
  DeviceEntry* entry = State().devices.Find(device);
  if (entry == nullptr) return kUnknownDevice;
  if (service_name == nullptr || handle == nullptr) return kBadArgument;
  const std::lock_guard lock(entry->mutex);
  if (!entry->connection) return kNotConnected;
  if (!entry->session) return kNoSession;
  const std::string name(TextOf(service_name));
  lockdownd_service_descriptor_t raw = nullptr;
  const lockdownd_error_t error = lockdownd_start_service(entry->session.get(), name.c_str(), &raw);
  ServiceDescriptor descriptor(raw);
  if (error != LOCKDOWN_E_SUCCESS) return LockdownStatus(error);
  *handle = State().services.Add<p_afc_connection>(std::make_shared<StartedService>(StartedService{
      entry, entry->connectedAttachment, entry->connection, std::move(descriptor), name, nullptr}));
  return kSuccess;
}

AMD_EXPORT CFStringRef AMD_CDECL AMDeviceCopyValue(p_am_device device, uint32_t /*unknow*/,
                                                   CFStringRef cfstring) {
  const BrokenPipeGuard quiet;
  DeviceEntry* entry = State().devices.Find(device);
  if (entry == nullptr || cfstring == nullptr) return nullptr;
  const std::lock_guard lock(entry->mutex);
  // Outside a session the device answers what it tells anyone.
  LockdownClient plain;
  lockdownd_client_t client = entry->session.get();
  if (client == nullptr) {
    if (!entry->connection ||
        lockdownd_client_new(entry->connection.get(), &client, kLabel) != LOCKDOWN_E_SUCCESS)
      return nullptr;
    plain.reset(client);
  }
  plist_t raw = nullptr;
  const std::string key(TextOf(cfstring));
  const lockdownd_error_t error = lockdownd_get_value(client, nullptr, key.c_str(), &raw);
  const PlistPtr value(raw);
  return error == LOCKDOWN_E_SUCCESS ? ValueObject(value.get()) : nullptr;
}

AMD_EXPORT afc_status AMD_CDECL AFCConnectionOpen(p_afc_connection conn, uint32_t /*io_timeout*/,
                                                  p_afc_connection* pconn) {
  const BrokenPipeGuard quiet;
  const std::shared_ptr<StartedService> service = State().services.Find(conn);
  if (!service || pconn == nullptr) return kAfcInvalidArgument;
  if (service->Departed()) return kAfcDeviceGone;
  std::unique_ptr<AfcClient> client;
  const afc_status status =
      service->houseArrest ? service->houseArrest->OpenAfc(State().changes, client)
                           : AfcClient::Connect(service->connection.get(),
                                                service->descriptor.get(), State().changes, client);
  if (status != kSuccess) return status;
  // An app's container is vended to one connection: listings there go
  // without helpers.
  auto prefetch = std::make_unique<ListingPrefetch>(
      State().changes, [device = service->connection, name = service->name,
                        alone = service->houseArrest != nullptr] {
        return alone ? std::vector<std::unique_ptr<AfcClient>>() : OpenMoreClients(device, name);
      });
  *pconn = State().connections.Add<p_afc_connection>(std::make_shared<AfcConnection>(
      AfcConnection{service->owner, service->attachment, service->connection, std::move(client),
                    std::move(prefetch)}));
  // The vended container's connection is the AFC connection's alone now, and
  // goes with its AFCConnectionClose rather than with the device connection.
  if (service->houseArrest) State().services.Remove(conn);
  return kSuccess;
}
