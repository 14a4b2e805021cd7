// The lossless codec: any bytes decoded to text and encoded again are the
// same bytes, and any text that came from bytes survives the way back.
#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "platform/TextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  const std::u16string text = platform::Utf8ToUtf16(bytes);
  if (platform::Utf16ToUtf8(text) != bytes) std::abort();
  if (platform::Utf8ToUtf16(platform::Utf16ToUtf8(text)) != text) std::abort();
  return 0;
}
