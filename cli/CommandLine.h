// The command line of afcdesk-cli: which command, its options and operands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TCliCommand { Devices, Info, Ls, Get, Put, Rm, Mkdir, Mv, Apps, Pair };

// Exit statuses scripts can branch on.
enum TExitStatus : int {
  ExitDone = 0,
  ExitSomeFailed = 1,
  ExitUsage = 2,
  ExitDeviceChoice = 3,
  ExitNoLibrary = 4,
  ExitInterrupted = 130
};

struct TCliOptions {
  std::optional<TCliCommand> Command;  // none: only --help or --version
  bool Help = false;
  bool Version = false;
  bool Demo = false;
  bool Json = false;
  bool Force = false;
  bool All = false;
  bool Watch = false;      // devices --watch
  bool Long = false;       // ls -l
  bool Recursive = false;  // rm -r
  bool Parents = false;    // mkdir -p
  std::optional<std::string> App;
  std::vector<std::string> Operands;
};

struct TParsedCommandLine {
  TCliOptions Options;
  std::string Error;  // UTF-8; empty when the line is good
};

// Reads the arguments after the program's name, UTF-8. Global options may
// stand anywhere; each command takes only its own.
[[nodiscard]] TParsedCommandLine ParseCommandLine(const std::vector<std::string>& Arguments);

[[nodiscard]] std::string_view CommandName(TCliCommand Command);
