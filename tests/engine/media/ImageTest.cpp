// Turning pixels upright by EXIF orientation and fitting them into a box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/media/Image.h"

namespace {

// Pixels named by letters in their red channel, row by row.
media::Image Named(int width, const std::string& letters) {
  // The height follows from the letter count, which must be a multiple of `width`: "abcdef" at
  // width 3 gives 3 by 2.
  media::Image image{width, static_cast<int>(letters.size()) / width, {}};
  for (const char letter : letters) {
    image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(letter), 0, 0, 255});
  }
  return image;
}

std::string Letters(const media::Image& image) {
  std::string letters;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    letters += static_cast<char>(image.rgba[i]);
  }
  return letters;
}

TEST(ApplyOrientation, ShowsEachOrientationAsAViewerDoes) {
  // Stored:  a b c
  //          d e f
  const media::Image stored = Named(3, "abcdef");
  struct Case {
    int orientation;
    int width;
    std::string shown;  // row by row
  };
  // Orientations 5 to 8 swap the sides. In 6, a clockwise quarter turn, the left column read
  // upwards becomes the top row: "da", then "eb" and "fc". 0 and 9 lie outside the valid 1 to 8
  // and leave the image as stored.
  const std::vector<Case> cases = {
      {1, 3, "abcdef"}, {2, 3, "cbafed"}, {3, 3, "fedcba"}, {4, 3, "defabc"}, {5, 2, "adbecf"},
      {6, 2, "daebfc"}, {7, 2, "fcebda"}, {8, 2, "cfbead"}, {0, 3, "abcdef"}, {9, 3, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const media::Image shown = media::ApplyOrientation(stored, c.orientation);
    EXPECT_EQ(shown.width, c.width);
    EXPECT_EQ(shown.height, 6 / c.width);
    EXPECT_EQ(Letters(shown), c.shown);
  }
}

TEST(FitInto, AveragesTheCoveredPixelsAndNeverGrows) {
  media::Image image{4, 2, {}};
  for (const std::uint8_t value : {0, 10, 100, 110, 20, 30, 120, 130}) {
    image.rgba.insert(image.rgba.end(), {value, value, value, 255});
  }
  // Keeping the proportions, 4 by 2 fits as 2 by 1, so each result pixel covers a 2 by 2 block: (0
  // + 10 + 20 + 30) / 4 = 15 and (100 + 110 + 120 + 130) / 4 = 115.
  const media::Image fitted = media::FitInto(image, 2, 2);
  ASSERT_EQ(fitted.width, 2);
  ASSERT_EQ(fitted.height, 1);
  EXPECT_EQ(fitted.rgba, (std::vector<std::uint8_t>{15, 15, 15, 255, 115, 115, 115, 255}));
  const media::Image kept = media::FitInto(fitted, 10, 10);
  EXPECT_EQ(kept.width, 2);
  EXPECT_EQ(kept.rgba, fitted.rgba);
}

}  // namespace
