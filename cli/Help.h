// What --help tells: the program's commands, or one command's use.
#pragma once

#include <optional>
#include <string_view>

#include "cli/CommandLine.h"

[[nodiscard]] std::string_view HelpText(std::optional<TCliCommand> Command);
