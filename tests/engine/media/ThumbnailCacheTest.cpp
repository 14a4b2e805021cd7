// The disk cache of thumbnails: keys, hits, damage and its bound.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/media/ThumbnailCache.h"

namespace {
namespace fs = std::filesystem;

// Exercises the thumbnail cache on a real folder that is made for each test and removed after it.
// Tests store generated pixels under kKey or variants of it, then look them up again, sometimes
// after changing the files behind the cache's back. Files lists what is on disk, which lets a test
// damage an entry, shift its age or count what was left. A folder must outlive the caches opened
// on it, so it is declared first.
class TemporaryFolder {
 public:
  TemporaryFolder()
      : path_(fs::temp_directory_path() /
              ("afcdesk-media-cache-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  ~TemporaryFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor,
    // which would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy's destructor would delete the folder while the original still uses it.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  [[nodiscard]] const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

media::Image Pixels(int width, int height, std::uint8_t seed) {
  media::Image image{width, height, {}};
  for (int i = 0; i < width * height * 4; ++i) {
    // Wraps at 256, so seed 3 gives 3, 10, 17 and so on. Neighbouring bytes differ, so shifted or
    // swapped pixels don't compare equal.
    image.rgba.push_back(static_cast<std::uint8_t>(seed + i * 7));
  }
  return image;
}

const media::ThumbnailKey kKey{"0a1b2c3d4e5f60718293a4b5c6d7e8f901234567",
                               "/DCIM/100APPLE/IMG_0001.JPG", 123456, 1700000000, 256};

std::vector<fs::path> Files(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files.push_back(entry.path());
  }
  return files;
}

TEST(ThumbnailCache, AHitReturnsThePixelsStored) {
  TemporaryFolder folder;
  // 1 MiB is far more than one small entry needs, so the bound plays no part here.
  media::ThumbnailCache cache(folder.Path(), 1 << 20);
  const media::Image image = Pixels(16, 9, 3);
  ASSERT_TRUE(cache.Store(kKey, image));
  const auto found = cache.Find(kKey);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->width, 16);
  EXPECT_EQ(found->height, 9);
  EXPECT_EQ(found->rgba, image.rgba);
  // Another cache over the same folder (the next run) finds it too.
  EXPECT_TRUE(media::ThumbnailCache(folder.Path(), 1 << 20).Find(kKey).has_value());
}

TEST(ThumbnailCache, AnyChangedPartOfTheKeyMisses) {
  TemporaryFolder folder;
  media::ThumbnailCache cache(folder.Path(), 1 << 20);
  ASSERT_TRUE(cache.Store(kKey, Pixels(8, 8, 1)));
  // Five copies of the stored key, each changed in one field below, so every miss can be traced to
  // that field.
  std::vector<media::ThumbnailKey> others(5, kKey);
  others[0].udid = "7f6e5d4c3b2a19081726354453627180a9b8c7d6";
  others[1].path = "/DCIM/100APPLE/IMG_0002.JPG";
  others[2].size += 1;
  others[3].modified += 1;
  others[4].side = 512;
  for (const auto& other : others) {
    EXPECT_FALSE(cache.Find(other).has_value()) << other.udid << other.path << other.size;
  }
}

TEST(ThumbnailCache, FileNamesNeverHoldThePath) {
  TemporaryFolder folder;
  media::ThumbnailCache cache(folder.Path(), 1 << 20);
  ASSERT_TRUE(cache.Store(kKey, Pixels(8, 8, 1)));
  const auto files = Files(folder.Path());
  ASSERT_EQ(files.size(), 1U);  // no temporary file left behind
  const std::string name = files[0].filename().string();
  EXPECT_EQ(name.find("IMG"), std::string::npos) << name;
  EXPECT_EQ(name.find("DCIM"), std::string::npos) << name;
}

TEST(ThumbnailCache, DamagedEntriesMiss) {
  const auto truncate = [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 1); };
  // Overwrites one byte 20 before the end and leaves the file's size alone, so a check of the
  // length can't notice it.
  const auto flipPixel = [](const fs::path& p) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(p) - 20));
    f.put('\x5A');
  };
  const auto empty = [](const fs::path& p) { fs::resize_file(p, 0); };
  using Damage = void (*)(const fs::path&);
  // Lambdas without captures convert to plain function pointers, which lets three different ones
  // share a list.
  for (const Damage damage : {Damage{truncate}, Damage{flipPixel}, Damage{empty}}) {
    TemporaryFolder folder;
    media::ThumbnailCache cache(folder.Path(), 1 << 20);
    ASSERT_TRUE(cache.Store(kKey, Pixels(8, 8, 1)));
    damage(Files(folder.Path()).at(0));
    EXPECT_FALSE(cache.Find(kKey).has_value());
  }
}

TEST(ThumbnailCache, TheBoundDropsTheLeastRecentlyUsed) {
  TemporaryFolder folder;
  const media::Image image = Pixels(32, 32, 5);  // 4 KiB of pixels an entry
  // Room for three entries, not four.
  media::ThumbnailCache cache(folder.Path(), 3 * 4096 + 3 * 512);
  std::vector<media::ThumbnailKey> keys(4, kKey);
  for (std::size_t i = 0; i < 3; ++i) {
    keys[i].path += std::to_string(i);
    ASSERT_TRUE(cache.Store(keys[i], image));
    // Ages one minute apart, the first the oldest.
    for (const auto& file : Files(folder.Path())) {
      // Every round ages all files so far, so the entries end up about 3, 2 and 1 minutes old.
      // Without this, stores in quick succession could share a timestamp and leave the order open.
      fs::last_write_time(file, fs::last_write_time(file) - std::chrono::minutes(1));
    }
  }
  // Using the oldest makes the second the least recently used.
  ASSERT_TRUE(cache.Find(keys[0]).has_value());
  keys[3].path += "3";
  // This store exceeds the bound and has to evict exactly one entry, the second.
  ASSERT_TRUE(cache.Store(keys[3], image));
  EXPECT_TRUE(cache.Find(keys[0]).has_value());
  EXPECT_FALSE(cache.Find(keys[1]).has_value());
  EXPECT_TRUE(cache.Find(keys[2]).has_value());
  EXPECT_TRUE(cache.Find(keys[3]).has_value());
  EXPECT_EQ(Files(folder.Path()).size(), 3U);
}

TEST(ThumbnailCache, AFolderThatCannotBeMadeOnlyMisses) {
  TemporaryFolder folder;
  const fs::path blocker = folder.Path() / "file";
  // The temporary stream closes at the end of the statement, so a regular file stands where the
  // cache needs a parent folder. Unlike removed permissions, this also stops a privileged user.
  std::ofstream(blocker) << "x";
  media::ThumbnailCache cache(blocker / "thumbnails", 1 << 20);
  EXPECT_FALSE(cache.Store(kKey, Pixels(8, 8, 1)));
  EXPECT_FALSE(cache.Find(kKey).has_value());
}

}  // namespace
