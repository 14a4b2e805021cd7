// Decoded pixels, turned upright and scaled down without any toolkit.
#pragma once

#include <cstdint>
#include <vector>

namespace media {

// Rows top to bottom, no padding, RGBA (4 bytes a pixel).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  [[nodiscard]] bool Valid() const {
    return width > 0 && height > 0 &&
           rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  }
};

// The image as a viewer shows a photo with that EXIF Orientation (1 to 8;
// anything else leaves it as it is).
[[nodiscard]] Image ApplyOrientation(const Image& image, int orientation);

// The image shrunk (never grown) to fit a `maxWidth` x `maxHeight` box, its
// proportions kept, each pixel the average of those it covers.
[[nodiscard]] Image FitInto(const Image& image, int maxWidth, int maxHeight);

}  // namespace media
