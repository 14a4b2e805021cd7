// An AFC client over a connection of its own (AfcWire): libimobiledevice's
// client keeps one request in flight, and a USB cable's round trip then
// idles the link between requests. Every call answers with an AFC status in
// the device's numbering (0 success, 7 invalid argument, 8 not found, ...;
// 30 when the connection fails), as libimobiledevice's client did.
//
// Threads: every call may come from any thread; one call runs at a time
// (mutex_), waiting for the device while it holds the lock.
#pragma once

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backends/imobiledevice/library/AfcWire.h"

namespace imd {

using AfcPairs = std::vector<std::pair<std::string, std::string>>;

// The largest read or write sent to the device as one AFC request. Bigger
// transfers go in pieces, so that neither side holds more than this for one
// packet, while the window's 61440-byte blocks still take one request.
inline constexpr std::uint32_t kMaxAfcRequest = 1u << 20;
// How many of those requests a file keeps on their way: enough that the
// device always has the next one when it finishes one. Reads ahead of a file
// opened read-only and read from start to end: what a file holds stays a
// few MiB. Writes behind: a write request leaves once its bytes are with
// the kernel, so two keep the link busy, and a flush waits for no more.
inline constexpr std::uint32_t kReadsAhead = 4;
inline constexpr std::uint32_t kWritesBehind = 2;

// Counts the changes this library asks of any device; a prefetched answer
// older than the last change is not given out.
using ChangeCounter = std::atomic<std::uint64_t>;

class AfcClient {
 public:
  // Connects to the AFC service `service` started on `device`.
  [[nodiscard]] static std::uint32_t Connect(idevice_t device,
                                             lockdownd_service_descriptor_t service,
                                             ChangeCounter& changes,
                                             std::unique_ptr<AfcClient>& client);
  // Speaks AFC over `connection` (an app's container, vended).
  AfcClient(std::unique_ptr<ServiceConnection> connection, ChangeCounter& changes)
      : wire_(std::move(connection)), changes_(changes) {}
  AfcClient(const AfcClient&) = delete;
  AfcClient& operator=(const AfcClient&) = delete;

  [[nodiscard]] std::uint32_t ReadDirectory(const char* path, std::vector<std::string>& names);
  [[nodiscard]] std::uint32_t FileInfo(const char* path, AfcPairs& pairs);
  [[nodiscard]] std::uint32_t DeviceInfo(AfcPairs& pairs);
  [[nodiscard]] std::uint32_t MakeDirectory(const char* path);
  [[nodiscard]] std::uint32_t RemovePath(const char* path);
  [[nodiscard]] std::uint32_t RenamePath(const char* from, const char* to);

  [[nodiscard]] std::uint32_t OpenFile(const char* path, std::uint32_t mode, std::uint64_t& file);
  // Waits for the file's writes on their way; the first failure of any of
  // its writes so far, or of the close itself.
  [[nodiscard]] std::uint32_t CloseFile(std::uint64_t file);
  // Reads until `buffer` is full or the file ends; `delivered` is 0 when the
  // call fails. Served from whole requests read ahead: the window reads
  // 61440 bytes at a time. A file opened read-only and read on from where
  // the last read ended keeps up to kReadsAhead reads ahead. After a
  // failed read the device's position is unknown: every later read, tell,
  // write and relative seek answers the failure, until a seek from the
  // start or the end. Every other call on the file first gives the device
  // back what was read ahead and not delivered.
  [[nodiscard]] std::uint32_t ReadFile(std::uint64_t file, std::span<char> buffer,
                                       std::uint32_t& delivered);
  // Collects writes into requests of up to kMaxAfcRequest and returns once
  // one is sent, with up to kWritesBehind unanswered. A request that
  // fails is reported by the next call on the file once its answer is in,
  // and at the latest by Flush or CloseFile.
  [[nodiscard]] std::uint32_t WriteFile(std::uint64_t file, std::span<const char> data);
  // Sends what is collected and waits for every answer; the first failure
  // of the file's writes.
  [[nodiscard]] std::uint32_t Flush(std::uint64_t file);
  [[nodiscard]] std::uint32_t Seek(std::uint64_t file, std::int64_t offset, int whence);
  [[nodiscard]] std::uint32_t Tell(std::uint64_t file, std::uint64_t& position);
  [[nodiscard]] std::uint32_t SetFileSize(std::uint64_t file, std::uint64_t size);

 private:
  // Bytes one read request brought, and how many of them are delivered.
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t next = 0;
    [[nodiscard]] std::size_t Left() const { return size - next; }
  };

  // What the client holds of one open file.
  struct OpenedFile {
    bool readOnly = false;
    std::uint32_t readDepth = 1;  // reads to keep on their way; grows while read in order
    std::deque<Chunk> ahead;      // read and not yet delivered
    std::uint32_t readsOnTheWay = 0;
    bool endReached = false;  // a read came back short: asking further is useless
    std::uint32_t readFailure = 0;
    std::vector<char> collected;  // a write request being filled, its header room first
    std::uint32_t writesOnTheWay = 0;
    std::uint32_t writeFailure = 0;
  };

  // A request sent and not answered yet, in the order sent.
  struct OnTheWay {
    std::uint64_t file;
    bool read;
    std::uint32_t length;
  };

  // The rest below is called with mutex_ held.

  // Sends a request without payload and waits for its answer, after every
  // answer still on its way. An answer of operation `expected` leaves its
  // bytes in `body`; a status answer its status.
  std::uint32_t Exchange(std::uint64_t operation, std::string_view own, std::uint64_t expected,
                         std::string& body);
  std::uint32_t Exchange(std::uint64_t operation, std::string_view own);
  // Receives the oldest answer on its way and gives it to its file.
  void ReceiveOne();
  void ReceiveAll();
  void ReceiveRead(OpenedFile& opened, const OnTheWay& read);
  // Sends reads until the file has readDepth on their way.
  void ReadAhead(std::uint64_t file, OpenedFile& opened);
  std::uint32_t SendCollected(std::uint64_t file, OpenedFile& opened);
  // Forgets what was read ahead; how many bytes of it were not delivered.
  std::uint64_t DropReadAhead(OpenedFile& opened);
  // Moves the device's position back over what was read ahead and not
  // delivered, so that it is the caller's again.
  std::uint32_t SettleReads(std::uint64_t file, OpenedFile& opened);
  // Sends what is collected and waits for every answer.
  std::uint32_t SettleWrites(std::uint64_t file, OpenedFile& opened);
  void NoteChange() { changes_.fetch_add(1, std::memory_order_acq_rel); }

  AfcWire wire_;
  ChangeCounter& changes_;
  std::mutex mutex_;
  std::unordered_map<std::uint64_t, OpenedFile> files_;
  std::deque<OnTheWay> onTheWay_;
};

}  // namespace imd
