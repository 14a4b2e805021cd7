// Thumbnail extraction: which bytes it reads, and what it gives for each kind of file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/media/Exif.h"
#include "engine/media/Extract.h"
#include "engine/media/Heif.h"
#include "platform/FileStream.h"
#include "tests/engine/media/MediaFixtures.h"

namespace {

using mediatest::ReadFixture;

TEST(ExtractThumbnail, ReadsOnlyTheHeaderOfPhotosThatCarryAThumbnail) {
  struct Case {
    const char* name;
    media::MediaFormat format;
    int orientation;
  };
  for (const Case& c : {Case{"photo-o1.jpg", media::MediaFormat::Jpeg, 1},
                        Case{"photo-o6.jpg", media::MediaFormat::Jpeg, 6},
                        Case{"photo-o8.jpg", media::MediaFormat::Jpeg, 8},
                        Case{"photo.heic", media::MediaFormat::Heif, 1}}) {
    SCOPED_TRACE(c.name);
    const auto file = ReadFixture(c.name);
    media::MemoryByteSource source(file);
    const auto thumbnail = media::ExtractThumbnail(source);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->format, c.format);
    EXPECT_EQ(thumbnail->orientation, c.orientation);
    // The thumbnail and the boxes or segments around it: a small part of the photo.
    EXPECT_LT(source.BytesRead(), file.size() / 8) << "of " << file.size();
    EXPECT_LT(thumbnail->bytes.size(), file.size() / 8);
  }
}

TEST(ExtractThumbnail, ReadsTheSameThroughAFileStream) {
  const auto file = ReadFixture("photo.heic");
  media::MemoryByteSource memory(file);
  const auto expected = media::ExtractThumbnail(memory);
  platform::TFileStream stream(mediatest::Fixture("photo.heic").u16string(),
                               platform::TFileOpen::OpenRead);
  media::StreamByteSource source(stream);
  const auto thumbnail = media::ExtractThumbnail(source);
  ASSERT_TRUE(expected.has_value());
  ASSERT_TRUE(thumbnail.has_value());
  EXPECT_EQ(thumbnail->bytes, expected->bytes);
  EXPECT_EQ(source.BytesRead(), memory.BytesRead());
}

TEST(ExtractThumbnail, SmallFilesWithoutOneAreReadWhole) {
  for (const char* name : {"plain-o6.jpg", "plain.heic", "screenshot.png"}) {
    SCOPED_TRACE(name);
    const auto file = ReadFixture(name);
    ASSERT_LE(file.size(), media::kWholeFileThumbnailLimit);
    media::MemoryByteSource source(file);
    const auto thumbnail = media::ExtractThumbnail(source);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->bytes, file);
    // Past the limit there is nothing cheap to show.
    media::MemoryByteSource again(file);
    EXPECT_FALSE(media::ExtractThumbnail(again, file.size() - 1).has_value());
  }
  const auto plain = ReadFixture("plain-o6.jpg");
  media::MemoryByteSource source(plain);
  EXPECT_EQ(media::ExtractThumbnail(source)->orientation, 6);
}

TEST(ExtractThumbnail, LargePhotosWithoutOneAreNotRead) {
  const auto file = ReadFixture("large-plain.jpg");
  ASSERT_GT(file.size(), media::kWholeFileThumbnailLimit);
  media::MemoryByteSource source(file);
  EXPECT_FALSE(media::ExtractThumbnail(source).has_value());
  EXPECT_LT(source.BytesRead(), 4096U);
}

TEST(ExtractThumbnail, VideosAndUnknownFilesGiveNothing) {
  std::vector<std::uint8_t> movie{0,   0,   0, 0x14, 'f', 't', 'y', 'p', 'q', 't',
                                  ' ', ' ', 0, 0,    0,   0,   'q', 't', ' ', ' '};
  movie.resize(4096, 0x42);
  std::vector<std::uint8_t> mp4 = movie;
  std::copy_n("isom", 4, mp4.begin() + 8);
  const std::vector<std::uint8_t> text(100, 'a');
  for (const auto& bytes : {movie, mp4, text, std::vector<std::uint8_t>{}}) {
    media::MemoryByteSource source(bytes);
    EXPECT_FALSE(media::ExtractThumbnail(source).has_value());
  }
}

// The first `keep` bytes of a photo, as a copy cut short leaves it.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

TEST(ExtractHeifThumbnail, TruncatedFilesGiveNoThumbnail) {
  const auto file = ReadFixture("photo.heic");
  media::MemoryByteSource whole(file);
  ASSERT_TRUE(media::ExtractHeifThumbnail(whole).has_value());
  // Inside ftyp, inside meta, and past meta where the thumbnail's data lies.
  for (const std::size_t keep :
       {std::size_t{10}, std::size_t{100}, std::size_t{400}, file.size() / 2}) {
    SCOPED_TRACE(keep);
    const auto cut = Cut(file, keep);
    media::MemoryByteSource source(cut);
    EXPECT_FALSE(media::ExtractHeifThumbnail(source).has_value());
    media::MemoryByteSource again(cut);
    EXPECT_FALSE(media::ExtractThumbnail(again, 0).has_value());
  }
}

TEST(ExtractThumbnail, JpegsCutInsideTheirExifAreNoCheaperThanWhole) {
  const auto file = ReadFixture("photo-o6.jpg");
  media::MemoryByteSource whole(file);
  const auto exif = media::ReadJpegExif(whole);
  ASSERT_TRUE(exif.has_value());
  // SOI, the APP1 marker and length, "Exif\0\0", then the TIFF block with the thumbnail.
  const std::size_t exifEnd = 2 + 4 + 6 + exif->tiff.size();
  for (const std::size_t keep : {std::size_t{3}, std::size_t{20}, exifEnd - 10}) {
    SCOPED_TRACE(keep);
    const auto cut = Cut(file, keep);
    media::MemoryByteSource source(cut);
    EXPECT_FALSE(media::ExtractThumbnail(source, 0).has_value());
  }
}

}  // namespace
