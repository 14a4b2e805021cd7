// Generated photos for the demo devices and the tests, free of anyone's rights:
// pictures whose four corners tell which way is up (red top left, green top
// right, blue bottom left, yellow bottom right), stored turned as a camera
// stores them with the EXIF Orientation that turns them back.
//
//   afcdesk-demo-photos jpeg OUT WIDTH HEIGHT ORIENTATION THUMBNAIL(0|1) [DATE [NOISE]]
//   afcdesk-demo-photos png OUT WIDTH HEIGHT
//   afcdesk-demo-photos batch FOLDER COUNT      IMG_1001.JPG... of 2 to 4 MB each
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/media/Exif.h"
#include "engine/media/Image.h"

namespace {

struct Corner {
  std::uint8_t r, g, b;
};
constexpr Corner kTopLeft{220, 30, 30};
constexpr Corner kTopRight{30, 200, 30};
constexpr Corner kBottomLeft{30, 30, 220};
constexpr Corner kBottomRight{230, 220, 40};

// The upright picture: four coloured quarters, with `noise` (0 to 127) of
// grain from `seed`; grain is what makes a large photo large.
media::Image Quarters(int width, int height, int noise, std::uint32_t seed) {
  media::Image image{width, height, {}};
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  // The same seed gives the same grain, so a picture can be made again byte for byte. The
  // arithmetic wraps at 32 bits on purpose.
  std::uint32_t state = seed * 2654435761U + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // With an odd width the middle column belongs to the right half: of 5 columns, 0 and 1 are
      // left and 2 to 4 right. Rows split the same way.
      const bool right = x >= width / 2;
      const Corner c =
          y < height / 2 ? (right ? kTopRight : kTopLeft) : (right ? kBottomRight : kBottomLeft);
      std::uint8_t* pixel = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const std::uint8_t channels[3] = {c.r, c.g, c.b};
      for (int i = 0; i < 3; ++i) {
        state = state * 1664525U + 1013904223U;
        // The top byte is used because the low bits of such a generator repeat quickly. A noise of
        // 4 takes it modulo 9, giving 0 to 8, and shifts that to -4 to 4.
        const int grain = noise == 0 ? 0 : static_cast<int>(state >> 24) % (2 * noise + 1) - noise;
        // Grain can push a channel out of range: 230 + 40 is held at 255 instead of wrapping to
        // 14.
        pixel[i] = static_cast<std::uint8_t>(std::clamp(channels[i] + grain, 0, 255));
      }
      pixel[3] = 255;
    }
  }
  return image;
}

// The stored picture that EXIF `orientation` shows as `upright`.
media::Image StoredFor(const media::Image& upright, int orientation) {
  // The quarter turns 6 and 8 undo each other, and the other orientations undo themselves. For 6,
  // a 40 x 30 upright picture is stored as 30 x 40 by applying 8, and a viewer applying 6 gets 40
  // x 30 back.
  const int inverse = orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
  return media::ApplyOrientation(upright, inverse);
}

struct TurboJpegCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
// The coded buffer comes from TurboJPEG's own allocator, so it must go back through tjFree, not
// delete or free.
struct TurboJpegFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

std::vector<std::uint8_t> EncodeJpeg(const media::Image& image, int quality) {
  const std::unique_ptr<void, TurboJpegCloser> encoder(tjInitCompress());
  unsigned char* coded = nullptr;
  unsigned long size = 0;
  // `coded` starts null, so the library allocates the buffer. The pitch of 0 means rows without
  // padding, which is how Image stores them.
  const int failed = tjCompress2(encoder.get(), image.rgba.data(), image.width, 0, image.height,
                                 TJPF_RGBA, &coded, &size, TJSAMP_420, quality, 0);
  // Takes the buffer over before the result is tested, so that it is freed on the throwing path
  // too.
  const std::unique_ptr<unsigned char, TurboJpegFree> release(coded);
  if (failed != 0) {
    throw std::runtime_error(tjGetErrorStr2(encoder.get()));
  }
  // The bytes are copied into the returned vector before `release` frees them.
  return {coded, coded + size};
}

