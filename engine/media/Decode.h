// Decoding photos to pixels (JPEG by libjpeg-turbo, HEIF by libheif, PNG by
// libpng) and HEIF to JPEG conversion. Built where those libraries are
// (AFCDESK_MEDIA_DECODE); GIF is left to the views.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/media/ByteSource.h"
#include "engine/media/Extract.h"
#include "engine/media/Image.h"

namespace media {

struct DecodeLimits {
  int maxWidth = 256;  // the box the result fits in
  int maxHeight = 256;
  // The most pixels a decoder may produce before scaling; larger pictures are refused.
  std::uint64_t maxPixels = std::uint64_t{64} << 20;
};

// The picture upright and fitted into the limits' box; nothing for a format
// not decoded here, damaged data or a picture past the pixel cap. A JPEG is
// decoded at the smallest of libjpeg-turbo's scales that still fills the box.
[[nodiscard]] std::optional<Image> DecodeImage(const EncodedImage& encoded,
                                               const DecodeLimits& limits);

// A thumbnail for a `side` x `side` box, read as cheaply as ExtractThumbnail reads.
[[nodiscard]] std::optional<Image> MakeThumbnail(ByteSource& source, int side);

inline constexpr int kDefaultJpegQuality = 92;

// Writes the primary image of the HEIF `source` to `target` as a JPEG. The
// pixels are turned upright and the EXIF block (date taken and all) is kept,
// its Orientation set to 1. The caller picks a temporary target and keeps the
// modification time. Returns an empty text on success, else what failed.
[[nodiscard]] std::string ConvertHeifToJpeg(ByteSource& source, const std::filesystem::path& target,
                                            int quality = kDefaultJpegQuality,
                                            std::uint64_t maxPixels = std::uint64_t{64} << 20);

}  // namespace media
