// The abstract byte stream and the chunked stream-to-stream copy.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace platform {

enum class TSeekOrigin : std::uint8_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Bytes delivered (0 at the end); may deliver fewer than asked.
  virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
  // Bytes taken.
  virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
  // The new position.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(std::int64_t newSize) = 0;

  // Seeks to the end and back to where it was.
  std::int64_t GetSize();
};

// Largest block the copy moves in one read and one write.
inline constexpr std::int32_t MaxCopyBlock = 61440;

// Copies `count` bytes from `source`, at its current position, into `dest`,
// in blocks of at most MaxCopyBlock bytes. A block that comes short is asked
// for again; a read or write that moves nothing throws std::runtime_error
// "Stream read error" / "Stream write error". A count of 0 copies nothing.
void CopyStream(TStream& dest, TStream& source, std::int64_t count);

}  // namespace platform
