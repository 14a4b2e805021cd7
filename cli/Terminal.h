// Whether a standard stream is a terminal, on both systems.
#pragma once

#include <cstdio>

[[nodiscard]] bool IsTerminal(std::FILE* Stream);
