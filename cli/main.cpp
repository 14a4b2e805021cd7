// afcdesk-cli: the window's engine on the command line, for scripts.
#ifdef _WIN32
#include <windows.h>
#endif

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/AttachedDevices.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Help.h"
#include "cli/Interrupt.h"
#include "cli/Output.h"
#include "engine/launch/LibraryChoice.h"
#include "engine/texts/Messages.h"

namespace {

int RunCommand(TCommandContext& Context) {
  switch (*Context.Options.Command) {
    case TCliCommand::Devices:
      return RunDevices(Context);
    case TCliCommand::Info:
      return RunInfo(Context);
    case TCliCommand::Ls:
      return RunLs(Context);
    case TCliCommand::Get:
      return RunGet(Context);
    case TCliCommand::Put:
      return RunPut(Context);
    case TCliCommand::Rm:
      return RunRm(Context);
    case TCliCommand::Mkdir:
      return RunMkdir(Context);
    case TCliCommand::Mv:
      return RunMv(Context);
    case TCliCommand::Apps:
      return RunApps(Context);
    case TCliCommand::Pair:
      return RunPair(Context);
  }
  return ExitUsage;
}

int Run(const std::vector<std::string>& Arguments) {
  const TParsedCommandLine parsed = ParseCommandLine(Arguments);
  const TCliOptions& options = parsed.Options;
  if (!parsed.Error.empty()) {
    std::cerr << "afcdesk-cli: " << parsed.Error << '\n' << Utf8(texts::TryHelp) << '\n';
    return ExitUsage;
  }
  if (options.Help) {
    std::cout << HelpText(options.Command);
    return ExitDone;
  }
  if (options.Version) {
    std::cout << "afcdesk-cli " AFCDESK_VERSION "\n";
    return ExitDone;
  }
  // Standard output carries data only: what the library choice tells goes to standard error.
  if (ChooseDeviceLibrary(options.Demo, ProgramLibraryTrees(AFCDESK_BUILD_TREES_FROM), std::cerr,
                          std::cerr))
    return ExitNoLibrary;
  const TInterruptWatch interrupt;
  TAttachedDevices devices(std::cerr, interrupt);
  if (!devices.Start()) return ExitNoLibrary;
  TCommandContext context{options, std::cout, std::cerr, std::cin, devices, interrupt};
  try {
    const int status = RunCommand(context);
    std::cout.flush();
    return status;
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "afcdesk-cli: " << error.what() << '\n';
    return ExitSomeFailed;
  }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
  // Names and messages are UTF-8 on the console too.
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    arguments.push_back(Utf8(std::u16string(reinterpret_cast<const char16_t*>(argv[i]))));
  return Run(arguments);
}
#else
int main(int argc, char* argv[]) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
