// Reading the process environment.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The variable's value as UTF-16 text; empty when it is not set.
std::u16string GetEnvironmentText(std::u16string_view name);

}  // namespace platform
