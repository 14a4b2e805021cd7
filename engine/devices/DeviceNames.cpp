/*
 * Builds a device's label on top of its identity, moving to the next source when one is empty;
 * with no name, UDID or Device(), both come back empty.
 */
#include "engine/devices/DeviceNames.h"

#include "device/AMobileDevice.h"
#include "device/AMoblieDeviceModule.h"
#include "platform/TextCodec.h"

std::u16string DeviceLabel(const TAMoblieDevice& device) {
  const TDeviceDetailInfo& info = device.DeviceDetailInfo();
  if (!info.DeviceName.empty()) return platform::Utf8ToUtf16(info.DeviceName);
  return platform::Utf8ToUtf16(DeviceIdentity(device));
}

std::string DeviceIdentity(const TAMoblieDevice& device) {
  const std::string& udid = device.DeviceDetailInfo().UDID;
  if (!udid.empty()) return udid;
  return device.Device() != nullptr ? DeviceKey(*device.Device()) : std::string();
}
