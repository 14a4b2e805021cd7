// Entries 15 to 33: folders, information lists, paths and file references
// over an AFC connection.
#include <memory>
#include <optional>
#include <span>

#include "backends/common/EntryExport.h"
#include "backends/imobiledevice/library/BrokenPipeGuard.h"
#include "backends/imobiledevice/library/LibraryState.h"
#include "backends/imobiledevice/library/Status.h"

namespace {

using namespace imd;

// The connection behind `conn`, kept open while the call uses it.
std::shared_ptr<AfcConnection> Connection(p_afc_connection conn) {
  // The shared pointer keeps the object alive even if another thread closes the connection
  // meanwhile.
  return State().connections.Find(conn);
}

// Runs `call` on the connection `conn`; the pointer arguments must be there.
// Once its device has left, the connection answers the departure, also for a
// call that failed because the device left while it ran: nothing the
// connection holds (a prefetched answer, bytes read ahead) is handed out then.
template <typename Call, typename... Required>
afc_status OnConnection(p_afc_connection conn, Call call, const Required*... required) {
  // Declared first and so destroyed last, after `connection`, whose release may be the one that
  // ends the connection object.
  const BrokenPipeGuard quiet;
  const auto connection = Connection(conn);
  // With no required pointers the fold is false, and only the connection is checked. The test has
  // to come before `call`, whose lambdas use these pointers unchecked.
  if (!connection || ((required == nullptr) || ...)) return kAfcInvalidArgument;
  if (connection->Departed()) return kAfcDeviceGone;
  const afc_status status = call(*connection);
  // A success stands even if the device leaves right afterwards; only a failure is replaced.
  return status != kSuccess && connection->Departed() ? kAfcDeviceGone : status;
}

// Runs `call` on the client of `conn`; the pointer arguments must be there.
template <typename Call, typename... Required>
afc_status OnClient(p_afc_connection conn, Call call, const Required*... required) {
  // Capturing `call` by reference is enough, since `OnConnection` runs it before returning.
  return OnConnection(
      conn, [&call](AfcConnection& connection) { return call(*connection.client); }, required...);
}

// The list gets its own copy of the pairs and its own read position, so it no longer depends on
// the connection. It stays registered until `AFCKeyValueClose`.
afc_status OpenList(const AfcPairs& pairs, p_afc_dictionary* dict) {
  *dict = State().lists.Add<p_afc_dictionary>(std::make_shared<KeyValueList>(KeyValueList{pairs}));
  return kSuccess;
}

}  // namespace

AMD_EXPORT afc_status AMD_CDECL AFCConnectionClose(p_afc_connection conn) {
  const BrokenPipeGuard quiet;
  // Taken out of the table first, so that later calls with this handle are refused, a second close
  // included. A call still running holds its own reference. The entry goes even when the device
  // has left.
  const auto connection = State().connections.Remove(conn);
  if (!connection) return kAfcInvalidArgument;
  return connection->Departed() ? kAfcDeviceGone : kSuccess;
}

AMD_EXPORT afc_status AMD_CDECL AFCDirectoryOpen(p_afc_connection conn, const char* path,
                                                 p_afc_directory* dir) {
  return OnConnection(
      conn,
      [path, dir](AfcConnection& connection) {
        // The names are used twice: the prefetch is told of them first, and only then are they
        // moved into the registered listing. The other order would hand it an emptied list.
        DirectoryListing listing;
        const afc_status status = connection.client->ReadDirectory(path, listing.names);
        // A failure leaves `*dir` unset and starts no prefetch.
        if (status != kSuccess) return status;
        // The application may ask for each entry's information next.
        connection.prefetch->Listed(path, listing.names);
        *dir = State().directories.Add<p_afc_directory>(
            std::make_shared<DirectoryListing>(std::move(listing)));
        return status;
      },
      path, dir);
}

