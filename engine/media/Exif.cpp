/*
 * Finds the orientation, the date taken and the embedded thumbnail in a TIFF-structured EXIF
 * block, and can patch the orientation or put such a block into a JPEG. ReadJpegExif walks a
 * JPEG's markers to the block and hands it to ParseTiff, which reads the first directory, the EXIF
 * directory it points to, and the second directory for the thumbnail. Offsets in a block may point
 * anywhere, so directories, text and thumbnail are checked with Holds before use.
 * SetTiffOrientation parses the block again to find the bytes to patch, so it needs no earlier
 * call.
 */
#include "engine/media/Exif.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace media {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kExifIfdTag = 0x8769;
constexpr std::uint16_t kDateTimeOriginalTag = 0x9003;
constexpr std::uint16_t kThumbnailOffsetTag = 0x0201;
constexpr std::uint16_t kThumbnailLengthTag = 0x0202;
constexpr std::uint16_t kTypeAscii = 2;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::size_t kEntrySize = 12;
// A real date takes 20 bytes; more is not a date.
constexpr std::uint32_t kMaxDateLength = 32;

// Reads integers of either byte order, every access checked against the block.
class TiffReader {
 public:
  TiffReader(std::span<const std::uint8_t> bytes, bool bigEndian)
      : bytes_(bytes), bigEndian_(bigEndian) {}

