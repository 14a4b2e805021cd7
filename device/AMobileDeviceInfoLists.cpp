// The AFC key/value lists of a device: its device information and the
// information of single file system entries.
#include "device/AFCReferences.h"
#include "device/AMobileDevice.h"
#include "platform/TextCodec.h"

std::string TAMoblieDevice::GetDeviceInfo() {
  if (FAFConnection == nullptr) return {};
  p_afc_dictionary dict = nullptr;
  if (DeviceFuncs->lpf_AFCDeviceInfoOpen(FAFConnection, &dict) != 0 || dict == nullptr) return {};
  platform::TStringList lines;
  GetKeyValueMap(dict, lines);
  return platform::Utf16ToAnsi(lines.Text());
}

void TAMoblieDevice::GetKeyValueMap(void* dict, platform::TStringList& Dest) {
  if (dict == nullptr) return;
  const TAFCKeyValueList list(static_cast<p_afc_dictionary>(dict));
  for (;;) {
    char* key = nullptr;
    char* value = nullptr;
    if (DeviceFuncs->lpf_AFCKeyValueRead(list.Get(), &key, &value) != 0) break;
    if (key == nullptr || value == nullptr) break;
    const std::u16string decodedValue = platform::Utf8ToUtf16(value);
    const std::u16string decodedKey = platform::Utf8ToUtf16(key);
    Dest.SetValue(decodedKey, decodedValue);
  }
}
