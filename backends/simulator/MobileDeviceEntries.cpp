// iTunesMobileDevice: the 30 entries and the optional ones, each a thin call
// into the simulator.
#include <memory>
#include <span>

#include "backends/common/AppsDictionary.h"
#include "backends/common/EntryExport.h"
#include "backends/simulator/Simulator.h"
#include "backends/simulator/SimulatorHandles.h"

using backends::TextOf;
using folderfs::FolderFileSystem;
using simulator::SimulatedDevice;
using simulator::Simulator;
namespace afc = folderfs::afc_status;

namespace {

// Maps the caller's record pointer to the simulator's own object; the device entries below check
// the result for null before using it.
SimulatedDevice* DeviceOf(p_am_device device) { return Simulator::Instance().DeviceOf(device); }

// Held while a call uses it: a close or a departure on another thread
// releases it only once the call is done.
std::shared_ptr<afc_connection> ConnectionOf(p_afc_connection conn) {
  return Simulator::Instance().Connections().Find(conn);
}

// Runs `operation` on a live AFC connection. A closed or departed one is no
// longer found; a service has no file system.
template <typename Operation>
afc_status WithAfcConnection(p_afc_connection conn, Operation&& operation) {
  if (conn == nullptr) return afc::kInvalidArg;
  const std::shared_ptr<afc_connection> connection = ConnectionOf(conn);
  // A service made by AMDeviceStartService or AMDeviceStartHouseArrestService has a null
  // fileSystem until AFCConnectionOpen trades it for an AFC connection, so a file call on the
  // service handle gets kServiceNotConnected here. A null handle is told apart above as
  // kInvalidArg.
  if (!connection || !connection->fileSystem) return afc::kServiceNotConnected;
  return operation(*connection);
}

// The reference given to `operation` is good only while it runs, because the shared_ptr behind it
// is a local of WithAfcConnection.
template <typename Operation>
afc_status WithFileSystem(p_afc_connection conn, Operation&& operation) {
  return WithAfcConnection(
      conn, [&](afc_connection& connection) { return operation(*connection.fileSystem); });
}

// Hands a list to the caller, who gives it back through its close entry.
template <typename Handle, typename Content>
Handle* HandOut(backends::HandleTable<Handle>& table, Content content) {
  // The 0 starts the read cursor at the first element. The table holds the shared_ptr and the
  // caller gets only the handle, so the content is a snapshot that stays until the matching close
  // entry removes it.
  return table.template Add<Handle*>(std::make_shared<Handle>(Handle{std::move(content), 0}));
}

}  // namespace

AMD_EXPORT afc_status AMD_CDECL
AMDeviceNotificationSubscribe(am_device_notification_callback callback, uint32_t, uint32_t,
                              uint32_t, p_am_device_notification* notification) {
  return Simulator::Instance().Subscribe(callback, notification);
}

