// Thumbnails kept on disk between runs, bounded in size.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/media/Image.h"

namespace media {

// What a thumbnail was made from: a changed size or modification time is another picture.
struct ThumbnailKey {
  std::string udid;
  std::string path;  // device path, UTF-8 bytes
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // the device's st_mtime, as given
  int side = 0;               // the box the thumbnail was made for
};

// One file an entry, named by a hash of its key (the key itself is inside, so
// a hash collision is a miss). Entries are written to a temporary file and
// renamed, so that a crash leaves no half entry; an entry that does not read
// back whole is a miss. Past `maxBytes` the least recently used go. Safe to
// use from several threads and processes: the worst race is a miss.
class ThumbnailCache {
 public:
  ThumbnailCache(std::filesystem::path folder, std::uint64_t maxBytes);

  [[nodiscard]] std::optional<Image> Find(const ThumbnailKey& key) const;
  // False when the entry could not be written (the cache then simply misses).
  [[nodiscard]] bool Store(const ThumbnailKey& key, const Image& image);

  [[nodiscard]] const std::filesystem::path& Folder() const { return folder_; }

 private:
  [[nodiscard]] std::filesystem::path EntryPath(const ThumbnailKey& key) const;
  void DropOldest() const;

  std::filesystem::path folder_;
  std::uint64_t maxBytes_;
  std::atomic<std::uint64_t> nextTemporary_;
};

// $XDG_CACHE_HOME/afcdesk/thumbnails (else ~/.cache/afcdesk/thumbnails), on
// Windows %LOCALAPPDATA%\afcdesk\thumbnails; empty when none of them is set.
[[nodiscard]] std::filesystem::path DefaultThumbnailFolder();

}  // namespace media
