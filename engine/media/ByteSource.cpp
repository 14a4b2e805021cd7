/*
 * Gives streams and memory blocks the same random-access reading. Callers go through ReadAt, which
 * passes the request to the source's DoReadAt and adds the delivered bytes to a running count.
 * ReadRange builds on it for callers that need a range whole or not at all.
 */
#include "engine/media/ByteSource.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Stream.h"

namespace media {

std::size_t ByteSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) {
  const std::size_t got = DoReadAt(offset, into);
  // Counts what was delivered, not what was asked; a read that throws adds nothing.
  bytesRead_ += got;
  return got;
}

std::optional<std::vector<std::uint8_t>> ReadRange(ByteSource& source, Extent range,
                                                   std::uint64_t limit) {
  const std::uint64_t size = source.Size();
  // Subtracting instead of adding offset and length avoids 64-bit wraparound, and the offset test
  // before it keeps the subtraction from going below zero. With size 100, offset 90 and length 20,
  // 20 > 10 refuses the range before any memory is allocated.
  if (range.length > limit || range.offset > size || range.length > size - range.offset) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(range.length));
  if (source.ReadAt(range.offset, bytes) != bytes.size()) {
    return std::nullopt;
  }
  return bytes;
}

StreamByteSource::StreamByteSource(platform::TStream& stream)
    : stream_(stream),
      size_(static_cast<std::uint64_t>(std::max<std::int64_t>(stream.GetSize(), 0))) {}

std::size_t StreamByteSource::DoReadAt(std::uint64_t offset, std::span<std::uint8_t> into) {
  if (offset >= size_ || into.empty()) {
    return 0;
  }
  stream_.Seek(static_cast<std::int64_t>(offset), platform::TSeekOrigin::soBeginning);
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - offset));
  std::size_t done = 0;
  while (done < wanted) {
    // A stream moves at most an int32's worth a call, and may move less.
    const auto chunk = static_cast<std::int32_t>(
        std::min<std::size_t>(wanted - done, std::numeric_limits<std::int32_t>::max()));
    const std::int32_t got = stream_.Read(into.data() + done, chunk);
    // A stream that ends or fails early yields a short count, which ReadRange turns into nullopt.
    if (got <= 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t MemoryByteSource::DoReadAt(std::uint64_t offset, std::span<std::uint8_t> into) {
  // An empty span may have no storage at all, which memcpy must not be given.
  if (offset >= bytes_.size() || into.empty()) {
    return 0;
  }
  const std::size_t count = std::min<std::size_t>(into.size(), bytes_.size() - offset);
  std::memcpy(into.data(), bytes_.data() + offset, count);
  return count;
}

}  // namespace media
