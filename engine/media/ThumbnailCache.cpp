/*
 * Keeps scaled pictures on disk as one checked file per key. A key is flattened to bytes whose
 * hash names the file; Store writes the entry under a temporary name, renames it into place and
 * then trims the folder, while Find reads the file back, verifies it against the key and refreshes
 * its time. That file time is the sole record of use, so Find and DropOldest work together through
 * the file system and not through memory. File errors turn into a miss or a false result instead
 * of an exception where an error code is passed.
 */
#include "engine/media/ThumbnailCache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <vector>

#include "platform/Environment.h"

namespace media {
namespace fs = std::filesystem;
namespace {

// An entry that starts with other bytes is a miss, so a change to the layout in Serialize needs a
// new value here to keep old files from being misread.
constexpr std::array<char, 8> kMagic{'A', 'F', 'C', 'T', 'H', 'M', 'B', '1'};
constexpr std::string_view kEntrySuffix = ".thumb";
constexpr std::string_view kTemporarySuffix = ".tmp";
// Thumbnails are a few hundred pixels a side; a larger entry is damaged.
constexpr std::uint32_t kMaxSide = 4096;

// Lowest byte first whatever the machine's own order: 0x0102 becomes 02 01 and six zero bytes.
void PutU64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

// The caller must make sure that eight bytes can be read at `at`.
std::uint64_t GetU64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = value << 8 | at[i];
  }
  return value;
}

// The length in front marks where the text ends, so "ab" then "c" and "a" then "bc" give different
// bytes.
void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
  PutU64(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

// The key as bytes that no two different keys share.
std::vector<std::uint8_t> KeyBytes(const ThumbnailKey& key) {
  std::vector<std::uint8_t> bytes;
  PutText(bytes, key.udid);
  PutText(bytes, key.path);
  PutU64(bytes, key.size);
  // A negative time wraps to a large unsigned number, which still differs from that of any other
  // time.
  PutU64(bytes, static_cast<std::uint64_t>(key.modified));
  PutU64(bytes, static_cast<std::uint64_t>(key.side));
  return bytes;
}

// FNV-1a, 64 bits: names entries and checks their contents.
std::uint64_t Hash(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < count; ++i) {
    // The product is meant to wrap at 64 bits. Another hash would change the file names and
    // checksums, and existing entries would no longer be found.
    hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
  }
  return hash;
}

// Fixed width with leading zeros, filled from the last digit: 0x1f gives fourteen zeros and then
// "1f".
std::string Hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  }
  return text;
}

// magic, key length and key, width, height, pixels, then a hash of all that.
std::vector<std::uint8_t> Serialize(const std::vector<std::uint8_t>& key, const Image& image) {
  std::vector<std::uint8_t> entry(kMagic.begin(), kMagic.end());
  PutU64(entry, key.size());
  entry.insert(entry.end(), key.begin(), key.end());
  PutU64(entry, static_cast<std::uint64_t>(image.width));
  PutU64(entry, static_cast<std::uint64_t>(image.height));
  entry.insert(entry.end(), image.rgba.begin(), image.rgba.end());
  PutU64(entry, Hash(entry.data(), entry.size()));
  return entry;
}

std::optional<Image> Deserialize(const std::vector<std::uint8_t>& entry,
                                 const std::vector<std::uint8_t>& key) {
  // Bytes ahead of the pixels: with a 60-byte key that is 8 + 8 + 60 + 16 = 92, and a 2 x 1
  // picture makes an entry of 92 + 8 + 8 = 108.
  const std::size_t fixed = kMagic.size() + 8 + key.size() + 16;
  // The size test has to come first: it keeps the reads that follow inside the entry. The stored
  // key is compared in full because two keys may share a hash and so a file name.
  if (entry.size() < fixed + 8 || !std::equal(kMagic.begin(), kMagic.end(), entry.begin()) ||
      GetU64(entry.data() + kMagic.size()) != key.size() ||
      !std::equal(key.begin(), key.end(), entry.begin() + kMagic.size() + 8)) {
    return std::nullopt;
  }
  const std::uint64_t width = GetU64(entry.data() + fixed - 16);
  const std::uint64_t height = GetU64(entry.data() + fixed - 8);
  // The sides are bounded before they are multiplied, so width * height * 4 is at most 64 MiB and
  // cannot wrap. The exact size match then makes the image built below Valid().
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
      entry.size() != fixed + width * height * 4 + 8 ||
      GetU64(entry.data() + entry.size() - 8) != Hash(entry.data(), entry.size() - 8)) {
    return std::nullopt;
  }
  Image image{static_cast<int>(width), static_cast<int>(height), {}};
  image.rgba.assign(entry.begin() + static_cast<std::ptrdiff_t>(fixed), entry.end() - 8);
  return image;
}

