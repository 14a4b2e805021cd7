// A local file as a byte stream.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Stream.h"

namespace platform {

enum class TFileOpen : std::uint8_t {
  OpenRead,  // existing file, read only, not shared
  Create     // created or truncated, write only, not shared
};

class TFileStream final : public TStream {
 public:
  // Throws std::runtime_error "Cannot open file "<path>". <reason>" or
  // "Cannot create file "<path>". <reason>".
  TFileStream(const std::u16string& path, TFileOpen mode);
  ~TFileStream() override;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;

 private:
  std::intptr_t FHandle;
};

}  // namespace platform
