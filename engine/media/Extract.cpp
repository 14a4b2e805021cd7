/*
 * Gets coded picture bytes for a photo as cheaply as it can. DetectFormat sorts a source by its
 * first 12 bytes, and that decides where ExtractThumbnail looks: in a JPEG's EXIF block, in a
 * HEIF's thumbnail item, or straight at the whole file. WholeFile hands the caller's size limit to
 * ReadRange. ExtractThumbnail and ReadWholeImage turn standard exceptions into an empty result,
 * while DetectFormat lets them through.
 */
#include "engine/media/Extract.h"

#include <array>
#include <cstring>
#include <exception>

#include "engine/media/Exif.h"
#include "engine/media/Heif.h"

namespace media {
namespace {

bool BrandIsHeif(const std::uint8_t* brand) {
  static constexpr std::array<const char*, 8> kBrands{"heic", "heix", "heim", "heis",
                                                      "hevc", "hevx", "mif1", "msf1"};
  for (const char* known : kBrands) {
    if (std::memcmp(brand, known, 4) == 0) {
      return true;
    }
  }
  return false;
}

std::optional<EncodedImage> WholeFile(ByteSource& source, MediaFormat format, int orientation,
                                      std::uint64_t limit) {
  auto bytes = ReadRange(source, {0, source.Size()}, limit);
  if (!bytes) {
    return std::nullopt;
  }
  return EncodedImage{format, std::move(*bytes), orientation};
}

int JpegOrientation(const std::optional<JpegExif>& exif) {
  return exif ? exif->facts.orientation : 1;
}

}  // namespace

MediaFormat DetectFormat(ByteSource& source) {
  std::array<std::uint8_t, 12> head{};
  const std::size_t got = source.ReadAt(0, head);
  // Each test asks for as many bytes as its signature has, so a 10-byte file can still be a GIF
  // and only the box checks need all 12.
  if (got >= 3 && LooksLikeJpeg(head)) {
    return MediaFormat::Jpeg;
  }
  if (got >= 8 && std::memcmp(head.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
    return MediaFormat::Png;
  }
  if (got >= 6 &&
      (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0)) {
    return MediaFormat::Gif;
  }
  if (got < 12) {
    return MediaFormat::Unknown;
  }
  const auto* type = head.data() + 4;
  if (std::memcmp(type, "ftyp", 4) == 0) {
    // A file with an ftyp box whose major brand is not in the list counts as a video, so it gets
    // neither a thumbnail nor a preview.
    return BrandIsHeif(head.data() + 8) ? MediaFormat::Heif : MediaFormat::Video;
  }
  // QuickTime files from before ftyp begin with one of these.
  for (const char* movieBox : {"moov", "mdat", "wide", "free"}) {
    if (std::memcmp(type, movieBox, 4) == 0) {
      return MediaFormat::Video;
    }
  }
  return MediaFormat::Unknown;
}

std::optional<EncodedImage> ExtractThumbnail(ByteSource& source, std::uint64_t wholeFileLimit) {
  try {
    switch (DetectFormat(source)) {
      case MediaFormat::Jpeg: {
        auto exif = ReadJpegExif(source);
        if (exif && exif->facts.thumbnail) {
          const Extent& inside = *exif->facts.thumbnail;
          const auto begin = exif->tiff.begin() + static_cast<std::ptrdiff_t>(inside.offset);
          std::vector<std::uint8_t> bytes(begin,
                                          begin + static_cast<std::ptrdiff_t>(inside.length));
          // Embedded bytes that do not begin like a JPEG are dropped in favour of the whole file.
          // The thumbnail gets the orientation of the main picture, the only one the facts hold.
          if (LooksLikeJpeg(bytes)) {
            return EncodedImage{MediaFormat::Jpeg, std::move(bytes), exif->facts.orientation};
          }
        }
        return WholeFile(source, MediaFormat::Jpeg, JpegOrientation(exif), wholeFileLimit);
      }
      case MediaFormat::Heif:
        if (auto file = ExtractHeifThumbnail(source)) {
          // Orientation 1 means no turning after decoding: the rebuilt file keeps the item's own
          // property boxes, with a rotation if there was one.
          return EncodedImage{MediaFormat::Heif, std::move(*file), 1};
        }
        return WholeFile(source, MediaFormat::Heif, 1, wholeFileLimit);
      case MediaFormat::Png:
        return WholeFile(source, MediaFormat::Png, 1, wholeFileLimit);
      case MediaFormat::Gif:
        return WholeFile(source, MediaFormat::Gif, 1, wholeFileLimit);
      case MediaFormat::Video:
      case MediaFormat::Unknown:
        return std::nullopt;
    }
  } catch (const std::exception&) {
    // A device that left or a file that went away: no thumbnail, the view keeps its picture.
  }
  return std::nullopt;
}

std::optional<EncodedImage> ReadWholeImage(ByteSource& source, std::uint64_t limit) {
  try {
    const MediaFormat format = DetectFormat(source);
    if (format == MediaFormat::Video || format == MediaFormat::Unknown) {
      return std::nullopt;
    }
    const int orientation = format == MediaFormat::Jpeg ? JpegOrientation(ReadJpegExif(source)) : 1;
    return WholeFile(source, format, orientation, limit);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace media
