#include <gtest/gtest.h>

#include <string>

#include "platform/TextCodec.h"
#include "ui/core/NaturalOrder.h"

namespace {

struct TOrderCase {
  const char* Before;
  const char* After;
};

class NaturalOrderTest : public ::testing::TestWithParam<TOrderCase> {};

TEST_P(NaturalOrderTest, PutsTheFirstBeforeTheSecond) {
  const std::u16string before = platform::Utf8ToUtf16(GetParam().Before);
  const std::u16string after = platform::Utf8ToUtf16(GetParam().After);
  EXPECT_TRUE(NaturalLess(before, after));
  EXPECT_FALSE(NaturalLess(after, before));
}

INSTANTIATE_TEST_SUITE_P(
    Names, NaturalOrderTest,
    ::testing::Values(TOrderCase{"IMG_2.JPG", "IMG_10.JPG"}, TOrderCase{"IMG_9", "img_10"},
                      TOrderCase{"a", "B"}, TOrderCase{"file", "file1"},
                      TOrderCase{"x99999999999999999999", "x100000000000000000000"},
                      // Equal by value: their code units decide, so the order is total.
                      TOrderCase{"IMG_001", "IMG_01"}, TOrderCase{"ABC", "abc"},
                      TOrderCase{"Z", "照片"}, TOrderCase{"照片 2", "照片 10"}),
    [](const ::testing::TestParamInfo<TOrderCase>& info) {
      return "case" + std::to_string(info.index);
    });

TEST(NaturalOrder, EqualNamesAreNotLess) {
  EXPECT_FALSE(NaturalLess(u"IMG_2", u"IMG_2"));
  EXPECT_FALSE(NaturalLess(u"", u""));
  EXPECT_TRUE(NaturalLess(u"", u"a"));
}

}  // namespace