// A little-endian TIFF block: IFD0 with Orientation and the EXIF IFD (the date
// taken), then IFD1 with the thumbnail when there is one.
class TiffWriter {
 public:
  // Low byte first, as the "II" mark at the head of the block promises: 0x0112 is written as 12
  // 01.
  void U16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  void U32(std::uint32_t value) {
    U16(static_cast<std::uint16_t>(value));
    U16(static_cast<std::uint16_t>(value >> 16));
  }
  // An entry takes 12 bytes, a size the offsets in ExifBlock count on. A single SHORT (type 3)
  // sits in the first two bytes of the value field and zeros fill the rest; otherwise the field
  // holds a LONG or the offset of the data.
  void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    U16(tag);
    U16(type);
    U32(count);
    if (type == 3 && count == 1) {
      U16(static_cast<std::uint16_t>(value));
      U16(0);
    } else {
      U32(value);
    }
  }
  void Append(std::span<const std::uint8_t> more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
  }
  [[nodiscard]] std::uint32_t Size() const { return static_cast<std::uint32_t>(bytes_.size()); }
  [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> ExifBlock(int orientation, const std::string& date,
                                    const std::vector<std::uint8_t>& thumbnail) {
  // Offsets from the start of the block, each being the one before plus its size: a directory
  // takes 2 bytes of count, 12 per entry and 4 for the next offset. They come to 8, 38, 56, 76 and
  // 118. The writes below must keep this order and these entry counts, or the offsets point at the
  // wrong bytes.
  constexpr std::uint32_t kIfd0 = 8;
  constexpr std::uint32_t kExifIfd = kIfd0 + 2 + 2 * 12 + 4;
  constexpr std::uint32_t kDate = kExifIfd + 2 + 12 + 4;
  constexpr std::uint32_t kDateLength = 20;
  constexpr std::uint32_t kIfd1 = kDate + kDateLength;
  constexpr std::uint32_t kThumbnail = kIfd1 + 2 + 3 * 12 + 4;
  TiffWriter tiff;
  tiff.Append(std::vector<std::uint8_t>{'I', 'I', 42, 0});
  tiff.U32(kIfd0);
  tiff.U16(2);
  tiff.Entry(0x0112, 3, 1, static_cast<std::uint32_t>(orientation));
  tiff.Entry(0x8769, 4, 1, kExifIfd);
  // The offset of the next directory; 0 ends the chain, so readers look for no thumbnail.
  tiff.U32(thumbnail.empty() ? 0 : kIfd1);
  tiff.U16(1);
  tiff.Entry(0x9003, 2, kDateLength, kDate);
  tiff.U32(0);
  std::string text = date;
  // Pads or cuts to exactly 20 bytes, so that IFD1 starts where kIfd1 says. A date such as
  // "2024:05:01 10:00:00" has 19 characters and leaves one for the closing NUL.
  text.resize(kDateLength, '\0');
  tiff.Append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!thumbnail.empty()) {
    tiff.U16(3);
    tiff.Entry(0x0103, 3, 1, 6);  // compression: JPEG
    tiff.Entry(0x0201, 4, 1, kThumbnail);
    tiff.Entry(0x0202, 4, 1, static_cast<std::uint32_t>(thumbnail.size()));
    tiff.U32(0);
    tiff.Append(thumbnail);
  }
  return tiff.Bytes();
}

std::vector<std::uint8_t> Photo(int width, int height, int orientation, bool withThumbnail,
                                const std::string& date, int noise, std::uint32_t seed) {
  // The thumbnail is scaled from the stored picture, not the upright one, so the single
  // Orientation value holds for both.
  const media::Image stored = StoredFor(Quarters(width, height, noise, seed), orientation);
  const std::vector<std::uint8_t> thumbnail = withThumbnail
                                                  ? EncodeJpeg(media::FitInto(stored, 160, 160), 80)
                                                  : std::vector<std::uint8_t>{};
  return media::WithExifSegment(EncodeJpeg(stored, 92), ExifBlock(orientation, date, thumbnail));
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closed by hand so that an error in the final flush is seen by the test below; the destructor
  // would swallow it.
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

// Without noise the seed has no effect, so the picture depends on its size alone.
void WritePng(const std::filesystem::path& path, int width, int height) {
  const media::Image image = Quarters(width, height, 0, 0);
  png_image png{};
  // libpng's simplified interface refuses a png_image whose version is not set; the rest must
  // start zeroed.
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGBA;
  // Zero means failure, with the reason in png.message. The row stride of 0 stands for tightly
  // packed rows.
  if (png_image_write_to_file(&png, path.string().c_str(), 0, image.rgba.data(), 0, nullptr) == 0) {
    throw std::runtime_error("cannot write " + path.string() + ": " + png.message);
  }
}

// Photos the size of a phone camera's: 12 Mpx of grain fill 2 to 4 MB.
void WriteBatch(const std::filesystem::path& folder, int count) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", 1001 + i);
    // Noise runs from 12 to 19 and starts over every eight photos (i = 9 gives 13), which varies
    // the file sizes. The index as seed keeps photos with equal noise from being identical.
    const int noise = 12 + i % 8;
    WriteFile(folder / name, Photo(4032, 3024, 1, true, "2024:05:01 10:00:00", noise,
                                   static_cast<std::uint32_t>(i)));
  }
}

// Returns the exit code for a wrong command line, so that main can return the call itself.
int Usage() {
  std::fputs(
      "usage: afcdesk-demo-photos jpeg OUT WIDTH HEIGHT ORIENTATION THUMBNAIL(0|1) [DATE [NOISE]]\n"
      "       afcdesk-demo-photos png OUT WIDTH HEIGHT\n"
      "       afcdesk-demo-photos batch FOLDER COUNT\n",
      stderr);
  return 2;
}

}  // namespace

// Exits with 0 on success, 1 when the work throws and 2 for wrong usage. A number that std::stoi
// cannot read throws as well, so it ends with 1 and not with the usage text.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 6 && args.size() <= 8 && args[0] == "jpeg") {
      const int orientation = std::stoi(args[4]);
      if (orientation < 1 || orientation > 8) {
        return Usage();
      }
      // Only "1" asks for a thumbnail. The fixed seed and the defaults for date and noise make
      // repeated runs draw the same picture.
      WriteFile(args[1], Photo(std::stoi(args[2]), std::stoi(args[3]), orientation, args[5] == "1",
                               args.size() > 6 ? args[6] : "2024:05:01 10:00:00",
                               args.size() > 7 ? std::stoi(args[7]) : 4, 1));
    } else if (args.size() == 4 && args[0] == "png") {
      WritePng(args[1], std::stoi(args[2]), std::stoi(args[3]));
    } else if (args.size() == 3 && args[0] == "batch") {
      WriteBatch(args[1], std::stoi(args[2]));
    } else {
      return Usage();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "afcdesk-demo-photos: %s\n", error.what());
    return 1;
  }
  return 0;
}