std::optional<std::vector<std::uint8_t>> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::nullopt;
  }
  return bytes;
}

// The name must be longer than the suffix, so a file called just ".thumb" is no entry. Unfinished
// files end in ".tmp" and do not match either.
bool HasSuffix(const fs::path& path, std::string_view suffix) {
  const std::string name = path.filename().string();
  return name.size() > suffix.size() && name.ends_with(suffix);
}

}  // namespace

// The counter starts at a random number so that two processes sharing the folder are unlikely to
// pick the same temporary name.
ThumbnailCache::ThumbnailCache(fs::path folder, std::uint64_t maxBytes)
    : folder_(std::move(folder)), maxBytes_(maxBytes), nextTemporary_(std::random_device{}()) {}

fs::path ThumbnailCache::EntryPath(const ThumbnailKey& key) const {
  const std::vector<std::uint8_t> bytes = KeyBytes(key);
  return folder_ / (Hex(Hash(bytes.data(), bytes.size())) + std::string(kEntrySuffix));
}

std::optional<Image> ThumbnailCache::Find(const ThumbnailKey& key) const {
  const fs::path path = EntryPath(key);
  const auto entry = ReadFile(path);
  auto image = entry ? Deserialize(*entry, KeyBytes(key)) : std::nullopt;
  if (image) {
    // A hit counts as a use: the least recently used go first.
    std::error_code ignored;
    // Failing to set the time does not spoil the hit; the entry merely looks older to DropOldest.
    fs::last_write_time(path, fs::file_time_type::clock::now(), ignored);
  }
  return image;
}

bool ThumbnailCache::Store(const ThumbnailKey& key, const Image& image) {
  // Refuses what Deserialize would reject later. Valid() is tested first, so the casts see
  // positive sides.
  if (!image.Valid() || static_cast<std::uint32_t>(image.width) > kMaxSide ||
      static_cast<std::uint32_t>(image.height) > kMaxSide) {
    return false;
  }
  std::error_code error;
  // The error is not looked at here: without a folder the file below cannot be opened, and that is
  // caught after the write.
  fs::create_directories(folder_, error);
  const fs::path path = EntryPath(key);
  fs::path temporary = path;
  // Kept in the same folder, so the rename stays within one file system. fetch_add gives each
  // concurrent Store on this object its own number.
  temporary += "." + std::to_string(nextTemporary_.fetch_add(1)) + std::string(kTemporarySuffix);
  const std::vector<std::uint8_t> entry = Serialize(KeyBytes(key), image);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(entry.data()),
              static_cast<std::streamsize>(entry.size()));
    // Closing flushes the last bytes, so a full disk shows up in the test below. It also releases
    // the file before it is renamed.
    out.close();
    if (!out) {
      fs::remove(temporary, error);
      return false;
    }
  }
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    return false;
  }
  // Runs after the rename so that the new entry counts too. An entry that alone exceeds maxBytes_
  // is removed again, and Store still returns true.
  DropOldest();
  return true;
}

void ThumbnailCache::DropOldest() const {
  struct Entry {
    fs::path path;
    std::uint64_t size;
    fs::file_time_type used;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    std::error_code statError;
    const std::uint64_t size = it->file_size(statError);
    const fs::file_time_type used = it->last_write_time(statError);
    if (!statError && HasSuffix(it->path(), kEntrySuffix)) {
      entries.push_back({it->path(), size, used});
      total += size;
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.used < b.used; });
  // Oldest first, until the rest fits: three entries of 40 bytes under a limit of 100 total 120,
  // so one goes and 80 remain.
  for (const Entry& entry : entries) {
    if (total <= maxBytes_) {
      break;
    }
    std::error_code removeError;
    // The total falls only when this call removed the file, not when it was already gone or could
    // not be deleted.
    if (fs::remove(entry.path, removeError)) {
      total -= entry.size;
    }
  }
}

fs::path DefaultThumbnailFolder() {
#ifdef _WIN32
  const std::u16string local = platform::GetEnvironmentText(u"LOCALAPPDATA");
  return local.empty() ? fs::path() : fs::path(local) / "afcdesk" / "thumbnails";
#else
  const fs::path cache(platform::GetEnvironmentText(u"XDG_CACHE_HOME"));
  // One test covers both an unset variable, whose path is empty, and a relative one, which the XDG
  // rules say to ignore.
  if (cache.is_absolute()) {
    return cache / "afcdesk" / "thumbnails";
  }
  const std::u16string home = platform::GetEnvironmentText(u"HOME");
  return home.empty() ? fs::path() : fs::path(home) / ".cache" / "afcdesk" / "thumbnails";
#endif
}

}  // namespace media
