// Random-access bytes of a file, local or on a device, counted as they are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {
class TStream;
}

namespace media {

// A byte range of a file.
struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  [[nodiscard]] virtual std::uint64_t Size() const = 0;
  // Bytes copied into `into` from `offset`: fewer than asked only at the end.
  // A device or disk failure throws std::runtime_error.
  [[nodiscard]] std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into);
  // Every byte delivered so far, so that callers can tell how much a result cost.
  [[nodiscard]] std::uint64_t BytesRead() const { return bytesRead_; }

 private:
  [[nodiscard]] virtual std::size_t DoReadAt(std::uint64_t offset,
                                             std::span<std::uint8_t> into) = 0;
  std::uint64_t bytesRead_ = 0;
};

// Exactly the range, or nothing when the file ends before it or it is longer than `limit`.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadRange(ByteSource& source, Extent range,
                                                                 std::uint64_t limit);

// A stream (a device file, a local file) read by seek and read; the stream stays the caller's.
class StreamByteSource final : public ByteSource {
 public:
  explicit StreamByteSource(platform::TStream& stream);
  [[nodiscard]] std::uint64_t Size() const override { return size_; }

 private:
  [[nodiscard]] std::size_t DoReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
  platform::TStream& stream_;
  std::uint64_t size_;
};

// Bytes in memory that the caller keeps alive.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  [[nodiscard]] std::uint64_t Size() const override { return bytes_.size(); }

 private:
  [[nodiscard]] std::size_t DoReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
  std::span<const std::uint8_t> bytes_;
};

}  // namespace media
