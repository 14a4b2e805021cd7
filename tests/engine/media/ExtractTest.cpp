// Thumbnail extraction: which bytes it reads, and what it gives for each kind of file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/media/Decode.h"
#include "engine/media/Exif.h"
#include "engine/media/Extract.h"
#include "engine/media/Heif.h"
#include "platform/FileStream.h"
#include "tests/engine/media/MediaFixtures.h"

namespace {

using mediatest::ReadFixture;

// Runs the extractors over photos held in memory and checks both the result and how many bytes
// were read to get it. Every extraction gets a byte source of its own, so a count covers one call.
// Damaged input is made from good fixtures: Cut shortens a copy, while BodyOf finds a box and
// Patched overwrites a field inside it. The HEIF damage tests first show that the untouched photo
// yields its thumbnail, so a refusal can be put down to the damage.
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
  // Equal counts as well as equal bytes: going through a file must not make extraction ask for
  // more than it does in memory.
  EXPECT_EQ(source.BytesRead(), memory.BytesRead());
}

TEST(ExtractThumbnail, SmallFilesWithoutOneAreReadWhole) {
  for (const char* name : {"plain-o6.jpg", "plain.heic", "screenshot.png"}) {
    SCOPED_TRACE(name);
    const auto file = ReadFixture(name);
    // Guards the fixture: were it larger than the limit, the whole-file fallback would not apply
    // and the checks below would fail for the wrong reason.
    ASSERT_LE(file.size(), media::kWholeFileThumbnailLimit);
    media::MemoryByteSource source(file);
    const auto thumbnail = media::ExtractThumbnail(source);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->bytes, file);
    // Past the limit there is nothing cheap to show.
    media::MemoryByteSource again(file);
    // One byte below the file's size is the largest limit that must still refuse it.
    EXPECT_FALSE(media::ExtractThumbnail(again, file.size() - 1).has_value());
  }
  const auto plain = ReadFixture("plain-o6.jpg");
  media::MemoryByteSource source(plain);
  // The bytes are the stored, unturned photo, so the orientation has to come along for the caller
  // to turn it. The loop above has already asserted that this file gives a thumbnail, hence no
  // check before the dereference.
  EXPECT_EQ(media::ExtractThumbnail(source)->orientation, 6);
}

TEST(ExtractThumbnail, LargePhotosWithoutOneAreNotRead) {
  const auto file = ReadFixture("large-plain.jpg");
  ASSERT_GT(file.size(), media::kWholeFileThumbnailLimit);
  media::MemoryByteSource source(file);
  EXPECT_FALSE(media::ExtractThumbnail(source).has_value());
  // The refusal itself must be cheap: giving up may not cost a pass over the photo's data.
  EXPECT_LT(source.BytesRead(), 4096U);
}

TEST(ExtractThumbnail, VideosAndUnknownFilesGiveNothing) {
  // A whole ftyp box of 0x14 = 20 bytes: size, type, major brand "qt  ", a zero minor version and
  // one compatible brand, "qt  " again.
  std::vector<std::uint8_t> movie{0,   0,   0, 0x14, 'f', 't', 'y', 'p', 'q', 't',
                                  ' ', ' ', 0, 0,    0,   0,   'q', 't', ' ', ' '};
  movie.resize(4096, 0x42);
  std::vector<std::uint8_t> mp4 = movie;
  // Offset 8 is the major brand, after 4 bytes of size and 4 of type. The compatible brand stays
  // "qt  ".
  std::copy_n("isom", 4, mp4.begin() + 8);
  const std::vector<std::uint8_t> text(100, 'a');
  for (const auto& bytes : {movie, mp4, text, std::vector<std::uint8_t>{}}) {
    media::MemoryByteSource source(bytes);
    EXPECT_FALSE(media::ExtractThumbnail(source).has_value());
  }
}

// The first `keep` bytes of a photo, as a copy cut short leaves it.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t keep) {
  // The copy is taken by value, so the caller's photo stays whole for the next length. A `keep`
  // above the size would pad with zeros instead of cutting.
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
    // A limit of 0 rules out the whole-file fallback, which could otherwise hand back the cut file
    // itself as its thumbnail.
    EXPECT_FALSE(media::ExtractThumbnail(again, 0).has_value());
  }
}

// photo.heic with big-endian `value` written over `width` bytes at `at`.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, std::size_t at,
                                  std::uint32_t value, int width) {
  // Goes from the last byte to the first, taking the low byte each time: value 3 with width 2
  // writes 3 at `at` + 1, then 0 at `at`. Bits of `value` beyond `width` bytes are dropped.
  for (int i = width - 1; i >= 0; --i, value >>= 8) {
    bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value);
  }
  return bytes;
}

std::size_t BodyOf(const std::vector<std::uint8_t>& bytes, const char* type) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Takes the first place the four letters occur. They end a box's 8-byte header, so the body
  // starts 4 bytes after the match.
  const std::size_t at = text.find(type);
  // ASSERT_NE needs a function that returns void, so a missing type is recorded here and the test
  // goes on.
  EXPECT_NE(at, std::string_view::npos) << type;
  return at + 4;
}