  // Subtracts only after the first test, so a large offset and length cannot wrap round. In a
  // block of 100 bytes, offset 90 with length 10 passes and length 11 does not.
  [[nodiscard]] bool Holds(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  // Does not check its range: both bytes must be known to lie in the block, through Holds or
  // through an entry that ReadDirectory accepted.
  [[nodiscard]] std::uint16_t U16(std::size_t at) const {
    return bigEndian_ ? static_cast<std::uint16_t>(bytes_[at] << 8 | bytes_[at + 1])
                      : static_cast<std::uint16_t>(bytes_[at + 1] << 8 | bytes_[at]);
  }
  [[nodiscard]] std::uint32_t U32(std::size_t at) const {
    return bigEndian_ ? std::uint32_t{U16(at)} << 16 | U16(at + 2)
                      : std::uint32_t{U16(at + 2)} << 16 | U16(at);
  }
  [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
  bool bigEndian_;
};

struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::size_t valueAt;  // the entry's 4-byte value field
};

// The whole entries of the directory at `offset` and the offset of the next one (0: none).
struct Directory {
  std::vector<Entry> entries;
  std::uint32_t next = 0;
};

std::optional<Directory> ReadDirectory(const TiffReader& tiff, std::uint32_t offset) {
  // The TIFF header fills the first 8 bytes, so no directory can begin there; this also turns away
  // an offset of 0.
  if (offset < 8 || !tiff.Holds(offset, 2)) {
    return std::nullopt;
  }
  const std::uint16_t count = tiff.U16(offset);
  Directory directory;
  std::size_t at = offset + 2;
  // A count larger than the block can hold ends the loop early and keeps the entries that fit. For
  // a directory at 8 the first entry begins at 10 and its value field at 18.
  for (std::uint16_t i = 0; i < count && tiff.Holds(at, kEntrySize); ++i, at += kEntrySize) {
    directory.entries.push_back({tiff.U16(at), tiff.U16(at + 2), tiff.U32(at + 4), at + 8});
  }
  // The link follows the last declared entry, so after a cut-off list `at` is not its place and
  // `next` stays 0.
  if (directory.entries.size() == count && tiff.Holds(at, 4)) {
    directory.next = tiff.U32(at);
  }
  return directory;
}

std::optional<std::uint32_t> UnsignedValue(const TiffReader& tiff, const Entry& entry) {
  if (entry.count != 1) {
    return std::nullopt;
  }
  // A SHORT fills the first two bytes of the value field in either byte order, so it cannot be
  // read as a 32-bit number.
  if (entry.type == kTypeShort) {
    return tiff.U16(entry.valueAt);
  }
  if (entry.type == kTypeLong) {
    return tiff.U32(entry.valueAt);
  }
  return std::nullopt;
}

std::string AsciiValue(const TiffReader& tiff, const Entry& entry) {
  if (entry.type != kTypeAscii || entry.count == 0 || entry.count > kMaxDateLength) {
    return {};
  }
  // Text of up to 4 bytes sits in the entry itself; for longer text, such as a 20-byte date, the
  // field holds its offset in the block.
  const std::size_t at = entry.count <= 4 ? entry.valueAt : tiff.U32(entry.valueAt);
  if (!tiff.Holds(at, entry.count)) {
    return {};
  }
  const auto text = tiff.Bytes().subspan(at, entry.count);
  const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
  return {text.begin(), end};
}

void ReadPrimaryDirectory(const TiffReader& tiff, const Directory& ifd0, ExifFacts& facts) {
  for (const Entry& entry : ifd0.entries) {
    if (entry.tag == kOrientationTag && entry.type == kTypeShort && entry.count == 1) {
      // The position is kept even when the value is out of range: a stored 0 is reported as 1, yet
      // SetTiffOrientation can still overwrite it.
      facts.orientationAt = entry.valueAt;
      const std::uint16_t value = tiff.U16(entry.valueAt);
      facts.orientation = value >= 1 && value <= 8 ? value : 1;
    } else if (entry.tag == kExifIfdTag) {
      const auto offset = UnsignedValue(tiff, entry);
      const auto exif = offset ? ReadDirectory(tiff, *offset) : std::nullopt;
      for (const Entry& inner : exif ? exif->entries : std::vector<Entry>{}) {
        if (inner.tag == kDateTimeOriginalTag) {
          facts.dateTimeOriginal = AsciiValue(tiff, inner);
        }
      }
    }
  }
}

std::optional<Extent> ReadThumbnailDirectory(const TiffReader& tiff, const Directory& ifd1) {
  std::optional<std::uint32_t> offset;
  std::optional<std::uint32_t> length;
  for (const Entry& entry : ifd1.entries) {
    if (entry.tag == kThumbnailOffsetTag) {
      offset = UnsignedValue(tiff, entry);
    } else if (entry.tag == kThumbnailLengthTag) {
      length = UnsignedValue(tiff, entry);
    }
  }
  // ExtractThumbnail copies this range without checking it again, so an empty one or one that
  // leaves the block must be refused here.
  if (!offset || !length || *length == 0 || !tiff.Holds(*offset, *length)) {
    return std::nullopt;
  }
  return Extent{*offset, *length};
}

std::optional<TiffReader> OpenTiff(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) {
    return std::nullopt;
  }
  const bool big = bytes[0] == 'M' && bytes[1] == 'M';
  const bool little = bytes[0] == 'I' && bytes[1] == 'I';
  if (!big && !little) {
    return std::nullopt;
  }
  TiffReader tiff(bytes, big);
  if (tiff.U16(2) != 42) {
    return std::nullopt;
  }
  return tiff;
}

}  // namespace

ExifFacts ParseTiff(std::span<const std::uint8_t> bytes) {
  ExifFacts facts;
  const auto tiff = OpenTiff(bytes);
  if (!tiff) {
    return facts;
  }
  const std::uint32_t ifd0Offset = tiff->U32(4);
  const auto ifd0 = ReadDirectory(*tiff, ifd0Offset);
  if (!ifd0) {
    return facts;
  }
  ReadPrimaryDirectory(*tiff, *ifd0, facts);
  // A link back to the first directory would pass its entries off as the thumbnail's. Just this
  // one link is followed, so a longer loop cannot trap the parser.
  if (ifd0->next != 0 && ifd0->next != ifd0Offset) {
    if (const auto ifd1 = ReadDirectory(*tiff, ifd0->next)) {
      facts.thumbnail = ReadThumbnailDirectory(*tiff, *ifd1);
    }
  }
  return facts;
}

