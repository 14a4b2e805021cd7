// Decoding to upright pixels within limits, and HEIF to JPEG conversion.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/media/Decode.h"
#include "engine/media/Exif.h"
#include "tests/engine/media/MediaFixtures.h"

namespace {

using mediatest::ReadFixture;

TEST(MakeThumbnail, ShowsEveryPhotoUprightWithinTheBox) {
  struct Case {
    const char* name;
    bool landscape;
  };
  // `landscape` is the shape as shown, not as stored: photo-o6.jpg is stored 1200 x 1600 but
  // turned to 1600 x 1200, hence true.
  for (const Case& c :
       {Case{"photo-o1.jpg", true}, Case{"photo-o6.jpg", true}, Case{"photo-o8.jpg", true},
        Case{"plain-o6.jpg", true}, Case{"photo.heic", true}, Case{"plain.heic", true},
        Case{"screenshot.png", false}}) {
    SCOPED_TRACE(c.name);
    const auto file = ReadFixture(c.name);
    media::MemoryByteSource source(file);
    const auto thumbnail = media::MakeThumbnail(source, 256);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_LE(thumbnail->width, 256);
    EXPECT_LE(thumbnail->height, 256);
    EXPECT_EQ(thumbnail->width > thumbnail->height, c.landscape);
    mediatest::ExpectUpright(*thumbnail);
  }
}

// The scaled picture must still reach the box on the side that limits the fit. For 1600 x 1200 in
// 256, 1/8 gives 200 x 150, which is too small, so 1/4 with 400 x 300 is chosen; in a box of 200,
// 1/8 is just enough. Scales stop at 1/1, so 16 x 16 is not enlarged.
TEST(ChooseJpegScale, TheSmallestScaleThatStillFillsTheBox) {
  struct Case {
    int width, height, box;
    int num, denom;
  };
  for (const Case& c :
       {Case{4032, 3024, 256, 1, 8}, Case{1600, 1200, 256, 1, 4}, Case{1600, 1200, 200, 1, 8},
        Case{1600, 1200, 1600, 1, 1}, Case{1600, 1200, 4000, 1, 1}, Case{1600, 1200, 1000, 5, 8},
        Case{100, 5000, 256, 1, 8}, Case{16, 16, 256, 1, 1}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                 std::to_string(c.box));
    const media::JpegScale scale = media::ChooseJpegScale(c.width, c.height, c.box, c.box);
    // Cross-multiplied so that equal fractions pass whatever their terms, such as 2/8 for 1/4.
    EXPECT_EQ(scale.num * c.denom, c.num * scale.denom) << scale.num << "/" << scale.denom;
  }
}

TEST(DecodeImage, AJpegScaledDownIsStillTheWholePicture) {
  const auto file = ReadFixture("photo-o6.jpg");  // stored 1200 x 1600, shown 1600 x 1200
  // The box applies to the upright picture: 1200 x 1600 shrinks by 8 to 150 x 200, and orientation
  // 6 turns that into 200 x 150.
  const auto thumbnail = media::DecodeImage({media::MediaFormat::Jpeg, file, 6}, {200, 200});
  ASSERT_TRUE(thumbnail.has_value());
  EXPECT_EQ(thumbnail->width, 200);
  EXPECT_EQ(thumbnail->height, 150);
  mediatest::ExpectUpright(*thumbnail);
}

TEST(DecodeImage, PicturesPastThePixelCapAreRefused) {
  for (const char* name : {"photo-o1.jpg", "photo.heic", "screenshot.png"}) {
    SCOPED_TRACE(name);
    const auto file = ReadFixture(name);
    media::MemoryByteSource source(file);
    const auto whole = media::ReadWholeImage(source, file.size());
    ASSERT_TRUE(whole.has_value());
    // 1600 x 1200 and 750 x 1334 pictures; a small box does not lift the cap.
    EXPECT_TRUE(media::DecodeImage(*whole, {64, 64, 1600 * 1200}).has_value());
    // One pixel below the smallest picture, 750 x 1334 = 1000500, so all three are refused. The
    // cap above equals the largest picture, 1920000 pixels, which shows that the limit itself is
    // allowed.
    EXPECT_FALSE(media::DecodeImage(*whole, {64, 64, 750 * 1334 - 1}).has_value());
  }
}

TEST(DecodeImage, DamagedDataGivesNothing) {
  const auto jpeg = ReadFixture("photo-o1.jpg");
  const auto heif = ReadFixture("photo.heic");
  const auto png = ReadFixture("screenshot.png");
  // Three files cut short, a JPEG labelled as HEIF, and a GIF that is only its signature. The
  // mislabelled one shows that a wrong format is not made good by trying another decoder.
  const std::vector<media::EncodedImage> damaged = {
      {media::MediaFormat::Jpeg, {jpeg.begin(), jpeg.begin() + 100}, 1},
      {media::MediaFormat::Heif, {heif.begin(), heif.begin() + heif.size() / 3}, 1},
      {media::MediaFormat::Png, {png.begin(), png.begin() + 60}, 1},
      {media::MediaFormat::Heif, jpeg, 1},
      {media::MediaFormat::Gif, {'G', 'I', 'F', '8', '9', 'a'}, 1},
  };
  for (const auto& encoded : damaged) {
    EXPECT_FALSE(media::DecodeImage(encoded, {}).has_value());
  }
}

class ConvertHeifToJpeg : public ::testing::Test {
 protected:
  void TearDown() override {
    // The error_code overload does not throw, and a file that a refused conversion did not write
    // is no failure here.
    std::error_code ignored;
    std::filesystem::remove(target_, ignored);
  }

