#include "platform/Registry.h"

namespace platform {

std::u16string GetMachineSettingText(std::u16string_view, std::u16string_view) { return {}; }

}  // namespace platform
