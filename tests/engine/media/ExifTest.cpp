// EXIF facts from TIFF blocks and JPEG headers, hostile ones included.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/media/Exif.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A TIFF block laid out as a camera writes one: IFD0 (Orientation, the EXIF
// IFD), the EXIF IFD (DateTimeOriginal), IFD1 (the thumbnail), the date text,
// then a 4-byte "thumbnail" at offset 106.
struct BlockFields {
  // The defaults describe a sound block, and a test names just the field it wants to spoil. `ifd0`
  // and `ifd1` change only the pointers; Block writes the directories at 8 and 56 regardless.
  bool bigEndian = false;
  std::uint32_t ifd0 = 8;
  std::uint16_t orientation = 6;
  std::uint32_t ifd1 = 56;
  std::uint32_t thumbnailOffset = 106;
  std::uint32_t thumbnailLength = 4;
};

// Each IFD is a 2-byte count, 12-byte entries and a 4-byte link to the next. IFD0 takes 8 to 37
// with its link at 34, the EXIF IFD 38 to 55, IFD1 56 to 85, the date 86 to 105 and the thumbnail
// 106 to 109. Links not written stay zero, which ends the chain.
Bytes Block(const BlockFields& f) {
  Bytes b(110, 0);
  // Tag 0x0112 is stored as 12 01 in little-endian order and 01 12 in big-endian.
  const auto put16 = [&](std::size_t at, std::uint16_t v) {
    b[at + (f.bigEndian ? 1 : 0)] = static_cast<std::uint8_t>(v);
    b[at + (f.bigEndian ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
  };
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at + (f.bigEndian ? 2 : 0), static_cast<std::uint16_t>(v));
    put16(at + (f.bigEndian ? 0 : 2), static_cast<std::uint16_t>(v >> 16));
  };
  // Writes the first 8 of an entry's 12 bytes; the caller puts the value at `at` + 8.
  const auto entry = [&](std::size_t at, std::uint16_t tag, std::uint16_t type, std::uint32_t n) {
    put16(at, tag);
    put16(at + 2, type);
    put32(at + 4, n);
  };
  b[0] = b[1] = f.bigEndian ? 'M' : 'I';
  put16(2, 42);
  put32(4, f.ifd0);
  put16(8, 2);
  entry(10, 0x0112, 3, 1);
  // A 2-byte value fills the first half of its 4-byte field in both byte orders, so no adjustment
  // is needed.
  put16(18, f.orientation);
  entry(22, 0x8769, 4, 1);
  put32(30, 38);
  put32(34, f.ifd1);
  put16(38, 1);
  entry(40, 0x9003, 2, 20);
  // Twenty bytes do not fit into the value field, so it holds their offset. The text has 19
  // characters, and the zero fill supplies the closing NUL.
  put32(48, 86);
  put16(56, 2);
  entry(58, 0x0201, 4, 1);
  put32(66, f.thumbnailOffset);
  entry(70, 0x0202, 4, 1);
  put32(78, f.thumbnailLength);
  const std::string date = "2021:02:03 04:05:06";
  std::copy(date.begin(), date.end(), b.begin() + 86);
  b[106] = 0xFF;
  b[107] = 0xD8;
  b[108] = 0xFF;
  b[109] = 0xD9;
  return b;
}

TEST(ParseTiff, ReadsOrientationDateAndThumbnailInBothByteOrders) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const media::ExifFacts facts = media::ParseTiff(Block({.bigEndian = big}));
    EXPECT_EQ(facts.orientation, 6);
    EXPECT_EQ(facts.dateTimeOriginal, "2021:02:03 04:05:06");
    ASSERT_TRUE(facts.thumbnail.has_value());
    EXPECT_EQ(facts.thumbnail->offset, 106U);
    EXPECT_EQ(facts.thumbnail->length, 4U);
  }
}

