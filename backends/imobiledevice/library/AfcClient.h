// libimobiledevice's AFC client behind an interface of its own: its header
// names the open modes exactly as the record header does, so the two never
// meet in one unit. Every call answers with an AFC status in the device's
// numbering (0 success, 7 invalid argument, 8 not found, ...).
#pragma once

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct afc_client_private;

namespace imd {

using AfcPairs = std::vector<std::pair<std::string, std::string>>;

// The largest read or write sent to the device as one AFC request. Bigger
// transfers go in pieces, so that neither side holds more than this for one
// packet, while the window's 61440-byte blocks still take one request.
inline constexpr std::uint32_t kMaxAfcRequest = 1u << 20;

// Counts the changes this library asks of any device; a prefetched answer
// older than the last change is not given out.
using ChangeCounter = std::atomic<std::uint64_t>;

class AfcClient {
 public:
  // Connects to the AFC service `service` started on `device`.
  static std::uint32_t Connect(idevice_t device, lockdownd_service_descriptor_t service,
                               ChangeCounter& changes, std::unique_ptr<AfcClient>& client);
  // Takes over a connected client.
  AfcClient(afc_client_private* client, ChangeCounter& changes)
      : client_(client), changes_(changes) {}
  ~AfcClient();
  AfcClient(const AfcClient&) = delete;
  AfcClient& operator=(const AfcClient&) = delete;

  std::uint32_t ReadDirectory(const char* path, std::vector<std::string>& names);
  std::uint32_t FileInfo(const char* path, AfcPairs& pairs);
  std::uint32_t DeviceInfo(AfcPairs& pairs);
  std::uint32_t MakeDirectory(const char* path);
  std::uint32_t RemovePath(const char* path);
  std::uint32_t RenamePath(const char* from, const char* to);

  std::uint32_t OpenFile(const char* path, std::uint32_t mode, std::uint64_t& file);
  // Sends what is collected for the file; the first failure of any of its
  // writes so far, or of the close itself.
  std::uint32_t CloseFile(std::uint64_t file);
  // Reads until `buffer` is full or the file ends. `delivered` is 0 when
  // the call fails: no byte of a failed read is vouched for. Small reads are
  // served from whole requests read ahead: the window reads 61440 bytes at a
  // time, and a round trip (and one more to vouch for it) per block would
  // cost a download more than half its speed. Every other call on the file
  // first gives the device back what was read ahead and not delivered.
  std::uint32_t ReadFile(std::uint64_t file, std::span<char> buffer, std::uint32_t& delivered);
  // Collects small writes into requests of up to kMaxAfcRequest: the window
  // writes 61440 bytes at a time, and a round trip for each would cost an
  // upload most of a USB link's speed. A request that fails is reported by
  // the next call on the file, and at the latest by Flush or CloseFile.
  std::uint32_t WriteFile(std::uint64_t file, std::span<const char> data);
  // Sends what is collected for the file; the first failure of its writes.
  std::uint32_t Flush(std::uint64_t file);
  std::uint32_t Seek(std::uint64_t file, std::int64_t offset, int whence);
  std::uint32_t Tell(std::uint64_t file, std::uint64_t& position);
  std::uint32_t SetFileSize(std::uint64_t file, std::uint64_t size);

 private:
  // Bytes read from the device for a file and not yet delivered.
  struct ReadAhead {
    std::unique_ptr<char[]> bytes;  // kMaxAfcRequest of them once used
    std::size_t size = 0;
    std::size_t next = 0;
    std::size_t Left() const { return size - next; }
  };

  // Bytes written for a file and not yet sent; a failed request's status.
  struct WriteBehind {
    std::vector<char> bytes;  // up to kMaxAfcRequest
    std::uint32_t failure = 0;
  };

  // One read of the device, vouched for.
  std::uint32_t ReadFromDevice(std::uint64_t file, std::span<char> buffer,
                               std::uint32_t& delivered);
  // Moves the device's file position back over the bytes read ahead, so that
  // it is the caller's again, and forgets them. Called with mutex_ held.
  std::uint32_t Settle(std::uint64_t file);
  // Sends the bytes collected for a file; its first failure, kept until the
  // file is closed. Called with mutex_ held.
  std::uint32_t SendCollected(std::uint64_t file);
  // Sends `data` as requests of up to kMaxAfcRequest. Called with mutex_ held.
  std::uint32_t SendToDevice(std::uint64_t file, std::span<const char> data);
  // Read-ahead given back and collected writes sent: the device's file is
  // where the caller believes it is. Called with mutex_ held.
  std::uint32_t SettleBoth(std::uint64_t file);
  void NoteChange() { changes_.fetch_add(1, std::memory_order_acq_rel); }

  afc_client_private* client_;
  ChangeCounter& changes_;
  std::mutex mutex_;
  std::unordered_map<std::uint64_t, ReadAhead> readAhead_;
  std::unordered_map<std::uint64_t, WriteBehind> writeBehind_;
};

}  // namespace imd