  // The converted file's EXIF and its pixels as turbojpeg reads them again.
  struct Converted {
    media::ExifFacts exif;
    media::Image image;
  };

  // Converts the fixture into `target_` and reads the result back. The pixels come from turbojpeg
  // itself, which ignores EXIF orientation, so the image has the size and direction in which it
  // was stored.
  Converted Convert(const std::string& name) {
    const auto file = ReadFixture(name);
    media::MemoryByteSource source(file);
    const std::string error = media::ConvertHeifToJpeg(source, target_);
    EXPECT_EQ(error, "");
    const auto jpeg = mediatest::ReadFixture(target_.string());
    media::MemoryByteSource converted(jpeg);
    const auto exif = media::ReadJpegExif(converted);
    EXPECT_TRUE(exif.has_value());
    // Frees the decoder however the function is left.
    const std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    EXPECT_EQ(tjDecompressHeader3(decoder.get(), jpeg.data(), jpeg.size(), &width, &height,
                                  &subsampling, &colorspace),
              0);
    media::Image image{width, height, {}};
    // Four bytes per pixel, multiplied as size_t. The pitch of 0 passed to tjDecompress2 means
    // rows without padding, which matches this size: 1600 x 1200 takes 7680000 bytes.
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    EXPECT_EQ(tjDecompress2(decoder.get(), jpeg.data(), jpeg.size(), image.rgba.data(), width, 0,
                            height, TJPF_RGBA, 0),
              0);
    // Without EXIF the default facts are returned, so the tests fail on their expectations instead
    // of reading an empty optional.
    return {exif ? exif->facts : media::ExifFacts{}, image};
  }

  // A random name keeps test processes running side by side from writing the same file.
  std::filesystem::path target_ =
      std::filesystem::temp_directory_path() /
      ("afcdesk-convert-" + std::to_string(std::random_device{}()) + ".jpg");
};

TEST_F(ConvertHeifToJpeg, KeepsTheDateTakenAndThePicture) {
  const Converted converted = Convert("photo.heic");
  EXPECT_EQ(converted.exif.dateTimeOriginal, "2023:07:14 18:30:05");
  // The full size: conversion does not shrink the picture.
  EXPECT_EQ(converted.image.width, 1600);
  EXPECT_EQ(converted.image.height, 1200);
  mediatest::ExpectUpright(converted.image);
}

TEST_F(ConvertHeifToJpeg, SetsOrientationToUprightForThePixelsAsDecoded) {
  // heif-enc kept the JPEG's EXIF (Orientation 6) but not its rotation: a
  // HEIF's own rotation is what viewers follow, so the pixels stand as
  // decoded and the copy must not tell viewers to turn them.
  const auto source = ReadFixture("exif-o6.heic");
  media::MemoryByteSource heif(source);
  const auto thumbnail = media::ExtractThumbnail(heif);
  ASSERT_TRUE(thumbnail.has_value());
  const Converted converted = Convert("exif-o6.heic");
  EXPECT_EQ(converted.exif.orientation, 1);
  // An absent tag also reads as orientation 1, so this makes sure that the copy really holds one.
  ASSERT_TRUE(converted.exif.orientationAt.has_value());
  EXPECT_EQ(converted.exif.dateTimeOriginal, "2023:07:14 18:30:05");
  // Still taller than wide: orientation 6 was not applied to the pixels either.
  EXPECT_EQ(converted.image.width, 1200);
  EXPECT_EQ(converted.image.height, 1600);
}

TEST_F(ConvertHeifToJpeg, RefusesWhatIsNotHeif) {
  const auto file = ReadFixture("photo-o1.jpg");
  media::MemoryByteSource source(file);
  EXPECT_NE(media::ConvertHeifToJpeg(source, target_), "");
  // A refusal must leave no file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(target_));
}

}  // namespace
