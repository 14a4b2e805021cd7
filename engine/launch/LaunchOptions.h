// How the program starts: its command line, the device library it loads when
// the user has named none through CommonProgramFiles, and the demo rack. No
// toolkit, so that every view's program entry shares it.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct TLaunchOptions {
  bool Demo = false;     // --demo: the simulator, with demo devices in the user's data folder
  bool Connect = false;  // --connect: press the connect button once the window shows
  bool Log = false;      // --log: every log line on standard error as well
  bool Help = false;     // -h, --help
  std::vector<std::string> Unknown;
};

// Reads argv[1..argc); what is not ours goes to `Unknown` (the toolkit's own
// options among them, until the toolkit has taken them out).
TLaunchOptions ParseLaunchOptions(int argc, const char* const argv[]);

// Runs before the toolkit starts any thread, since it may set variables of
// the environment: answers --help on `Out`; points CommonProgramFiles at the
// real-device library in `Trees`, or with --demo at the simulator with its
// demo rack, unless the user has set the variables. A value: stop the program
// with this exit code (problems are told on `Err`).
[[nodiscard]] std::optional<int> PrepareLaunch(const TLaunchOptions& Options,
                                               const std::filesystem::path& Trees,
                                               std::ostream& Out, std::ostream& Err);

// After the toolkit has taken its options out of argv: false, with a message
// on `Err`, when an argument is left that nobody knows.
[[nodiscard]] bool AcceptArguments(int argc, const char* const argv[], std::ostream& Err);
