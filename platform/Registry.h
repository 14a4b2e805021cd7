// Reading the settings that installers leave for other programs.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The text value `value` of the machine-wide key `key` (below
// HKEY_LOCAL_MACHINE); empty when it is missing, not text, or the host keeps
// no registry.
std::u16string GetMachineSettingText(std::u16string_view key, std::u16string_view value);

}  // namespace platform
