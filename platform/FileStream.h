// A local file as a byte stream.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/Stream.h"

namespace platform {

enum class TFileOpen : std::uint8_t {
  OpenRead,  // existing file, read only, not shared
  Create,    // created or truncated, write only, not shared
  // Created only where nothing of that name exists (a link is not followed),
  // write only, not shared: for names in folders that others can write.
  CreateNew
};

// Raised by CreateNew when the name is taken; the message is that of a failed create.
class TFileExists : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TFileStream final : public TStream {
 public:
  // Throws std::runtime_error "Cannot open file "<path>". <reason>" or
  // "Cannot create file "<path>". <reason>".
  TFileStream(const std::u16string& path, TFileOpen mode);
  // Closes quietly when Close was not called: a destructor can't report.
  ~TFileStream() override;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;

  // Closes the file and reports what the system says of the last writes:
  // throws std::runtime_error "Cannot close file "<path>". <reason>". The
  // stream can't be used afterwards, whatever the outcome.
  void Close();

 private:
  const std::u16string FPath;
  std::intptr_t FHandle;
  bool FOpen = true;
};

}  // namespace platform