AMD_EXPORT afc_status AMD_CDECL AFCDirectoryRead(p_afc_connection /*conn*/, p_afc_directory dir,
                                                 char** dirent) {
  // Works on the stored listing alone, so the connection is ignored and reading goes on even after
  // the device has left. The pointer handed out belongs to the listing and is valid until
  // `AFCDirectoryClose`. The end is a null `*dirent` with success, and stays so on further calls.
  const auto listing = State().directories.Find(dir);
  if (!listing || dirent == nullptr) return kAfcInvalidArgument;
  *dirent =
      listing->next < listing->names.size() ? listing->names[listing->next++].data() : nullptr;
  return kSuccess;
}

AMD_EXPORT afc_status AMD_CDECL AFCDirectoryClose(p_afc_connection /*conn*/, p_afc_directory dir) {
  // Ends the life of the names handed out by `AFCDirectoryRead`. A second close finds no entry and
  // is refused.
  return State().directories.Remove(dir) ? kSuccess : kAfcInvalidArgument;
}

AMD_EXPORT afc_status AMD_CDECL AFCDirectoryCreate(p_afc_connection conn, const char* path) {
  // The `path` after the lambda is the one checked for null.
  return OnClient(
      conn, [path](AfcClient& client) { return client.MakeDirectory(path); }, path);
}

AMD_EXPORT afc_status AMD_CDECL AFCDeviceInfoOpen(p_afc_connection conn, p_afc_dictionary* dict) {
  return OnClient(
      conn,
      [dict](AfcClient& client) {
        AfcPairs pairs;
        const afc_status status = client.DeviceInfo(pairs);
        // `*dict` is written only on success.
        return status == kSuccess ? OpenList(pairs, dict) : status;
      },
      dict);
}

AMD_EXPORT afc_status AMD_CDECL AFCFileInfoOpen(p_afc_connection conn, const char* path,
                                                p_afc_dictionary* dict) {
  return OnConnection(
      conn,
      [path, dict](AfcConnection& connection) {
        InfoAnswer answer;
        // `Take` may hold an answer from the prefetch after a directory listing; otherwise the
        // device is asked. A prefetched answer brings its own status, so a failure found ahead of
        // time is returned without asking again.
        if (std::optional<InfoAnswer> prefetched = connection.prefetch->Take(path))
          answer = std::move(*prefetched);
        else
          answer.status = connection.client->FileInfo(path, answer.pairs);
        return answer.status == kSuccess ? OpenList(answer.pairs, dict) : answer.status;
      },
      path, dict);
}

AMD_EXPORT afc_status AMD_CDECL AFCKeyValueRead(p_afc_dictionary dict, char** key, char** val) {
  // One call gives one pair and moves on. With two pairs, the third call gives null for both and
  // still succeeds, so callers tell the end by the null key.
  const auto list = State().lists.Find(dict);
  if (!list || key == nullptr || val == nullptr) return kAfcInvalidArgument;
  if (list->next < list->pairs.size()) {
    // Bound by reference: the pointers must lead into the stored list, not into a copy that dies
    // with this block. They are valid until `AFCKeyValueClose`.
    auto& [name, value] = list->pairs[list->next++];
    *key = name.data();
    *val = value.data();
  } else {
    *key = nullptr;
    *val = nullptr;
  }
  return kSuccess;
}

AMD_EXPORT afc_status AMD_CDECL AFCKeyValueClose(p_afc_dictionary dict) {
  // Frees the keys and values handed out, so callers must be done with them.
  return State().lists.Remove(dict) ? kSuccess : kAfcInvalidArgument;
}

AMD_EXPORT afc_status AMD_CDECL AFCRemovePath(p_afc_connection conn, const char* path) {
  return OnClient(
      conn, [path](AfcClient& client) { return client.RemovePath(path); }, path);
}

AMD_EXPORT afc_status AMD_CDECL AFCRenamePath(p_afc_connection conn, const char* old_path,
                                              const char* new_path) {
  // Both paths are listed as required, since either being null would break the request's data.
  return OnClient(
      conn, [=](AfcClient& client) { return client.RenamePath(old_path, new_path); }, old_path,
      new_path);
}

