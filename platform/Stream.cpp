#include "platform/Stream.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace platform {
namespace {

// Moves `wanted` bytes through `step(offset, count)`, asking again for
// whatever a call left short; a further call that moves nothing fails.
template <typename Step>
void MoveWholeBlock(std::int32_t wanted, Step step, const char* failure) {
  std::int32_t done = step(0, wanted);
  if (done < 0) throw std::runtime_error(failure);
  while (done < wanted) {
    const std::int32_t moved = step(done, wanted - done);
    if (moved <= 0) throw std::runtime_error(failure);
    done += moved;
  }
}

}  // namespace

std::int64_t TStream::GetSize() {
  const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void CopyStream(TStream& dest, TStream& source, std::int64_t count) {
  if (count <= 0) return;
  std::vector<std::byte> buffer(
      static_cast<std::size_t>(std::min<std::int64_t>(count, MaxCopyBlock)));
  while (count > 0) {
    const auto blockSize = static_cast<std::int32_t>(std::min<std::int64_t>(count, MaxCopyBlock));
    std::byte* const block = buffer.data();
    MoveWholeBlock(
        blockSize,
        [&](std::int32_t offset, std::int32_t size) { return source.Read(block + offset, size); },
        "Stream read error");
    MoveWholeBlock(
        blockSize,
        [&](std::int32_t offset, std::int32_t size) { return dest.Write(block + offset, size); },
        "Stream write error");
    count -= blockSize;
  }
}

}  // namespace platform
