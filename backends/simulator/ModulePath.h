// Where the library holding this code was loaded from.
#pragma once

#include <filesystem>

namespace simulator {

std::filesystem::path ThisLibraryFile();

}  // namespace simulator
