/*
 * Compares the later samples with the first and writes one line for each figure that fails. A
 * count fails as soon as one sample differs from the first, whether higher or lower, and the
 * earliest such sample is the one reported. Resident size is judged once, at the end of the run,
 * against the tolerance.
 */
#include "tests/soak/GrowthVerdict.h"

#include <algorithm>

namespace {

// Ties a printed name to a member of TCensus, so that one loop can judge the whole table; a figure
// missing from the table is not compared.
struct TCount {
  const char* Name;
  int TCensus::*Field;
};

constexpr TCount Counts[] = {
    {"descriptors", &TCensus::Descriptors},
    {"sockets", &TCensus::Sockets},
    {"threads", &TCensus::Threads},
    {"shared objects", &TCensus::SharedObjects},
};

std::string CountChange(const TCount& Count, const TSample& From, const TSample& To) {
  return std::string(Count.Name) + ": " + std::to_string(From.Census.*Count.Field) + " at cycle " +
         std::to_string(From.Cycle) + ", " + std::to_string(To.Census.*Count.Field) + " at cycle " +
         std::to_string(To.Cycle);
}

// The lower of the last two samples, so that one momentary peak does not
// count; a leak shows in both.
long SettledRssKiB(const std::vector<TSample>& Samples) {
  const long last = Samples.back().Census.RssKiB;
  // With two samples the last but one is the warm-up itself, and taking the lower would hide any
  // growth.
  if (Samples.size() < 3) return last;
  return std::min(last, Samples[Samples.size() - 2].Census.RssKiB);
}

}  // namespace

std::vector<std::string> GrowthFound(const std::vector<TSample>& Samples,
                                     const TGrowthRules& Rules) {
  std::vector<std::string> found;
  if (Samples.size() < 2) return found;
  const TSample& warm = Samples.front();
  for (const TCount& count : Counts) {
    const auto differs = [&](const TSample& sample) {
      return sample.Census.*count.Field != warm.Census.*count.Field;
    };
    const auto first = std::ranges::find_if(Samples, differs);
    if (first != Samples.end()) found.push_back(CountChange(count, warm, *first));
  }
  const long growth = SettledRssKiB(Samples) - warm.Census.RssKiB;
  if (Rules.JudgeRss && growth > Rules.RssToleranceKiB) {
    // Cycle numbers must rise from sample to sample, since this difference is a divisor. A growth
    // of 312 KiB from cycle 100 to cycle 1000 prints 312 * 1024 / 900 = 354 bytes a cycle.
    const int cycles = Samples.back().Cycle - warm.Cycle;
    found.push_back("resident size: " + std::to_string(growth) + " KiB more than at cycle " +
                    std::to_string(warm.Cycle) + ", " + std::to_string(growth * 1024 / cycles) +
                    " bytes a cycle (tolerance " + std::to_string(Rules.RssToleranceKiB) + " KiB)");
  }
  return found;
}
