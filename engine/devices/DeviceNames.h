// How every face names a device, and what identifies it across departures.
#pragma once

#include <string>

class TAMoblieDevice;

// How the window names a device: its name, else its UDID, else the library's key.
[[nodiscard]] std::u16string DeviceLabel(const TAMoblieDevice& device);
// What identifies a device across its departures and across managers.
[[nodiscard]] std::string DeviceIdentity(const TAMoblieDevice& device);
