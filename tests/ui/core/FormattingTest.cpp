#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/texts/Formatting.h"
#include "platform/TextCodec.h"

namespace {

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

TEST(FormatSize, StepsOf1024WithTwoDecimals) {
  const std::pair<std::uint64_t, const char*> cases[] = {{0, "0 字节"},
                                                         {1023, "1023 字节"},
                                                         {1024, "1.00 KB"},
                                                         {1536, "1.50 KB"},
                                                         {5 * 1024 * 1024, "5.00 MB"},
                                                         {270553174016, "251.97 GB"},
                                                         {1ull << 60, "1024.00 PB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Utf8(FormatSize(bytes)), text) << bytes;
}

TEST(StorageInWords, SaysCapacityFreeAndUsedShare) {
  EXPECT_EQ(Utf8(StorageInWords(u"Model=iPhone10,3\r\nFSTotalBytes=270553174016\r\n"
                                u"FSFreeBytes=83131842560\r\nFSBlockSize=4096\r\n")),
            "容量 251.97 GB，可用 77.42 GB（已用 69%）");
  // Free space the device over-reports can't make the share negative.
  EXPECT_EQ(Utf8(StorageInWords(u"FSTotalBytes=2048\r\nFSFreeBytes=4096\r\n")),
            "容量 2.00 KB，可用 2.00 KB（已用 0%）");
  for (const std::u16string_view noTotal :
       {u"", u"FSFreeBytes=1\r\n", u"FSTotalBytes=0\r\n", u"FSTotalBytes=lots\r\n"})
    EXPECT_EQ(StorageInWords(noTotal), u"");
}

}  // namespace
