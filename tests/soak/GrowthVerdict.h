// Whether a soak's samples show growth: after the first sample (the end of
// the warm-up) the counts must come back to the same values, and the resident
// size must not rise by more than a tolerance.
#pragma once

#include <string>
#include <vector>

#include "tests/soak/ProcessCensus.h"

struct TSample {
  int Cycle = 0;
  TCensus Census;
};

struct TGrowthRules {
  // Over the 900 cycles after the warm-up, a leak of 300 bytes a cycle passes
  // it. With the allocator trimmed before each census, the resident size of a
  // process that holds nothing more moves by a few pages (the libimobiledevice
  // soak: 28 KiB at most over 900 cycles).
  long RssToleranceKiB = 256;
  // Off under the sanitizers, whose freed-memory quarantine fills for a long while.
  bool JudgeRss = true;
};

// One line for each figure that grew; none when nothing did.
[[nodiscard]] std::vector<std::string> GrowthFound(const std::vector<TSample>& Samples,
                                                   const TGrowthRules& Rules);
