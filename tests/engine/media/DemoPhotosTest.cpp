// The demo devices' photos: real pictures of every kind the view shows, each
// with the cheap thumbnail it is meant to carry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/media/Decode.h"
#include "engine/media/Heif.h"
#include "tests/engine/media/MediaFixtures.h"

namespace {
namespace fs = std::filesystem;

// The rack the build made with the script, the generator and two benchmark photos.
class DemoPhotos : public ::testing::Test {
 protected:
  static fs::path Rack() { return mediatest::Fixture("demo-rack"); }

  // For example demo-rack/plain-ipad/root/DCIM/100APPLE/IMG_0001.JPG.
  static fs::path Photo(const std::string& device, const std::string& name) {
    return Rack() / device / "root" / "DCIM" / "100APPLE" / name;
  }

  static std::vector<std::uint8_t> Read(const fs::path& path) {
    return mediatest::ReadFixture(path.string());
  }
};

TEST_F(DemoPhotos, JpegsCarryExifThumbnailsInThreeOrientations) {
  for (const char* device : {"jailbroken-iphone", "plain-ipad"}) {
    for (const auto& [name, orientation] :
         {std::pair{"IMG_0001.JPG", 1}, std::pair{"IMG_0002.JPG", 6},
          std::pair{"IMG_0003.JPG", 8}}) {
      SCOPED_TRACE(std::string(device) + " " + name);
      const auto file = Read(Photo(device, name));
      media::MemoryByteSource source(file);
      const auto thumbnail = media::ExtractThumbnail(source);
      ASSERT_TRUE(thumbnail.has_value());
      EXPECT_EQ(thumbnail->format, media::MediaFormat::Jpeg);
      EXPECT_EQ(thumbnail->orientation, orientation);
      // Less than an eighth of the file may be read, which proves that the thumbnail came from the
      // header and not from the whole picture.
      EXPECT_LT(source.BytesRead(), file.size() / 8);
    }
  }
}

TEST_F(DemoPhotos, HeicsCarryThumbnailItemsAndEveryPictureShowsUpright) {
  for (const char* name : {"IMG_0004.HEIC", "IMG_0005.HEIC"}) {
    const auto file = Read(Photo("plain-ipad", name));
    media::MemoryByteSource source(file);
    // Asks the HEIF reader directly, so the embedded item itself must be there; MakeThumbnail
    // below only has to show a picture.
    EXPECT_TRUE(media::ExtractHeifThumbnail(source).has_value()) << name;
  }
  // The shape after turning, which varies between the pictures so that a missed rotation shows up
  // as a wrong comparison.
  struct Case {
    const char* name;
    bool landscape;
  };
  for (const Case& c :
       {Case{"IMG_0001.JPG", true}, Case{"IMG_0002.JPG", false}, Case{"IMG_0003.JPG", true},
        Case{"IMG_0004.HEIC", true}, Case{"IMG_0005.HEIC", false}, Case{"IMG_0006.PNG", false}}) {
    SCOPED_TRACE(c.name);
    const auto file = Read(Photo("jailbroken-iphone", c.name));
    media::MemoryByteSource source(file);
    const auto thumbnail = media::MakeThumbnail(source, 256);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->width > thumbnail->height, c.landscape);
    mediatest::ExpectUpright(*thumbnail);
  }
}

TEST_F(DemoPhotos, TheLivePhotoHasItsMovieAndMoviesGiveNoThumbnail) {
  // IMG_0005.MOV shares its base name with IMG_0005.HEIC, which makes the two a Live Photo. The
  // format must come out as Video from the content, as the source carries no file name.
  for (const char* name : {"IMG_0005.MOV", "IMG_0007.MOV"}) {
    const auto file = Read(Photo("plain-ipad", name));
    media::MemoryByteSource source(file);
    EXPECT_EQ(media::DetectFormat(source), media::MediaFormat::Video) << name;
    EXPECT_FALSE(media::ExtractThumbnail(source).has_value()) << name;
  }
}

TEST_F(DemoPhotos, BenchPhotosWeighTwoToFourMegabytes) {
  const fs::path folder = Rack() / "jailbroken-iphone" / "root" / "DCIM" / "101APPLE";
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++count;
    // The bounds are 2097152 and 4194304 bytes, both included.
    EXPECT_GE(entry.file_size(), 2U << 20) << entry.path();
    EXPECT_LE(entry.file_size(), 4U << 20) << entry.path();
  }
  // Guards the loop above, which would pass without checking anything in an empty folder.
  EXPECT_EQ(count, 2U);
  // The heavy photos belong to one device only.
  EXPECT_FALSE(fs::exists(Rack() / "plain-ipad" / "root" / "DCIM" / "101APPLE"));
}

}  // namespace
