// The file information of a folder's entries, asked for over several AFC
// connections at once while the application reads the folder: one round trip
// per entry, one after the other, would make a 10,000-photo folder take
// seconds over a USB cable.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "backends/imobiledevice/library/AfcClient.h"

namespace imd {

// A device's answer to one file-information query.
struct InfoAnswer {
  std::uint32_t status = 0;
  AfcPairs pairs;
};

class ListingPrefetch {
 public:
  // The extra connections the queries go over; none when they can't be had.
  using ClientOpener = std::function<std::vector<std::unique_ptr<AfcClient>>()>;

  ListingPrefetch(ChangeCounter& changes, ClientOpener open);
  // Stops the queries under way.
  ~ListingPrefetch();
  ListingPrefetch(const ListingPrefetch&) = delete;
  ListingPrefetch& operator=(const ListingPrefetch&) = delete;

  // Notes the folder just read. Its entries' information is asked for from
  // the first query of one of them on: a folder opened only to see that it
  // opens (a link's target) costs nothing.
  void Listed(const std::string& folder, const std::vector<std::string>& names);
  // The answer for `path`, waited for while it is on its way; nothing when
  // it was not asked for, was handed out already, or any change was made
  // through this library since the listing: then only the device can tell.
  std::optional<InfoAnswer> Take(const std::string& path);
  // The device has left: ends the queries, closes their connections and
  // forgets every answer, for good. A Take waiting meanwhile finds nothing.
  void End();

 private:
  enum class State { Queued, Asked, Answered, Taken };
  struct Entry {
    std::string path;
    State state = State::Queued;
    InfoAnswer answer;
  };

  struct Folder {
    std::string prefix;  // the folder's path and "/"
    std::vector<std::string> names;
  };

  // Starts asking for the information of the folder's entries.
  void Start(const Folder& folder);
  void Ask(AfcClient& client);
  // Ends the queries and forgets every answer.
  void Stop();
  bool Current() const { return changes_.load(std::memory_order_acquire) == startedAt_; }

  ChangeCounter& changes_;
  ClientOpener open_;
  // The caller's side: the folder last read and the connections, held
  // while the prefetch starts or ends.
  std::mutex startMutex_;
  std::optional<Folder> listed_;
  bool opened_ = false;  // the connections were asked for, or never will be
  std::vector<std::unique_ptr<AfcClient>> clients_;
  std::vector<std::jthread> askers_;

  std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> byPath_;
  std::size_t next_ = 0;     // the first entry that may still be queued
  std::size_t pending_ = 0;  // entries queued or asked
  std::uint64_t startedAt_ = 0;
  std::uint64_t generation_ = 0;  // one more at every Stop
  bool stopping_ = false;
};

}  // namespace imd
