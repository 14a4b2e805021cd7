/*
 * Runs CopyStream between two in-memory streams that log the size of each request, then compares
 * those logs and the bytes that arrived. The streams can be told to move less than asked, which
 * shows how the copy carries on after a short read or write and when it gives up. The last test
 * checks GetSize on the same kind of stream.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/Stream.h"
#include "tests/platform/MemoryStream.h"

using platform::CopyStream;
using platform::MaxCopyBlock;
using platform::TSeekOrigin;

namespace {

// Turns the exception into its text so that a test can compare it; an exception of another type
// escapes and fails the test.
std::string ErrorOf(MemoryStream& dest, MemoryStream& source, std::int64_t count) {
  try {
    CopyStream(dest, source, count);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace

TEST(CopyStream, MovesWholeBlocksAndTheRestFromTheCurrentPosition) {
  // Ten bytes lie before the copied range and five after it, so a copy that starts at 0 or runs on
  // to the end gives different content.
  const std::string sourceBytes = PatternBytes(10 + 150000 + 5);
  MemoryStream source(sourceBytes), dest;
  source.Seek(10, TSeekOrigin::soBeginning);

  CopyStream(dest, source, 150000);

  EXPECT_EQ(dest.Content(), sourceBytes.substr(10, 150000));
  const std::vector<std::int32_t> blocks = {MaxCopyBlock, MaxCopyBlock, 150000 - 2 * MaxCopyBlock};
  EXPECT_EQ(source.readRequests, blocks);
  EXPECT_EQ(dest.writeRequests, blocks);
  EXPECT_EQ(source.Position(), 10 + 150000);
}

TEST(CopyStream, AsksAgainForTheRestOfShortReadsAndWrites) {
  const std::string bytes = PatternBytes(70000);
  MemoryStream source(bytes), dest;
  source.maxPerRead = 40000;
  dest.maxPerWrite = 25000;

  CopyStream(dest, source, 70000);

  EXPECT_EQ(dest.Content(), bytes);
  // The first read asks for 61440 and gets 40000, so 21440 are asked for next; the block is full
  // before any write. It then leaves in writes of 25000, 25000 and 11440, and the last 8560 bytes
  // form a second block.
  EXPECT_EQ(source.readRequests, (std::vector<std::int32_t>{61440, 21440, 8560}));
  EXPECT_EQ(dest.writeRequests, (std::vector<std::int32_t>{61440, 36440, 11440, 8560}));
}

TEST(CopyStream, SourceThatRunsDryIsAReadError) {
  MemoryStream source(PatternBytes(100)), dest;
  // One byte more than the source holds: the read after the first 100 bytes returns 0.
  EXPECT_EQ(ErrorOf(dest, source, 101), "Stream read error");
  EXPECT_EQ(dest.Content(), "") << "nothing of the short block is written";
}

TEST(CopyStream, WriteThatTakesNothingIsAWriteError) {
  MemoryStream source(PatternBytes(100)), dest;
  // Write now returns 0, and the copy must stop instead of asking again for ever.
  dest.maxPerWrite = 0;
  EXPECT_EQ(ErrorOf(dest, source, 100), "Stream write error");
}

TEST(CopyStream, CountOfZeroOrLessMovesNothing) {
  for (const std::int64_t count : {0, -1}) {
    MemoryStream source(PatternBytes(100)), dest;
    CopyStream(dest, source, count);
    EXPECT_TRUE(source.readRequests.empty()) << count;
    EXPECT_TRUE(dest.writeRequests.empty()) << count;
  }
}

TEST(StreamSize, IsTheEndPositionAndKeepsThePosition) {
  MemoryStream stream(PatternBytes(1234));
  stream.Seek(17, TSeekOrigin::soBeginning);
  EXPECT_EQ(stream.GetSize(), 1234);
  EXPECT_EQ(stream.Position(), 17);
}
