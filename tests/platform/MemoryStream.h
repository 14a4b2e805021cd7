// An in-memory stream for the copy tests: it records the count of every read
// and write, and can be limited to move at most a few bytes per call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/Stream.h"

class MemoryStream : public platform::TStream {
 public:
  explicit MemoryStream(std::string content = {}) : FContent(std::move(content)) {}

  std::int32_t Read(void* buffer, std::int32_t count) override {
    readRequests.push_back(count);
    const auto available = static_cast<std::int64_t>(FContent.size()) - FPosition;
    const auto moved = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(available, 0, std::min(count, maxPerRead)));
    std::memcpy(buffer, FContent.data() + FPosition, static_cast<std::size_t>(moved));
    FPosition += moved;
    return moved;
  }

  std::int32_t Write(const void* buffer, std::int32_t count) override {
    writeRequests.push_back(count);
    const std::int32_t moved = std::min(count, maxPerWrite);
    const auto end = static_cast<std::size_t>(FPosition + moved);
    if (FContent.size() < end) FContent.resize(end);
    std::memcpy(FContent.data() + FPosition, buffer, static_cast<std::size_t>(moved));
    FPosition += moved;
    return moved;
  }

  std::int64_t Seek(std::int64_t offset, platform::TSeekOrigin origin) override {
    const std::int64_t base[] = {0, FPosition, static_cast<std::int64_t>(FContent.size())};
    FPosition = base[static_cast<int>(origin)] + offset;
    return FPosition;
  }

  void SetSize(std::int64_t newSize) override {
    FContent.resize(static_cast<std::size_t>(newSize));
  }

  const std::string& Content() const { return FContent; }
  std::int64_t Position() const { return FPosition; }

  std::int32_t maxPerRead = std::numeric_limits<std::int32_t>::max();
  std::int32_t maxPerWrite = std::numeric_limits<std::int32_t>::max();
  std::vector<std::int32_t> readRequests;
  std::vector<std::int32_t> writeRequests;

 private:
  std::string FContent;
  std::int64_t FPosition = 0;
};

// `size` bytes that differ from block to block, so a misplaced block shows.
inline std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}
