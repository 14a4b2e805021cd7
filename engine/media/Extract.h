// The cheapest picture of a photo: its embedded thumbnail, or the whole file when small.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/media/ByteSource.h"

namespace media {

enum class MediaFormat : std::uint8_t { Unknown, Jpeg, Heif, Png, Gif, Video };

// The format told by the first bytes (the only ones read).
[[nodiscard]] MediaFormat DetectFormat(ByteSource& source);

// Coded picture bytes, as a decoder takes them.
struct EncodedImage {
  MediaFormat format = MediaFormat::Unknown;
  std::vector<std::uint8_t> bytes;
  // EXIF Orientation to apply after decoding; HEIF carries its own rotation inside.
  int orientation = 1;
};

// Past this a whole file is not read for a thumbnail.
inline constexpr std::uint64_t kWholeFileThumbnailLimit = 2 << 20;

// The thumbnail a photo carries (a JPEG's EXIF thumbnail, a HEIF's thumbnail
// item), else the whole file when it is at most `wholeFileLimit` bytes (also
// PNG and GIF). Nothing for a video, an unknown format, a large file without a
// thumbnail, a malformed one or a failing read.
[[nodiscard]] std::optional<EncodedImage> ExtractThumbnail(
    ByteSource& source, std::uint64_t wholeFileLimit = kWholeFileThumbnailLimit);

// The whole file for a preview, with its JPEG orientation; nothing past `limit`
// bytes, for a video or an unknown format, or on a failing read.
[[nodiscard]] std::optional<EncodedImage> ReadWholeImage(ByteSource& source, std::uint64_t limit);

}  // namespace media
