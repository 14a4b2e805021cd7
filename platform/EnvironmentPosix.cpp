#include <cstdlib>

#include "platform/Environment.h"
#include "platform/TextCodec.h"

namespace platform {

std::u16string GetEnvironmentText(std::u16string_view name) {
  const char* value = std::getenv(Utf16ToUtf8(name).c_str());
  return value ? Utf8ToUtf16(value) : std::u16string();
}

}  // namespace platform
