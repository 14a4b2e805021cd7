// The few EXIF facts a photo view needs, read from a JPEG's header or any TIFF-structured block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/media/ByteSource.h"

namespace media {

struct ExifFacts {
  // EXIF Orientation, 1 (upright) to 8; 1 when missing or out of range.
  int orientation = 1;
  // Where the Orientation value sits in the block, for rewriting it in place.
  std::optional<std::size_t> orientationAt;
  // The embedded JPEG thumbnail (IFD1), relative to the block's start.
  std::optional<Extent> thumbnail;
  // "YYYY:MM:DD HH:MM:SS", or empty.
  std::string dateTimeOriginal;
};

// Facts of a TIFF-structured block (byte order mark first); offsets that point
// outside the block are ignored.
[[nodiscard]] ExifFacts ParseTiff(std::span<const std::uint8_t> tiff);

// Sets the Orientation value in place; false when the block has none.
[[nodiscard]] bool SetTiffOrientation(std::span<std::uint8_t> tiff, int orientation);

struct JpegExif {
  std::vector<std::uint8_t> tiff;  // the APP1 payload after "Exif\0\0"
  ExifFacts facts;
};

// A JPEG's EXIF block, found by walking the markers before the first scan and
// reading only the APP1 segment that holds it. Nothing for a file that is not a
// JPEG or has none.
[[nodiscard]] std::optional<JpegExif> ReadJpegExif(ByteSource& source);

// The JPEG `jpeg` with `tiff` as its EXIF segment right after the start of
// image, in place of a JFIF segment there (EXIF files go without one). Without
// `tiff`, or with one too large for a segment, the JFIF-less picture alone.
[[nodiscard]] std::vector<std::uint8_t> WithExifSegment(std::span<const std::uint8_t> jpeg,
                                                        std::span<const std::uint8_t> tiff);

// Whether the bytes begin like a JPEG.
[[nodiscard]] bool LooksLikeJpeg(std::span<const std::uint8_t> bytes);

}  // namespace media
