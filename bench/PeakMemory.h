// Peak resident memory growth of this process over a stretch of work.
#pragma once

#include <cstdint>

class TPeakMemoryGrowth {
 public:
  // Starts the stretch: the kernel's peak is set back to the current resident
  // size where it allows that; elsewhere the earlier peak is the baseline.
  TPeakMemoryGrowth();

  // How far the peak rose above the baseline, in KiB.
  std::int64_t GrowthKiB() const;

 private:
  std::int64_t FBaselineKiB;
};
