// Which device library a program loads: the one the user named through
// CommonProgramFiles, else the one installed with the program (the real-device
// library, or with --demo the simulator and its demo rack). Every face starts
// with it, before any thread runs, since it may set variables of the environment.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>

// Sub-folders of the library trees' folder: the real-device library and the simulator.
inline constexpr std::string_view RealDeviceTree = "imobiledevice";
inline constexpr std::string_view SimulatorTree = "simulator";

// The folder that holds the device library trees ("imobiledevice",
// "simulator") and the demo rack script: the installed one beside the
// program, else the build's at `BuildTreesFromProgram` (relative to the
// program's folder). Empty when there is none. On Windows: the program's
// folder, where the package puts "common" and "demo-rack".
[[nodiscard]] std::filesystem::path ProgramLibraryTrees(std::string_view BuildTreesFromProgram);

// Points CommonProgramFiles at the real-device library in `Trees`, or with
// `Demo` at the simulator with its demo rack (made the first time), unless the
// user has set the variables. On Windows only `Demo` changes anything: there
// Apple's installed library is the default. A value: the program stops with
// this exit code (problems are told on `Err`, news on `Out`).
[[nodiscard]] std::optional<int> ChooseDeviceLibrary(bool Demo, const std::filesystem::path& Trees,
                                                     std::ostream& Out, std::ostream& Err);
