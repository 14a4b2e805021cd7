// The photos the build made for these tests (afcdesk-demo-photos, heif-enc):
// four coloured quarters, red top left, green top right, blue bottom left,
// yellow bottom right, once shown upright.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/media/Image.h"

namespace mediatest {

inline std::filesystem::path Fixture(const std::string& name) {
  return std::filesystem::path(AFCDESK_MEDIA_FIXTURES) / name;
}

inline std::vector<std::uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(Fixture(name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Colour {
  int r, g, b;
};
inline constexpr Colour kRed{220, 30, 30};
inline constexpr Colour kGreen{30, 200, 30};
inline constexpr Colour kBlue{30, 30, 220};
inline constexpr Colour kYellow{230, 220, 40};

// The colour a quarter's middle shows, near enough for lossy coding.
inline void ExpectColourAt(const media::Image& image, double fx, double fy, Colour colour,
                           const char* where) {
  const int x = static_cast<int>(image.width * fx);
  const int y = static_cast<int>(image.height * fy);
  const std::uint8_t* pixel = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
  constexpr int kTolerance = 40;
  EXPECT_NEAR(pixel[0], colour.r, kTolerance) << where;
  EXPECT_NEAR(pixel[1], colour.g, kTolerance) << where;
  EXPECT_NEAR(pixel[2], colour.b, kTolerance) << where;
}

inline void ExpectQuarters(const media::Image& image, Colour topLeft, Colour topRight,
                           Colour bottomLeft, Colour bottomRight) {
  ASSERT_TRUE(image.Valid());
  ExpectColourAt(image, 0.25, 0.25, topLeft, "top left");
  ExpectColourAt(image, 0.75, 0.25, topRight, "top right");
  ExpectColourAt(image, 0.25, 0.75, bottomLeft, "bottom left");
  ExpectColourAt(image, 0.75, 0.75, bottomRight, "bottom right");
}

inline void ExpectUpright(const media::Image& image) {
  ExpectQuarters(image, kRed, kGreen, kBlue, kYellow);
}

}  // namespace mediatest
