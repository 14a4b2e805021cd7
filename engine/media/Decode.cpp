/*
 * Decodes JPEG, HEIF and PNG bytes into RGBA pictures fitted into a box, and converts whole HEIF
 * files to JPEG. DecodeImage picks the decoder by format; each one reads the declared size and
 * checks it against the pixel cap before it allocates or decodes pixels. MakeThumbnail feeds it
 * the small picture that ExtractThumbnail finds. ConvertHeifToJpeg shares the HEIF opening and
 * decoding steps but keeps the full size and carries the EXIF data over. Library objects sit in
 * unique_ptrs, so early returns release them.
 */
#include "engine/media/Decode.h"

#include <libheif/heif.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/media/Exif.h"

namespace media {
namespace {

// Whole files read for a conversion: far above any phone's photo.
constexpr std::uint64_t kMaxConvertedFileSize = std::uint64_t{256} << 20;
// libheif's own guard against huge declared sizes, per side.
constexpr int kMaxHeifSide = 1 << 15;

struct TurboJpegCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpeg = std::unique_ptr<void, TurboJpegCloser>;

struct HeifContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageRelease {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
using HeifContext = std::unique_ptr<heif_context, HeifContextFree>;
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleRelease>;
using HeifImage = std::unique_ptr<heif_image, HeifImageRelease>;

// Frees what libpng attached to the struct, not the struct itself, which is a local of DecodePng.
struct PngImageFree {
  void operator()(png_image* image) const { png_image_free(image); }
};

// Width and height of a `width` x `height` picture fitted into the box.
std::pair<int, int> FittedSize(int width, int height, int boxWidth, int boxHeight) {
  // The 1.0 keeps small pictures from being enlarged. 4096 x 3072 in a 512 x 512 box gives min(1,
  // 0.125, 0.1667) = 0.125, so 512 x 384. Width and height must not be zero, as they are divisors.
  const double scale = std::min(
      {1.0, static_cast<double>(boxWidth) / width, static_cast<double>(boxHeight) / height});
  // Very long pictures would truncate to a zero side: 10000 x 10 in 100 x 100 scales by 0.01 and
  // gives 100 x 1.
  return {std::max(1, static_cast<int>(width * scale)),
          std::max(1, static_cast<int>(height * scale))};
}

bool WithinPixelCap(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits) {
  // Callers pass sides of at most 32 bits, so the 64-bit product can't overflow.
  return width > 0 && height > 0 && width * height <= limits.maxPixels;
}

}  // namespace

// Finds the smallest scale libjpeg-turbo offers that still covers the fitted size, so that the
// decoder does most of the shrinking and FitInto only has to shrink further. 4096 x 3072 in a 600
// x 600 box wants 600 x 450: 1/8 gives 512 x 384, too small, so 1/4 with 1024 x 768 is chosen.
// When no factor qualifies, the default JpegScale stays.
JpegScale ChooseJpegScale(int width, int height, int boxWidth, int boxHeight) {
  const auto [wantWidth, wantHeight] = FittedSize(width, height, boxWidth, boxHeight);
  int factorCount = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
  JpegScale chosen;
  for (int i = 0; i < factorCount; ++i) {
    const tjscalingfactor f = factors[i];
    // Compares fractions by cross-multiplying: 1/4 beats 3/8 because 1 * 8 < 3 * 4. Factors above
    // 1 are passed over.
    if (f.num <= f.denom && f.num * chosen.denom < chosen.num * f.denom &&
        TJSCALED(width, f) >= wantWidth && TJSCALED(height, f) >= wantHeight) {
      chosen = {f.num, f.denom};
    }
  }
  return chosen;
}

namespace {

std::optional<Image> DecodeJpeg(const EncodedImage& encoded, const DecodeLimits& limits) {
  const TurboJpeg decoder(tjInitDecompress());
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (!decoder ||
      tjDecompressHeader3(decoder.get(), encoded.bytes.data(),
                          static_cast<unsigned long>(encoded.bytes.size()), &width, &height,
                          &subsampling, &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    return std::nullopt;
  }
  // The cap applies to the full size, even when a reduced scale would need far less memory.
  if (!WithinPixelCap(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                      limits)) {
    return std::nullopt;
  }
  // The box as the stored (not yet turned) picture sees it.
  const bool onItsSide = encoded.orientation >= 5 && encoded.orientation <= 8;
  const JpegScale scale = onItsSide
                              ? ChooseJpegScale(width, height, limits.maxHeight, limits.maxWidth)
                              : ChooseJpegScale(width, height, limits.maxWidth, limits.maxHeight);
  const tjscalingfactor factor{scale.num, scale.denom};
  const int scaledWidth = TJSCALED(width, factor);
  const int scaledHeight = TJSCALED(height, factor);
  Image image{scaledWidth, scaledHeight, {}};
  image.rgba.resize(static_cast<std::size_t>(scaledWidth) * scaledHeight * 4);
  // Warnings (a few damaged bytes) still leave a picture worth showing.
  if (tjDecompress2(decoder.get(), encoded.bytes.data(),
                    static_cast<unsigned long>(encoded.bytes.size()), image.rgba.data(),
                    scaledWidth, 0, scaledHeight, TJPF_RGBA, TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(decoder.get()) != TJERR_WARNING) {
    return std::nullopt;
  }
  // Turning comes before fitting, because the limits describe the upright picture.
  return FitInto(ApplyOrientation(image, encoded.orientation), limits.maxWidth, limits.maxHeight);
}

// The primary image's handle of a HEIF in memory, within the pixel cap.
struct OpenHeif {
  // Members are destroyed in reverse order, so the handle is released before its context; keep the
  // context first.
  HeifContext context;
  HeifHandle handle;
};

// The context reads `bytes` in place, without a copy, so they must outlive the returned OpenHeif.
std::optional<OpenHeif> OpenPrimary(const std::vector<std::uint8_t>& bytes,
                                    const DecodeLimits& limits) {
  OpenHeif heif{HeifContext(heif_context_alloc()), nullptr};
  if (!heif.context) {
    return std::nullopt;
  }
  // Has to be set before the read, which is where the file's contents get parsed.
  heif_context_set_maximum_image_size_limit(heif.context.get(), kMaxHeifSide);
  heif_image_handle* handle = nullptr;
  if (heif_context_read_from_memory_without_copy(heif.context.get(), bytes.data(), bytes.size(),
                                                 nullptr)
              .code != heif_error_Ok ||
      heif_context_get_primary_image_handle(heif.context.get(), &handle).code != heif_error_Ok) {
    return std::nullopt;
  }
  // Owned from here on, so the return for a picture over the cap releases it too.
  heif.handle.reset(handle);
  if (!WithinPixelCap(static_cast<std::uint64_t>(heif_image_handle_get_width(handle)),
                      static_cast<std::uint64_t>(heif_image_handle_get_height(handle)), limits)) {
    return std::nullopt;
  }
  return heif;
}

// The pixels, rotation and mirroring applied, in one of libheif's interleaved layouts.
HeifImage DecodeHeifPixels(heif_image_handle* handle, heif_chroma chroma) {
  heif_image* image = nullptr;
  if (heif_decode_image(handle, &image, heif_colorspace_RGB, chroma, nullptr).code !=
      heif_error_Ok) {
    return nullptr;
  }
  return HeifImage(image);
}

// Needs no ApplyOrientation, unlike DecodeJpeg: libheif has already turned the pixels. `heif`
// stays alive until the pixels are copied out.
std::optional<Image> DecodeHeif(const EncodedImage& encoded, const DecodeLimits& limits) {
  const auto heif = OpenPrimary(encoded.bytes, limits);
  const HeifImage decoded =
      heif ? DecodeHeifPixels(heif->handle.get(), heif_chroma_interleaved_RGBA) : nullptr;
  if (!decoded) {
    return std::nullopt;
  }
  int stride = 0;
  const std::uint8_t* plane =
      heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
  Image image{heif_image_get_width(decoded.get(), heif_channel_interleaved),
              heif_image_get_height(decoded.get(), heif_channel_interleaved),
              {}};
  // A stride shorter than a row would make the copy below read beyond the row's data.
  if (plane == nullptr || image.width <= 0 || image.height <= 0 || stride < image.width * 4) {
    return std::nullopt;
  }
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  image.rgba.resize(row * image.height);
  // libheif may pad its rows while Image has none, so rows are copied one at a time. At width 100
  // a row is 400 bytes; with a stride of 416, row 2 moves from byte 832 to byte 800.
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(&image.rgba[row * y], plane + static_cast<std::size_t>(stride) * y, row);
  }
  return FitInto(image, limits.maxWidth, limits.maxHeight);
}

std::optional<Image> DecodePng(const EncodedImage& encoded, const DecodeLimits& limits) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // Set up before the first libpng call, so each return below frees the reader's state.
  const std::unique_ptr<png_image, PngImageFree> release(&png);
  if (png_image_begin_read_from_memory(&png, encoded.bytes.data(), encoded.bytes.size()) == 0 ||
      !WithinPixelCap(png.width, png.height, limits)) {
    return std::nullopt;
  }
  // Must come between begin and finish: it tells libpng what to convert to, and PNG_IMAGE_SIZE
  // computes the buffer from it.
  png.format = PNG_FORMAT_RGBA;
  Image image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means packed rows; no background colour or colour map is passed, as RGBA
  // output needs neither.
  if (png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) == 0) {
    return std::nullopt;
  }
  return FitInto(image, limits.maxWidth, limits.maxHeight);
}

// The TIFF part of libheif's "Exif" block, which begins with the offset to it.
std::optional<std::vector<std::uint8_t>> HeifExif(heif_image_handle* handle) {
  heif_item_id id = 0;
  // Room for one ID is given, so at most the first "Exif" block is used.
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> block(heif_image_handle_get_metadata_size(handle, id));
  if (block.size() < 4 ||
      heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) {
    return std::nullopt;
  }
  // The offset is a big-endian 32-bit number counted from behind itself. Bytes 0, 0, 0, 6 skip six
  // more, so the TIFF data begins at block[10].
  const std::uint64_t skip = std::uint64_t{block[0]} << 24 | std::uint64_t{block[1]} << 16 |
                             std::uint64_t{block[2]} << 8 | block[3];
  // The size is at least 4 here, so the subtraction can't wrap. An offset equal to the rest is
  // allowed and gives an empty result.
  if (skip > block.size() - 4) {
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(block.begin() + 4 + static_cast<std::ptrdiff_t>(skip),
                                   block.end());
}

// tjCompress2 allocates its output with TurboJPEG's own allocator, so the buffer has to go back
// through tjFree.
struct TurboJpegFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

}  // namespace

std::optional<Image> DecodeImage(const EncodedImage& encoded, const DecodeLimits& limits) {
  // The decoders rely on a positive box: FittedSize would compute a zero or negative scale from
  // any other.
  if (limits.maxWidth <= 0 || limits.maxHeight <= 0) {
    return std::nullopt;
  }
  switch (encoded.format) {
    case MediaFormat::Jpeg:
      return DecodeJpeg(encoded, limits);
    case MediaFormat::Heif:
      return DecodeHeif(encoded, limits);
    case MediaFormat::Png:
      return DecodePng(encoded, limits);
    case MediaFormat::Gif:
    case MediaFormat::Video:
    case MediaFormat::Unknown:
      break;
  }
  return std::nullopt;
}

// Sets only the square box and leaves the pixel cap at its default. Exceptions from reading the
// source aren't caught here, unlike in ConvertHeifToJpeg.
std::optional<Image> MakeThumbnail(ByteSource& source, int side) {
  const auto encoded = ExtractThumbnail(source);
  return encoded ? DecodeImage(*encoded, {side, side}) : std::nullopt;
}

// Returns an empty string on success, else the reason for the failure. Steps run in order of read,
// decode, encode and write, so the target isn't opened until a complete JPEG is in memory.
std::string ConvertHeifToJpeg(ByteSource& source, const std::filesystem::path& target, int quality,
                              std::uint64_t maxPixels) {
  std::optional<std::vector<std::uint8_t>> bytes;
  try {
    // Asks for the whole file; one longer than 256 MiB comes back as nullopt before anything is
    // read.
    bytes = ReadRange(source, {0, source.Size()}, kMaxConvertedFileSize);
  } catch (const std::exception& error) {
    return error.what();
  }
  if (!bytes) {
    return "the file could not be read whole";
  }
  DecodeLimits limits;
  // Only the cap matters here: OpenPrimary ignores the box, so the picture keeps its full size.
  limits.maxPixels = maxPixels;
  const auto heif = OpenPrimary(*bytes, limits);
  if (!heif) {
    return "not a HEIF picture, or larger than allowed";
  }
  const HeifImage decoded = DecodeHeifPixels(heif->handle.get(), heif_chroma_interleaved_RGB);
  if (!decoded) {
    return "the picture could not be decoded";
  }
  int stride = 0;
  const std::uint8_t* plane =
      heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
  const TurboJpeg encoder(tjInitCompress());
  unsigned char* coded = nullptr;
  unsigned long codedSize = 0;
  // A null buffer with size 0 lets TurboJPEG allocate the output itself. A missing encoder or
  // plane is folded into the same failure path through -1.
  const int failed = encoder && plane
                         ? tjCompress2(encoder.get(), plane, width, stride, height, TJPF_RGB,
                                       &coded, &codedSize, TJSAMP_420, quality, 0)
                         : -1;
  // Takes ownership before the check, so a buffer left by a failed compression is freed as well.
  const std::unique_ptr<unsigned char, TurboJpegFree> release(coded);
  if (failed != 0 || coded == nullptr) {
    return "the JPEG could not be encoded";
  }
  auto tiff = HeifExif(heif->handle.get());
  if (tiff) {
    // The pixels are upright now; the old value would turn them again.
    static_cast<void>(SetTiffOrientation(*tiff, 1));
  }
  // Copies the coded bytes into a new vector with the EXIF segment; an empty span stands for a
  // picture without metadata.
  const std::vector<std::uint8_t> jpeg =
      WithExifSegment({coded, codedSize}, tiff ? std::span<const std::uint8_t>(*tiff)
                                               : std::span<const std::uint8_t>());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  // Closing flushes the last buffered bytes, so the check after it also catches a disk that fills
  // up at the end, as well as a failed open.
  out.close();
  if (!out) {
    return "cannot write " + target.string();
  }
  return {};
}

}  // namespace media
