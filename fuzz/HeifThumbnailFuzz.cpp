// A HEIF's thumbnail item from hostile bytes: boxes that overrun their parent
// or the file, item references that loop or point nowhere, extents outside the
// file, property indexes past the list. Each must end as "no thumbnail" (or a
// small HEIF that libheif decodes within the pixel cap), never as a crash, a
// hang or unbounded memory.
#include <cstdlib>

#include "engine/media/Decode.h"
#include "engine/media/Heif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  media::MemoryByteSource source(std::span<const std::uint8_t>(data, size));
  const auto thumbnail = media::ExtractHeifThumbnail(source);
  // What it reads is at most the meta box and the thumbnail's data, each once.
  if (source.BytesRead() > 2 * size + 1024) std::abort();
  if (!thumbnail) return 0;
  const media::EncodedImage encoded{media::MediaFormat::Heif, *thumbnail, 1};
  const media::DecodeLimits limits{64, 64, 1 << 20};
  if (const auto image = media::DecodeImage(encoded, limits)) {
    if (!image->Valid() || image->width > 64 || image->height > 64) std::abort();
  }
  return 0;
}
