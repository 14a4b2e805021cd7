/*
 * Turns a decoded picture upright and shrinks it, working on plain RGBA bytes. Both functions walk
 * the pixels of the result and look back into the source for what belongs there, so the result has
 * no holes. They share no state, leave the input untouched, and hand back a plain copy when there
 * is nothing to do or the input is not Valid().
 */
#include "engine/media/Image.h"

#include <algorithm>
#include <cstring>

namespace media {

Image ApplyOrientation(const Image& image, int orientation) {
  if (orientation < 2 || orientation > 8 || !image.Valid()) {
    return image;
  }
  // Orientations 5 to 8 store the picture on its side: width and height swap.
  const bool swaps = orientation >= 5;
  Image turned{swaps ? image.height : image.width, swaps ? image.width : image.height, {}};
  // Swapping the sides keeps the pixel count, so the source's byte count is right for either
  // shape.
  turned.rgba.resize(image.rgba.size());
  const int w = image.width;
  const int h = image.height;
  for (int y = 0; y < turned.height; ++y) {
    for (int x = 0; x < turned.width; ++x) {
      // The stored pixel shown at (x, y).
      int sx = x;
      int sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        // A quarter turn clockwise: for a stored 4 x 3 picture, (0, 0) of the result reads stored
        // (0, 2), the bottom left pixel.
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;
        default:
          break;
      }
      std::memcpy(&turned.rgba[(static_cast<std::size_t>(y) * turned.width + x) * 4],
                  &image.rgba[(static_cast<std::size_t>(sy) * w + sx) * 4], 4);
    }
  }
  return turned;
}

Image FitInto(const Image& image, int maxWidth, int maxHeight) {
  if (!image.Valid() || maxWidth <= 0 || maxHeight <= 0 ||
      (image.width <= maxWidth && image.height <= maxHeight)) {
    return image;
  }
  // The tighter side decides: 400 x 200 into 100 x 100 takes min(0.25, 0.5) and gives 100 x 50.
  // The lower bound of 1 below keeps a very thin picture from losing a side.
  const double scale = std::min(static_cast<double>(maxWidth) / image.width,
                                static_cast<double>(maxHeight) / image.height);
  Image fitted{std::max(1, static_cast<int>(image.width * scale)),
               std::max(1, static_cast<int>(image.height * scale)),
               {}};
  fitted.rgba.resize(static_cast<std::size_t>(fitted.width) * fitted.height * 4);
  for (int y = 0; y < fitted.height; ++y) {
    // Source rows are shared out without gaps or overlap: 5 rows shrunk to 2 give rows 0-1 and
    // 2-4. The product is taken in 64 bits so that it cannot overflow an int.
    const int y0 = static_cast<int>(static_cast<long long>(y) * image.height / fitted.height);
    const int y1 = std::max(
        y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * image.height / fitted.height));
    for (int x = 0; x < fitted.width; ++x) {
      const int x0 = static_cast<int>(static_cast<long long>(x) * image.width / fitted.width);
      const int x1 = std::max(
          x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * image.width / fitted.width));
      unsigned sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const std::uint8_t* row = &image.rgba[(static_cast<std::size_t>(sy) * image.width) * 4];
        for (int sx = x0; sx < x1; ++sx) {
          for (int c = 0; c < 4; ++c) {
            sum[c] += row[sx * 4 + c];
          }
        }
      }
      const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 4; ++c) {
        // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives 3, not 2.
        fitted.rgba[(static_cast<std::size_t>(y) * fitted.width + x) * 4 + c] =
            static_cast<std::uint8_t>((sum[c] + count / 2) / count);
      }
    }
  }
  return fitted;
}

}  // namespace media