TEST(ExtractHeifThumbnail, HostileItemsGiveNoThumbnail) {
  const auto file = ReadFixture("photo.heic");
  // heif-enc's layout: the primary is item 1, its thumbnail item 3, referred to
  // by a version-0 iref; iloc is version 0 with 4-byte offsets, lengths and
  // bases (18 bytes an item of one extent), ipma version 0 with 1-byte indexes
  // (the primary's entry first, of 3 properties).
  const std::size_t thmb = BodyOf(file, "thmb");
  // Writing the value a field should already hold must change nothing. This proves each offset
  // before the cases rely on it, so a fixture with another layout fails here. Between the two item
  // numbers lies the 2-byte reference count.
  ASSERT_TRUE(Patched(file, thmb, 3, 2) == file);      // from the thumbnail
  ASSERT_TRUE(Patched(file, thmb + 4, 1, 2) == file);  // to the primary
  // Past version and flags (4), the field sizes (2), the item count (2) and the entries of items 1
  // and 2. Within the entry, the base is at 4, the extent count at 8, the extent's offset at 10
  // and its length at 14.
  const std::size_t thumbnailLocation = BodyOf(file, "iloc") + 4 + 2 + 2 + 2 * 18;
  ASSERT_TRUE(Patched(file, thumbnailLocation, 3, 2) == file);
  // Past version and flags (4), the entry count (4) and the primary's entry: item number (2),
  // property count (1) and 3 properties. In the thumbnail's entry the first property is therefore
  // at 3.
  const std::size_t thumbnailAssociations = BodyOf(file, "ipma") + 4 + 4 + 6;
  ASSERT_TRUE(Patched(file, thumbnailAssociations, 3, 2) == file);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // Each case changes one field of a fresh copy. The base 0xFFFFFF00 lies so near 2^32 that a
  // 32-bit sum with offset and length could wrap round to a small number. In a property byte the
  // top bit marks it essential and the other seven are the index, so 0xFF is index 127 and 0x80 is
  // index 0.
  const std::vector<Case> cases = {
      {"thumbnail of itself", Patched(file, thmb + 4, 3, 2)},
      {"thumbnail of another item", Patched(file, thmb + 4, 2, 2)},
      {"thumbnail of a missing item", Patched(file, thmb + 4, 77, 2)},
      {"the primary its own thumbnail", Patched(file, thmb, 1, 2)},
      {"a thumbnail item that does not exist", Patched(file, thmb, 9, 2)},
      {"data past the end", Patched(file, thumbnailLocation + 4, 0xFFFFFF00, 4)},
      {"data longer than the file", Patched(file, thumbnailLocation + 14, 0x7FFFFFFF, 4)},
      {"no extent", Patched(file, thumbnailLocation + 8, 0, 2)},
      {"property past the list", Patched(file, thumbnailAssociations + 3, 0xFF, 1)},
      {"property 0", Patched(file, thumbnailAssociations + 3, 0x80, 1)},
  };
  media::MemoryByteSource whole(file);
  ASSERT_TRUE(media::ExtractHeifThumbnail(whole).has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    media::MemoryByteSource source(c.bytes);
    EXPECT_FALSE(media::ExtractHeifThumbnail(source).has_value());
  }
}

TEST(MakeThumbnail, AHeifThumbnailKeepsItsRotation) {
  // The thumbnail's last property (pixi, 16 bytes) becomes an irot of the same
  // size: a quarter turn anticlockwise.
  auto file = ReadFixture("photo.heic");
  const std::size_t ipco = BodyOf(file, "ipco");
  const std::vector<std::uint8_t> pixi{0, 0, 0, 16, 'p', 'i', 'x', 'i', 0, 0, 0, 0, 3, 8, 8, 8};
  // The same bytes may occur earlier for the primary, so the last match is taken. find_end returns
  // the end of the file when there is none, hence the check before writing.
  const auto last = std::find_end(file.begin() + static_cast<std::ptrdiff_t>(ipco), file.end(),
                                  pixi.begin(), pixi.end());
  ASSERT_NE(last, file.end());
  // The angle 1 counts quarter turns; the zeros after it only fill the box to 16 bytes, so no size
  // or offset elsewhere has to change.
  const std::vector<std::uint8_t> irot{0, 0, 0, 16, 'i', 'r', 'o', 't', 1, 0, 0, 0, 0, 0, 0, 0};
  std::copy(irot.begin(), irot.end(), last);
  media::MemoryByteSource source(file);
  const auto thumbnail = media::MakeThumbnail(source, 256);
  ASSERT_TRUE(thumbnail.has_value());
  // So few bytes show that the pixels came from the embedded thumbnail and not from decoding the
  // photo.
  EXPECT_LT(source.BytesRead(), file.size() / 8);
  EXPECT_LT(thumbnail->width, thumbnail->height);
  // Upright, the rows are red, green and blue, yellow. Turned anticlockwise, the right column
  // becomes the top row: green, yellow over red, blue.
  mediatest::ExpectQuarters(*thumbnail, mediatest::kGreen, mediatest::kYellow, mediatest::kRed,
                            mediatest::kBlue);
}

TEST(ExtractThumbnail, JpegsCutInsideTheirExifAreNoCheaperThanWhole) {
  const auto file = ReadFixture("photo-o6.jpg");
  media::MemoryByteSource whole(file);
  const auto exif = media::ReadJpegExif(whole);
  ASSERT_TRUE(exif.has_value());
  // SOI, the APP1 marker and length, "Exif\0\0", then the TIFF block with the thumbnail.
  const std::size_t exifEnd = 2 + 4 + 6 + exif->tiff.size();
  // 3 ends inside the APP1 marker, 20 leaves 8 bytes of the TIFF block (20 - 12), and the last
  // loses only the block's final ten bytes.
  for (const std::size_t keep : {std::size_t{3}, std::size_t{20}, exifEnd - 10}) {
    SCOPED_TRACE(keep);
    const auto cut = Cut(file, keep);
    media::MemoryByteSource source(cut);
    EXPECT_FALSE(media::ExtractThumbnail(source, 0).has_value());
  }
}

}  // namespace