TEST(ParseTiff, HostileBlocksGiveNoThumbnailAndNoCrash) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    // What was read before the damage is kept: 6 where IFD0 could still be read, 1 as the default
    // where it could not. The cut at 26 bytes falls inside the second entry, after the orientation
    // at 18. The wrapping case adds 0xFFFFFFF0 and 0x20, which in 32 bits is 0x10 and would seem
    // to lie inside the block.
    int orientation;
  };
  const std::vector<Case> cases = {
      {"IFD0 past the end", [] { return Block({.ifd0 = 0xFFFFFFF0}); }, 1},
      {"IFD1 is IFD0 again", [] { return Block({.ifd1 = 8}); }, 6},
      {"IFD1 past the end", [] { return Block({.ifd1 = 4000}); }, 6},
      {"thumbnail past the end", [] { return Block({.thumbnailOffset = 200}); }, 6},
      {"thumbnail length wraps",
       [] { return Block({.thumbnailOffset = 0xFFFFFFF0, .thumbnailLength = 0x20}); }, 6},
      {"thumbnail runs past the end", [] { return Block({.thumbnailLength = 5}); }, 6},
      {"empty thumbnail", [] { return Block({.thumbnailLength = 0}); }, 6},
      {"cut inside IFD0",
       [] {
         Bytes b = Block({});
         b.resize(26);
         return b;
       },
       6},
      {"cut inside the header",
       [] {
         Bytes b = Block({});
         b.resize(6);
         return b;
       },
       1},
      {"not TIFF",
       [] {
         Bytes b = Block({});
         b[0] = 'X';
         return b;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const media::ExifFacts facts = media::ParseTiff(c.make());
    EXPECT_FALSE(facts.thumbnail.has_value());
    EXPECT_EQ(facts.orientation, c.orientation);
  }
}

TEST(ParseTiff, OrientationOutOfRangeCountsAsUpright) {
  // The nearest values on either side of the valid 1 to 8, and the largest one the field can hold.
  for (const std::uint16_t value : {0, 9, 0xFFFF}) {
    EXPECT_EQ(media::ParseTiff(Block({.orientation = value})).orientation, 1) << value;
  }
}

TEST(SetTiffOrientation, RewritesTheValueInItsByteOrder) {
  for (const bool big : {false, true}) {
    Bytes block = Block({.bigEndian = big});
    ASSERT_TRUE(media::SetTiffOrientation(block, 3));
    // The value sits at 18 and 19, with its low byte last in big-endian order.
    EXPECT_EQ(block[big ? 19 : 18], 3);
    EXPECT_EQ(block[big ? 18 : 19], 0);
    EXPECT_EQ(media::ParseTiff(block).orientation, 3);
  }
  Bytes notTiff(20, 0);
  EXPECT_FALSE(media::SetTiffOrientation(notTiff, 1));
}

// SOI, a JFIF APP0 of `app0Padding` extra bytes, the EXIF APP1, then a long scan.
Bytes Jpeg(std::size_t app0Padding, const Bytes& tiff, std::size_t scanBytes) {
  Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0};
  // A segment's length counts its own two bytes but not the marker: with 3000 bytes of padding it
  // is 3007, stored as 0B BF.
  const std::size_t app0 = 2 + 5 + app0Padding;
  jpeg.insert(jpeg.end(), {static_cast<std::uint8_t>(app0 >> 8), static_cast<std::uint8_t>(app0),
                           'J', 'F', 'I', 'F', 0});
  jpeg.resize(jpeg.size() + app0Padding, 0);
  const Bytes withExif = media::WithExifSegment(Bytes{0xFF, 0xD8}, tiff);
  // WithExifSegment put SOI first: keep what follows it, after our APP0.
  jpeg.insert(jpeg.end(), withExif.begin() + 2, withExif.end());
  // A scan header of the minimum length 2. The filler after it has no 0xFF and so cannot look like
  // a marker.
  jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0, 2});
  jpeg.resize(jpeg.size() + scanBytes, 0x55);
  return jpeg;
}

TEST(ReadJpegExif, ReadsTheExifSegmentAndSkipsTheRest) {
  const Bytes tiff = Block({});
  const Bytes jpeg = Jpeg(3000, tiff, 100000);
  media::MemoryByteSource source(jpeg);
  const auto exif = media::ReadJpegExif(source);
  ASSERT_TRUE(exif.has_value());
  EXPECT_EQ(exif->tiff, tiff);
  EXPECT_EQ(exif->facts.orientation, 6);
  // Two bytes of SOI, two marker heads and the EXIF header: the APP0's padding is skipped.
  EXPECT_LE(source.BytesRead(), tiff.size() + 2 + 4 + 4 + 6);
}

TEST(ReadJpegExif, AnEmptyExifSegmentHoldsNoFacts) {
  // APP1 of length 8: "Exif\0\0" and no TIFF block (found by fuzzing).
  const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0, 0, 0, 0x0B};
  media::MemoryByteSource source(jpeg);
  const auto exif = media::ReadJpegExif(source);
  ASSERT_TRUE(exif.has_value());
  EXPECT_TRUE(exif->tiff.empty());
  EXPECT_EQ(exif->facts.orientation, 1);
  EXPECT_FALSE(exif->facts.thumbnail.has_value());
}

TEST(ReadJpegExif, NothingForDamagedOrForeignFiles) {
  const Bytes good = Jpeg(10, Block({}), 100);
  // The APP1 starts at 21 and its TIFF block at 31, so 9 of the 110 bytes remain.
  Bytes cutInApp1(good.begin(), good.begin() + 40);
  Bytes zeroLength = good;
  // The APP0's length, which cannot be below 2 since it counts itself.
  zeroLength[4] = 0;
  zeroLength[5] = 0;
  // An empty block makes WithExifSegment add no segment, unlike the empty APP1 above, which counts
  // as found.
  Bytes noExif = Jpeg(10, {}, 100);
  const Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Bytes& bytes : {cutInApp1, zeroLength, noExif, png, Bytes{}}) {
    media::MemoryByteSource source(bytes);
    EXPECT_FALSE(media::ReadJpegExif(source).has_value());
  }
}

}  // namespace
