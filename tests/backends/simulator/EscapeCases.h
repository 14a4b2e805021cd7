// Attempts to reach outside a device's root, shared by the tests that run
// them through the library entries and directly against the folder file
// system built with the hand-made walk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/backends/simulator/JailOperations.h"

namespace simtest {

struct EscapeCase {
  const char* title;
  JailOperation operation;
  const char* path;
  const char* second;  // rename target
  std::uint32_t expected;
};

const std::vector<EscapeCase>& EscapeCases();

// Lays out `deviceFolder`: a sentinel folder "outside" beside "root", and in
// "root" a file, a folder and links that lead up and out in several ways.
void MakeEscapeBed(const std::filesystem::path& deviceFolder);

// Every entry of `deviceFolder` outside its "root", with file contents.
std::map<std::string, std::string> SnapshotOutsideRoot(const std::filesystem::path& deviceFolder);

}  // namespace simtest
