// Reading a stream (a device file, a local file) by offset, and what a failing one gives.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/media/ByteSource.h"
#include "engine/media/Extract.h"
#include "tests/platform/MemoryStream.h"

namespace {

TEST(StreamByteSource, ReadsAtOffsetsThroughShortReadsAndCountsWhatItDelivers) {
  const std::string content = PatternBytes(10000);
  MemoryStream stream(content);
  stream.maxPerRead = 7;  // a device hands out what it has
  media::StreamByteSource source(stream);
  EXPECT_EQ(source.Size(), content.size());
  std::vector<std::uint8_t> bytes(100);
  ASSERT_EQ(source.ReadAt(5000, bytes), 100U);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content.substr(5000, 100));
  ASSERT_EQ(source.ReadAt(9950, bytes), 50U);  // the end comes first
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 50), content.substr(9950));
  EXPECT_EQ(source.ReadAt(20000, bytes), 0U);
  EXPECT_EQ(source.BytesRead(), 150U);
}

TEST(ReadRange, RefusesRangesPastTheEndOrTheLimit) {
  const std::vector<std::uint8_t> bytes(100, 1);
  media::MemoryByteSource source(bytes);
  EXPECT_TRUE(media::ReadRange(source, {90, 10}, 10).has_value());
  EXPECT_FALSE(media::ReadRange(source, {90, 11}, 100).has_value());
  EXPECT_FALSE(media::ReadRange(source, {90, 10}, 9).has_value());
  EXPECT_FALSE(media::ReadRange(source, {~std::uint64_t{0}, 2}, 100).has_value());
  EXPECT_EQ(source.BytesRead(), 10U);
}

// A device file whose device left: every read throws, as the device stream does.
class LeftDeviceStream : public MemoryStream {
 public:
  using MemoryStream::MemoryStream;
  std::int32_t Read(void*, std::int32_t) override {
    throw std::runtime_error("AFCFileRefRead failed with error 0x0000000a");
  }
};

TEST(ExtractThumbnail, AFailingReadGivesNoThumbnail) {
  LeftDeviceStream stream(std::string("\xFF\xD8\xFF\xE1") + std::string(5000, 'x'));
  media::StreamByteSource source(stream);
  EXPECT_FALSE(media::ExtractThumbnail(source).has_value());
  EXPECT_FALSE(media::ReadWholeImage(source, 1 << 20).has_value());
}

}  // namespace