bool SetTiffOrientation(std::span<std::uint8_t> bytes, int orientation) {
  const ExifFacts facts = ParseTiff(bytes);
  if (!facts.orientationAt) {
    return false;
  }
  const auto value = static_cast<std::uint8_t>(orientation);
  // The first byte is enough to tell the order, because a position is found only in a block that
  // OpenTiff accepted. The value 1 is stored as 00 01 after MM and as 01 00 after II.
  const bool big = bytes[0] == 'M';
  bytes[*facts.orientationAt] = big ? 0 : value;
  bytes[*facts.orientationAt + 1] = big ? value : 0;
  return true;
}

std::vector<std::uint8_t> WithExifSegment(std::span<const std::uint8_t> jpeg,
                                          std::span<const std::uint8_t> tiff) {
  constexpr std::array<std::uint8_t, 6> kExifHeader{'E', 'x', 'i', 'f', 0, 0};
  if (jpeg.size() < 2) {
    return {};
  }
  std::span<const std::uint8_t> rest = jpeg.subspan(2);
  if (rest.size() >= 4 && rest[0] == 0xFF && rest[1] == 0xE0) {
    // A segment's length counts its own two bytes but not the marker, hence the 2: a length of 16
    // drops 18 bytes. The minimum keeps a length past the end from leaving the span.
    rest = rest.subspan(std::min<std::size_t>(rest.size(), 2 + (rest[2] << 8 | rest[3])));
  }
  std::vector<std::uint8_t> out{0xFF, 0xD8};
  // This length has to fit in 16 bits, so the block can have at most 65527 bytes.
  const std::size_t segmentLength = 2 + kExifHeader.size() + tiff.size();
  if (!tiff.empty() && segmentLength <= 0xFFFF) {
    out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(segmentLength >> 8),
                           static_cast<std::uint8_t>(segmentLength)});
    out.insert(out.end(), kExifHeader.begin(), kExifHeader.end());
    out.insert(out.end(), tiff.begin(), tiff.end());
  }
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

bool LooksLikeJpeg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::optional<JpegExif> ReadJpegExif(ByteSource& source) {
  // Cameras put EXIF among the first few segments; a file with more before
  // its first scan is not worth walking.
  constexpr int kMaxSegments = 64;
  constexpr std::uint8_t kApp1 = 0xE1;
  constexpr std::uint8_t kStartOfScan = 0xDA;
  constexpr std::uint8_t kEndOfImage = 0xD9;
  constexpr std::array<std::uint8_t, 6> kExifHeader{'E', 'x', 'i', 'f', 0, 0};

  std::array<std::uint8_t, 4> head{};
  if (source.ReadAt(0, std::span(head).first(2)) != 2 || head[0] != 0xFF || head[1] != 0xD8) {
    return std::nullopt;
  }
  std::uint64_t at = 2;
  for (int segment = 0; segment < kMaxSegments; ++segment) {
    if (source.ReadAt(at, head) != head.size() || head[0] != 0xFF) {
      return std::nullopt;
    }
    const std::uint8_t marker = head[1];
    if (marker == 0xFF) {  // fill byte before a marker
      at += 1;
      continue;
    }
    if (marker == kStartOfScan || marker == kEndOfImage) {
      return std::nullopt;
    }
    const std::uint16_t length = static_cast<std::uint16_t>(head[2] << 8 | head[3]);
    if (length < 2) {
      return std::nullopt;
    }
    // APP1 also carries other data, such as XMP, so a segment without the EXIF header is stepped
    // over and the walk goes on.
    if (marker == kApp1 && length >= 2 + kExifHeader.size()) {
      std::array<std::uint8_t, kExifHeader.size()> header{};
      if (source.ReadAt(at + 4, header) == header.size() && header == kExifHeader) {
        // The block begins 10 bytes after the segment's start: marker, length and EXIF header. A
        // length of 108 leaves 100 bytes for it.
        auto tiff = ReadRange(source, {at + 4 + header.size(), length - 2 - header.size()}, length);
        if (!tiff) {
          return std::nullopt;
        }
        JpegExif exif{std::move(*tiff), {}};
        exif.facts = ParseTiff(exif.tiff);
        return exif;
      }
    }
    at += 2 + std::uint64_t{length};
  }
  return std::nullopt;
}

}  // namespace media