AMD_EXPORT afc_status AMD_CDECL
AMDeviceNotificationUnsubscribe(p_am_device_notification notification) {
  return Simulator::Instance().Unsubscribe(notification);
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceConnect(p_am_device device) {
  SimulatedDevice* simulated = DeviceOf(device);
  return simulated ? simulated->Connect() : afc::kInvalidArg;
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceDisconnect(p_am_device device) {
  SimulatedDevice* simulated = DeviceOf(device);
  return simulated ? simulated->Disconnect() : afc::kInvalidArg;
}

AMD_EXPORT int32_t AMD_CDECL AMDeviceIsPaired(p_am_device device) {
  SimulatedDevice* simulated = DeviceOf(device);
  // This entry returns a number and not a status, so an unknown record reads as 0, not paired.
  return simulated ? simulated->IsPaired() : 0;
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceValidatePairing(p_am_device device) {
  SimulatedDevice* simulated = DeviceOf(device);
  return simulated ? simulated->ValidatePairing() : afc::kInvalidArg;
}

AMD_EXPORT afc_status AMD_CDECL AMDevicePair(p_am_device device) {
  SimulatedDevice* simulated = DeviceOf(device);
  return simulated ? simulated->Pair() : afc::kInvalidArg;
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceStartSession(p_am_device device) {
  SimulatedDevice* simulated = DeviceOf(device);
  return simulated ? simulated->StartSession() : afc::kInvalidArg;
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceStopSession(p_am_device device) {
  SimulatedDevice* simulated = DeviceOf(device);
  return simulated ? simulated->StopSession() : afc::kInvalidArg;
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceStartService(p_am_device device, CFStringRef service_name,
                                                     p_afc_connection* handle, uint32_t*) {
  SimulatedDevice* simulated = DeviceOf(device);
  if (simulated == nullptr || service_name == nullptr || handle == nullptr) {
    return afc::kInvalidArg;
  }
  // The handle is filled only on success; a refusal leaves the caller's value as it was. What it
  // gets is a service, which must go through AFCConnectionOpen before the file calls accept it.
  return simulated->StartService(TextOf(service_name), *handle);
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceLookupApplications(p_am_device device,
                                                           CFDictionaryRef /*options*/,
                                                           CFDictionaryRef* result) {
  SimulatedDevice* simulated = DeviceOf(device);
  if (simulated == nullptr || result == nullptr) return afc::kInvalidArg;
  std::vector<backends::InstalledApp> apps;
  if (const afc_status status = simulated->LookupApplications(apps); status != afc::kSuccess)
    return status;
  // Built after LookupApplications has released the device's lock. `answer` owns the dictionary
  // until release() passes it to the caller, so *result is written only when there is a dictionary
  // to hand over.
  backends::CoreFoundationLink::Owned answer = backends::AppsDictionary(apps);
  if (!answer) return AMD_STATUS_NO_CORE_FOUNDATION;
  *result = static_cast<CFDictionaryRef>(answer.release());
  return afc::kSuccess;
}

AMD_EXPORT afc_status AMD_CDECL AMDeviceStartHouseArrestService(p_am_device device,
                                                                CFStringRef identifier,
                                                                CFDictionaryRef /*options*/,
                                                                p_afc_connection* handle,
                                                                unsigned int* /*what*/) {
  SimulatedDevice* simulated = DeviceOf(device);
  if (simulated == nullptr || identifier == nullptr || handle == nullptr) {
    return afc::kInvalidArg;
  }
  return simulated->StartHouseArrest(TextOf(identifier), *handle);
}

AMD_EXPORT CFStringRef AMD_CDECL AMDeviceCopyValue(p_am_device device, uint32_t,
                                                   CFStringRef cfstring) {
  SimulatedDevice* simulated = DeviceOf(device);
  if (simulated == nullptr || cfstring == nullptr) return nullptr;
  const auto value = simulated->CopyValue(TextOf(cfstring));
  // A key without a value, a device that is not connected and a fault knob all end here as null,
  // since the return type has no room for a status.
  if (!value) return nullptr;
  // `value` dies on return, so its text goes through the simulator's Values first and the string
  // object is made from what Intern hands back.
  return backends::AsStringObject(Simulator::Instance().Values().Intern(*value));
}

AMD_EXPORT afc_status AMD_CDECL AFCConnectionOpen(p_afc_connection conn, uint32_t,
                                                  p_afc_connection* pconn) {
  if (conn == nullptr || pconn == nullptr) return afc::kInvalidArg;
  const std::shared_ptr<afc_connection> service = ConnectionOf(conn);
  if (!service) return afc::kServiceNotConnected;
  // The handle is passed on rather than `service`, because the lookup above ran without the
  // device's lock: OpenAfcConnection looks again under the lock and notices a service that was
  // spent in between.
  return service->device.OpenAfcConnection(conn, *pconn);
}

AMD_EXPORT afc_status AMD_CDECL AFCConnectionClose(p_afc_connection conn) {
  if (conn == nullptr) return afc::kInvalidArg;
  const std::shared_ptr<afc_connection> connection = ConnectionOf(conn);
  if (!connection) return afc::kServiceNotConnected;
  // `connection` outlives this call, so even when the table drops its entry the file system is
  // torn down after the device's lock is released.
  return connection->device.CloseAfcConnection(conn);
}

AMD_EXPORT afc_status AMD_CDECL AFCDirectoryOpen(p_afc_connection conn, const char* path,
                                                 p_afc_directory* dir) {
  if (path == nullptr || dir == nullptr) return afc::kInvalidArg;
  return WithFileSystem(conn, [&](FolderFileSystem& fileSystem) {
    std::vector<std::string> names;
    // All names are read now and AFCDirectoryRead only walks them, so entries added or removed
    // later do not show in an open listing. *dir is set only on success, so a failure leaves
    // nothing to close.
    const afc_status status = fileSystem.ReadDirectory(path, names);
    if (status == afc::kSuccess)
      *dir = HandOut(Simulator::Instance().Directories(), std::move(names));
    return status;
  });
}

AMD_EXPORT afc_status AMD_CDECL AFCDirectoryRead(p_afc_connection conn, p_afc_directory dir,
                                                 char** dirent) {
  if (dirent == nullptr) return afc::kInvalidArg;
  const std::shared_ptr<afc_directory> listing = Simulator::Instance().Directories().Find(dir);
  if (!listing) return afc::kInvalidArg;
  // The connection must still be live although the names come from the listing. With two names,
  // the first call gives names[0] and moves next to 1, the second gives names[1] and moves it to
  // 2, and the third gives null with kSuccess, which marks the end. The pointer leads into the
  // listing's own string, so it must not be used after AFCDirectoryClose.
  return WithAfcConnection(conn, [&](afc_connection& connection) {
    // No file system method runs here that could consult the fault knobs, so the entry asks the
    // device itself. A fault leaves the cursor where it was, and no name is skipped.
    if (const auto fault = connection.device.FaultFor("AFCDirectoryRead")) return *fault;
    *dirent =
        listing->next < listing->names.size() ? listing->names[listing->next++].data() : nullptr;
    return afc::kSuccess;
  });
}

AMD_EXPORT afc_status AMD_CDECL AFCDirectoryClose(p_afc_connection, p_afc_directory dir) {
  // The connection is ignored, so a listing can still be given back after its connection was
  // closed or its device left. Ending an attachment removes connections, not listings.
  return Simulator::Instance().Directories().Remove(dir) ? afc::kSuccess : afc::kInvalidArg;
}

AMD_EXPORT afc_status AMD_CDECL AFCDirectoryCreate(p_afc_connection conn, const char* path) {
  if (path == nullptr) return afc::kInvalidArg;
  return WithFileSystem(
      conn, [&](FolderFileSystem& fileSystem) { return fileSystem.MakeDirectory(path); });
}

AMD_EXPORT afc_status AMD_CDECL AFCDeviceInfoOpen(p_afc_connection conn, p_afc_dictionary* dict) {
  if (dict == nullptr) return afc::kInvalidArg;
  return WithFileSystem(conn, [&](FolderFileSystem& fileSystem) {
    folderfs::KeyValueList pairs;
    const afc_status status = fileSystem.GetDeviceInfo(pairs);
    if (status == afc::kSuccess) *dict = HandOut(Simulator::Instance().Lists(), std::move(pairs));
    return status;
  });
}

AMD_EXPORT afc_status AMD_CDECL AFCFileInfoOpen(p_afc_connection conn, const char* path,
                                                p_afc_dictionary* dict) {
  if (path == nullptr || dict == nullptr) return afc::kInvalidArg;
  return WithFileSystem(conn, [&](FolderFileSystem& fileSystem) {
    folderfs::KeyValueList pairs;
    const afc_status status = fileSystem.GetFileInfo(path, pairs);
    // The attributes are those of this moment; a later change to the file shows only in a newly
    // opened list.
    if (status == afc::kSuccess) *dict = HandOut(Simulator::Instance().Lists(), std::move(pairs));
    return status;
  });
}

AMD_EXPORT afc_status AMD_CDECL AFCKeyValueRead(p_afc_dictionary dict, char** key, char** val) {
  if (key == nullptr || val == nullptr) return afc::kInvalidArg;
  const std::shared_ptr<afc_dictionary> list = Simulator::Instance().Lists().Find(dict);
  if (!list) return afc::kInvalidArg;
  // The end is told by two nulls with kSuccess, not by an error, and the cursor stays put. A list
  // of one pair gives text on the first read and nulls from the second on.
  if (list->next == list->pairs.size()) {
    *key = nullptr;
    *val = nullptr;
    return afc::kSuccess;
  }
  // Must bind by reference: the pointers handed out lead into the list's own strings and last
  // until AFCKeyValueClose, while those of a copy would dangle on return.
  auto& [name, value] = list->pairs[list->next++];
  *key = name.data();
  *val = value.data();
  return afc::kSuccess;
}

AMD_EXPORT afc_status AMD_CDECL AFCKeyValueClose(p_afc_dictionary dict) {
  return Simulator::Instance().Lists().Remove(dict) ? afc::kSuccess : afc::kInvalidArg;
}

AMD_EXPORT afc_status AMD_CDECL AFCRemovePath(p_afc_connection conn, const char* path) {
  if (path == nullptr) return afc::kInvalidArg;
  return WithFileSystem(conn,
                        [&](FolderFileSystem& fileSystem) { return fileSystem.RemovePath(path); });
}

AMD_EXPORT afc_status AMD_CDECL AFCRenamePath(p_afc_connection conn, const char* old_path,
                                              const char* new_path) {
  if (old_path == nullptr || new_path == nullptr) return afc::kInvalidArg;
  return WithFileSystem(conn, [&](FolderFileSystem& fileSystem) {
    return fileSystem.RenamePath(old_path, new_path);
  });
}

AMD_EXPORT afc_status AMD_CDECL AFCFileRefOpen(p_afc_connection conn, const char* path,
                                               uint32_t mode, uint32_t, afc_file_ref* handle) {
  if (path == nullptr || handle == nullptr) return afc::kInvalidArg;
  // The file handle is issued by this connection's file system, not by one of the simulator's
  // tables, so later calls on it must pass the same connection. `mode` is handed on unchecked.
  return WithFileSystem(
      conn, [&](FolderFileSystem& fileSystem) { return fileSystem.OpenFile(path, mode, *handle); });
}

AMD_EXPORT afc_status AMD_CDECL AFCFileRefClose(p_afc_connection conn, afc_file_ref handle) {
  return WithFileSystem(conn,
                        [&](FolderFileSystem& fileSystem) { return fileSystem.CloseFile(handle); });
}

AMD_EXPORT afc_status AMD_CDECL AFCFileRefRead(p_afc_connection conn, afc_file_ref handle,
                                               void* buffer, uint32_t* len) {
  // A null buffer is accepted only for a read of zero bytes.
  if (len == nullptr || (buffer == nullptr && *len != 0)) return afc::kInvalidArg;
  return WithFileSystem(conn, [&](FolderFileSystem& fileSystem) {
    // *len is the capacity on the way in and the bytes delivered on the way out: with 4096 asked
    // and 100 delivered it becomes 100, and a failed read sets it to 0. When the connection is
    // null or gone this code does not run and *len keeps the caller's value.
    std::size_t delivered = 0;
    const afc_status status =
        fileSystem.ReadFile(handle, {static_cast<std::byte*>(buffer), *len}, delivered);
    *len = status == afc::kSuccess ? static_cast<uint32_t>(delivered) : 0;
    return status;
  });
}

AMD_EXPORT afc_status AMD_CDECL AFCFileRefWrite(p_afc_connection conn, afc_file_ref handle,
                                                const void* buffer, uint32_t len) {
  // A null buffer goes with an empty write only, since the span below would otherwise describe
  // memory that is not there.
  if (buffer == nullptr && len != 0) return afc::kInvalidArg;
  return WithFileSystem(conn, [&](FolderFileSystem& fileSystem) {
    return fileSystem.WriteFile(handle, {static_cast<const std::byte*>(buffer), len});
  });
}

AMD_EXPORT afc_status AMD_CDECL AFCFlushData(p_afc_connection conn, afc_file_ref handle) {
  return WithFileSystem(conn,
                        [&](FolderFileSystem& fileSystem) { return fileSystem.FlushFile(handle); });
}

AMD_EXPORT afc_status AMD_CDECL AFCFileRefSeek(p_afc_connection conn, afc_file_ref handle,
                                               int64_t pos, uint32_t origin) {
  return WithFileSystem(
      conn, [&](FolderFileSystem& fileSystem) { return fileSystem.SeekFile(handle, pos, origin); });
}

AMD_EXPORT afc_status AMD_CDECL AFCFileRefTell(p_afc_connection conn, afc_file_ref handle,
                                               uint64_t* position) {
  if (position == nullptr) return afc::kInvalidArg;
  // TellFile writes straight into the caller's 64-bit variable; AFCFileRefRead goes through a
  // local because its count has to be narrowed.
  return WithFileSystem(
      conn, [&](FolderFileSystem& fileSystem) { return fileSystem.TellFile(handle, *position); });
}

AMD_EXPORT afc_status AMD_CDECL AFCFileRefSetFileSize(p_afc_connection conn, afc_file_ref handle,
                                                      uint64_t size) {
  return WithFileSystem(
      conn, [&](FolderFileSystem& fileSystem) { return fileSystem.SetFileSize(handle, size); });
}
