#include "backends/imobiledevice/library/ListingPrefetch.h"

#include <utility>

namespace imd {

ListingPrefetch::ListingPrefetch(ChangeCounter& changes, ClientOpener open)
    : changes_(changes), open_(std::move(open)) {}

ListingPrefetch::~ListingPrefetch() {
  const std::lock_guard start(startMutex_);
  Stop();
}

void ListingPrefetch::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  answered_.notify_all();
  askers_.clear();  // joins them
  const std::lock_guard lock(mutex_);
  stopping_ = false;
  ++generation_;
  entries_.clear();
  byPath_.clear();
  next_ = 0;
  pending_ = 0;
}

void ListingPrefetch::End() {
  const std::lock_guard start(startMutex_);
  opened_ = true;
  listed_.reset();
  Stop();
  clients_.clear();
}

void ListingPrefetch::Listed(const std::string& folder, const std::vector<std::string>& names) {
  const std::lock_guard start(startMutex_);
  listed_ = Folder{folder.ends_with('/') ? folder : folder + '/', names};
}

void ListingPrefetch::Start(const Folder& folder) {
  Stop();
  if (!opened_) {
    opened_ = true;
    clients_ = open_();
  }
  if (clients_.empty()) return;
  {
    const std::lock_guard lock(mutex_);
    startedAt_ = changes_.load(std::memory_order_acquire);
    for (const std::string& name : folder.names) {
      if (name == "." || name == "..") continue;
      Entry entry;
      entry.path = folder.prefix + name;
      byPath_.emplace(entry.path, entries_.size());
      entries_.push_back(std::move(entry));
    }
    pending_ = entries_.size();
  }
  for (const auto& client : clients_) askers_.emplace_back([this, &client] { Ask(*client); });
}

void ListingPrefetch::Ask(AfcClient& client) {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (next_ < entries_.size() && entries_[next_].state != State::Queued) ++next_;
    if (stopping_ || next_ == entries_.size() || !Current()) return;
    const std::size_t index = next_++;
    entries_[index].state = State::Asked;
    const std::string path = entries_[index].path;
    lock.unlock();
    InfoAnswer answer;
    answer.status = client.FileInfo(path.c_str(), answer.pairs);
    lock.lock();
    // `entries_` is only cleared by Stop, which waits for this thread first.
    Entry& done = entries_[index];
    done.answer = std::move(answer);
    done.state = State::Answered;
    --pending_;
    answered_.notify_all();
  }
}

std::optional<InfoAnswer> ListingPrefetch::Take(const std::string& path) {
  {
    const std::lock_guard start(startMutex_);
    const std::size_t slash = path.rfind('/');
    if (listed_ && slash != std::string::npos && path.compare(0, slash + 1, listed_->prefix) == 0)
      Start(*std::exchange(listed_, std::nullopt));
  }
  std::unique_lock lock(mutex_);
  const auto found = byPath_.find(path);
  if (found == byPath_.end()) return std::nullopt;
  const std::size_t index = found->second;
  if (entries_[index].state == State::Queued) {
    // Not asked yet: the caller asks at once rather than wait its turn.
    entries_[index].state = State::Taken;
    --pending_;
    return std::nullopt;
  }
  const std::uint64_t generation = generation_;
  answered_.wait(lock, [&] {
    return generation_ != generation || stopping_ || entries_[index].state != State::Asked;
  });
  if (generation_ != generation || entries_[index].state != State::Answered || !Current())
    return std::nullopt;
  entries_[index].state = State::Taken;
  return std::move(entries_[index].answer);
}

}  // namespace imd
