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
  // Pictures of more pixels than this (as their headers declare) are refused:
  // decoders hold a whole picture, or its coefficients, in memory.
  std::uint64_t maxPixels = std::uint64_t{64} << 20;
};

// The picture upright and fitted into the limits' box; nothing for a format
// not decoded here, damaged data or a picture past the pixel cap. A JPEG is
// decoded at the scale ChooseJpegScale gives.
[[nodiscard]] std::optional<Image> DecodeImage(const EncodedImage& encoded,
                                               const DecodeLimits& limits);

struct JpegScale {
  int num = 1;
  int denom = 1;
};

// The smallest of libjpeg-turbo's scales (1/8 to 1) at which a stored
// `width` x `height` JPEG still covers the picture fitted into the box.
[[nodiscard]] JpegScale ChooseJpegScale(int width, int height, int boxWidth, int boxHeight);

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
