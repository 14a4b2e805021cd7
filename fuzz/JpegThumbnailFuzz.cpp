// A JPEG's EXIF thumbnail and orientation from hostile bytes: the TIFF block
// parsed alone and within a JPEG, then the thumbnail decoded. Offsets outside
// the file, directories that point back, huge declared sizes and cut files
// must end as "no thumbnail", never as a crash, a hang or unbounded memory.
#include <cstdlib>

#include "engine/media/Decode.h"
#include "engine/media/Exif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const media::ExifFacts facts = media::ParseTiff(bytes);
  if (facts.orientation < 1 || facts.orientation > 8) std::abort();
  if (facts.thumbnail && facts.thumbnail->offset + facts.thumbnail->length > size) std::abort();

  media::MemoryByteSource source(bytes);
  const auto thumbnail = media::ExtractThumbnail(source);
  if (!thumbnail) return 0;
  if (thumbnail->bytes.size() > size) std::abort();
  if (thumbnail->orientation < 1 || thumbnail->orientation > 8) std::abort();
  const media::DecodeLimits limits{64, 64, 1 << 20};
  if (const auto image = media::DecodeImage(*thumbnail, limits)) {
    if (!image->Valid() || image->width > 64 || image->height > 64) std::abort();
  }
  return 0;
}
