// Byte counts of any 64-bit size on a progress bar, whose range is an int.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

class TProgressScale {
 public:
  // Bytes count one to one while `size` fits an int; larger sizes and the
  // bytes moved are both divided by the smallest power of two that fits.
  explicit TProgressScale(std::int64_t size) : FSize(std::max<std::int64_t>(size, 0)) {
    while ((FSize >> FShift) > INT_MAX) ++FShift;
  }

  // At least 1: an empty range is drawn as a busy indicator.
  int Maximum() const { return static_cast<int>(std::max<std::int64_t>(FSize >> FShift, 1)); }

  int Position(std::int64_t moved) const {
    return static_cast<int>(std::clamp<std::int64_t>(moved, 0, FSize) >> FShift);
  }

 private:
  std::int64_t FSize;
  int FShift = 0;
};
