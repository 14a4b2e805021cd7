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
  // A leak of 2 KiB a cycle passes 1 MiB within 512 cycles; the allocator's
  // own ups and downs between samples stay well below it.
  long RssToleranceKiB = 1024;
  // Off under the sanitizers, whose freed-memory quarantine fills for a long while.
  bool JudgeRss = true;
};

// One line for each figure that grew; none when nothing did.
[[nodiscard]] std::vector<std::string> GrowthFound(const std::vector<TSample>& Samples,
                                                   const TGrowthRules& Rules);
