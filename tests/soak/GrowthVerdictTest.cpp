// The soak's verdict: counts that don't come back and a resident size that
// keeps rising are growth; the allocator's ups and downs are not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/soak/GrowthVerdict.h"

namespace {

// Ten samples, 100 cycles apart, as a 1,000-cycle soak takes them.
std::vector<TSample> Samples(const std::vector<long>& Rss, int TCensus::*Field = nullptr,
                             int FieldChangeAt = -1) {
  std::vector<TSample> samples;
  for (std::size_t i = 0; i < Rss.size(); ++i) {
    // The values follow the member order of TCensus: resident size, 12 descriptors, 3 sockets, 4
    // threads, 40 shared objects, 300 mappings. Index 0 is cycle 100 and index 9 is cycle 1000.
    TSample sample{static_cast<int>(i + 1) * 100, {Rss[i], 12, 3, 4, 40, 300}};
    // The count stays one higher from that index on, as a leaked descriptor or thread would; index
    // 5 means cycle 600.
    if (Field != nullptr && static_cast<int>(i) >= FieldChangeAt) ++(sample.Census.*Field);
    samples.push_back(sample);
  }
  return samples;
}

// Multiplies before dividing, so that small leaks aren't rounded away: 400 bytes a cycle gives
// 20000, 20039, 20078 and so on up to 20351 KiB.
std::vector<long> Leaking(long BytesPerCycle) {
  std::vector<long> rss;
  for (long sample = 0; sample < 10; ++sample)
    rss.push_back(20000 + sample * 100 * BytesPerCycle / 1024);
  return rss;
}

TEST(GrowthVerdictTest, ResidentSize) {
  struct Case {
    const char* name;
    std::vector<long> rss;
    bool grew;
  };
  // What counts is the lower of the last two samples less the first, against 256 KiB. The late
  // peak ends in 20200 and 23000, so it counts as 200 and passes. The leak of 400 bytes ends in
  // 20312 and 20351, so it counts as 312 and fails, and the lasting step counts as 400.
  const Case cases[] = {
      {"flat", std::vector<long>(10, 20000), false},
      {"up and down within the tolerance",
       {20000, 20200, 20100, 20240, 20040, 20160, 20080, 20200, 20120, 20180},
       false},
      {"one peak at the very end",
       {20000, 20100, 20000, 20100, 20000, 20100, 20000, 20100, 20200, 23000},
       false},
      {"2 KiB a cycle", Leaking(2048), true},
      {"400 bytes a cycle", Leaking(400), true},
      {"a step that stays",
       {20000, 20000, 20000, 20000, 20400, 20400, 20400, 20400, 20400, 20400},
       true},
      {"falling", {24000, 23000, 22000, 21000, 20000, 20000, 20000, 20000, 20000, 20000}, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Empty braces take the default rules: 256 KiB, with the resident size judged.
    EXPECT_EQ(!GrowthFound(Samples(row.rss), {}).empty(), row.grew);
  }
  // This run grows by 1600 KiB, far past the tolerance, so just the switch can keep the result
  // empty.
  EXPECT_TRUE(GrowthFound(Samples(Leaking(2048)), {.JudgeRss = false}).empty())
      << "not judged when told so";
}

TEST(GrowthVerdictTest, EveryCountMustComeBack) {
  struct Case {
    const char* name;
    int TCensus::*field;
    const char* reported;
  };
  const Case cases[] = {
      {"descriptors", &TCensus::Descriptors, "descriptors: 12 at cycle 100, 13 at cycle 600"},
      {"sockets", &TCensus::Sockets, "sockets: 3 at cycle 100, 4 at cycle 600"},
      {"threads", &TCensus::Threads, "threads: 4 at cycle 100, 5 at cycle 600"},
      {"shared objects", &TCensus::SharedObjects,
       "shared objects: 40 at cycle 100, 41 at cycle 600"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Comparing the whole result also proves that no other figure is reported along with the
    // changed one.
    EXPECT_EQ(GrowthFound(Samples(std::vector<long>(10, 20000), row.field, 5), {}),
              std::vector<std::string>{row.reported});
  }
  EXPECT_TRUE(GrowthFound(Samples(std::vector<long>(10, 20000), &TCensus::Mappings, 5), {}).empty())
      << "mappings are shown, not judged";
}

TEST(GrowthVerdictTest, NothingToJudgeBeforeASecondSample) {
  EXPECT_TRUE(GrowthFound(Samples({20000}), {}).empty());
  // An empty list must return before its first sample is looked at.
  EXPECT_TRUE(GrowthFound({}, {}).empty());
}

}  // namespace