AMD_EXPORT afc_status AMD_CDECL AFCFileRefOpen(p_afc_connection conn, const char* path,
                                               uint32_t mode, uint32_t /*unknow*/,
                                               afc_file_ref* handle) {
  // Checked here because `OpenFile` sends the mode to the device as it is. 0 lies below
  // `AFC_FOPEN_RDONLY` and is refused.
  if (mode < AFC_FOPEN_RDONLY || mode > AFC_FOPEN_RDAPPEND) return kAfcInvalidArgument;
  return OnClient(
      conn, [=](AfcClient& client) { return client.OpenFile(path, mode, *handle); }, path, handle);
}

AMD_EXPORT afc_status AMD_CDECL AFCFileRefClose(p_afc_connection conn, afc_file_ref handle) {
  // The handle is a plain number and not looked up here; the client sends a close even for one it
  // has no entry for.
  return OnClient(conn, [handle](AfcClient& client) { return client.CloseFile(handle); });
}

AMD_EXPORT afc_status AMD_CDECL AFCFileRefRead(p_afc_connection conn, afc_file_ref handle,
                                               void* buffer, uint32_t* len) {
  // A null buffer is fine for a length of 0. A null `len` passes this line and is refused by
  // `OnClient`.
  if (len != nullptr && *len > 0 && buffer == nullptr) return kAfcInvalidArgument;
  // `*len` is the buffer's size on the way in and the bytes delivered on the way out. It is read
  // inside the lambda, after the null check. A smaller value with success means the file ended or
  // a failure waits for the next read.
  const afc_status status = OnClient(
      conn,
      [=](AfcClient& client) {
        std::uint32_t delivered = 0;
        const afc_status read =
            client.ReadFile(handle, std::span(static_cast<char*>(buffer), *len), delivered);
        *len = delivered;
        return read;
      },
      len);
  // A failed read delivers nothing, whether or not it reached the device.
  if (status != kSuccess && len != nullptr) *len = 0;
  return status;
}

AMD_EXPORT afc_status AMD_CDECL AFCFileRefWrite(p_afc_connection conn, afc_file_ref handle,
                                                const void* buffer, uint32_t len) {
  // A write of no bytes may have a null buffer. It still reaches `WriteFile`, which gives back
  // bytes read ahead and reports an earlier failure.
  if (len > 0 && buffer == nullptr) return kAfcInvalidArgument;
  return OnClient(conn, [=](AfcClient& client) {
    return client.WriteFile(handle, std::span(static_cast<const char*>(buffer), len));
  });
}

// Sends the writes collected for the file; any of them that failed says so here.
AMD_EXPORT afc_status AMD_CDECL AFCFlushData(p_afc_connection conn, afc_file_ref handle) {
  return OnClient(conn, [handle](AfcClient& client) { return client.Flush(handle); });
}

AMD_EXPORT afc_status AMD_CDECL AFCFileRefSeek(p_afc_connection conn, afc_file_ref handle,
                                               int64_t pos, uint32_t origin) {
  // `origin` is unsigned, so one upper bound is enough, and the cast to `int` below cannot change
  // it. `pos` may be negative.
  if (origin > AFC_SEEK_END) return kAfcInvalidArgument;
  return OnClient(
      conn, [=](AfcClient& client) { return client.Seek(handle, pos, static_cast<int>(origin)); });
}

AMD_EXPORT afc_status AMD_CDECL AFCFileRefTell(p_afc_connection conn, afc_file_ref handle,
                                               uint64_t* position) {
  // `*position` is written only when the device's answer holds a position.
  return OnClient(
      conn, [=](AfcClient& client) { return client.Tell(handle, *position); }, position);
}

AMD_EXPORT afc_status AMD_CDECL AFCFileRefSetFileSize(p_afc_connection conn, afc_file_ref handle,
                                                      uint64_t size) {
  // `size` is the new length in bytes and is passed on unchecked; the device decides whether it
  // can be met.
  return OnClient(conn, [=](AfcClient& client) { return client.SetFileSize(handle, size); });
}
