/*
 * Turns the argument list into a command, its options and its operands, or into an error text. A
 * first pass sorts the arguments; options are only collected there, since whether one is allowed
 * depends on a command that may come later. They are then checked against the two rule tables, and
 * the operand count comes last. Failures are written to the Error of the result, and options set
 * before a failure stay set.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "engine/texts/Messages.h"
#include "platform/TextCodec.h"

namespace {

using enum TCliCommand;

// One command's name and the operand counts it takes, both bounds included.
struct TCommandRule {
  std::string_view Name;
  TCliCommand Command;
  std::size_t MinOperands;
  std::size_t MaxOperands;
};
// The largest std::size_t, so that no operand count exceeds it.
constexpr std::size_t Many = static_cast<std::size_t>(-1);
// Searched by name while parsing and by command afterwards. Each TCliCommand needs a row, because
// the searches by command use the row found without checking that there is one.
constexpr std::array<TCommandRule, 10> Commands = {{
    {"devices", Devices, 0, 0},
    {"info", Info, 0, 1},
    {"ls", Ls, 0, 1},
    {"get", Get, 2, Many},
    {"put", Put, 2, Many},
    {"rm", Rm, 1, Many},
    {"mkdir", Mkdir, 1, Many},
    {"mv", Mv, 2, 2},
    {"apps", Apps, 0, 1},
    {"pair", Pair, 0, 1},
}};

// An option, the commands that take it (none listed: every command), and what it sets.
struct TOptionRule {
  // Written without its leading dashes.
  std::string_view Long;
  // Zero when the option has no short form.
  char Short;
  std::initializer_list<TCliCommand> Commands;
  bool TCliOptions::*Flag;
};
const std::array<TOptionRule, 10> Flags = {{
    {"help", 'h', {}, &TCliOptions::Help},
    {"version", 0, {}, &TCliOptions::Version},
    {"demo", 0, {}, &TCliOptions::Demo},
    {"json", 0, {Devices, Info, Ls, Apps}, &TCliOptions::Json},
    {"force", 'f', {Get, Put}, &TCliOptions::Force},
    {"all", 0, {Get, Put}, &TCliOptions::All},
    {"watch", 0, {Devices}, &TCliOptions::Watch},
    {"long", 'l', {Ls}, &TCliOptions::Long},
    {"recursive", 'r', {Rm}, &TCliOptions::Recursive},
    {"parents", 'p', {Mkdir}, &TCliOptions::Parents},
}};
constexpr std::initializer_list<TCliCommand> AppCommands = {Ls, Get, Put, Rm, Mkdir, Mv};

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// Good for a single Parse, as the collected options and the result are never reset. The arguments
// are held by reference and must outlive the parser.
class TParser {
 public:
  explicit TParser(const std::vector<std::string>& Arguments) : FArguments(Arguments) {}

  TParsedCommandLine Parse() {
    // The command first, so that each option is judged against it.
    bool operandsOnly = false;
    for (std::size_t i = 0; i < FArguments.size(); ++i) {
      const std::string& argument = FArguments[i];
      if (!operandsOnly && argument == "--") {
        operandsOnly = true;
        continue;
      }
      // A lone "-" is no option, nor is anything after "--": "rm -- -x" removes the operand "-x".
      const bool option = !operandsOnly && argument.size() > 1 && argument[0] == '-';
      // The first argument that is not an option is the command; later ones are operands.
      if (!option && !FResult.Options.Command) {
        if (!TakeCommand(argument)) return Fail(Utf8(texts::UnknownCommand(Wide(argument))));
        continue;
      }
      // The value is taken here so that in "--app NAME ls" NAME is not mistaken for the command.
      // The argument after "--app" is its value even if it starts with a dash, and the last
      // "--app" given wins.
      if (option && (argument == "--app" || argument.starts_with("--app="))) {
        if (argument == "--app" && ++i == FArguments.size())
          return Fail(Utf8(texts::OptionNeedsValue(u"--app")));
        FApp = argument == "--app" ? FArguments[i] : argument.substr(6);
        continue;
      }
      (option ? FOptions : FResult.Options.Operands).push_back(argument);
    }
    // The command is known by now, so "--json ls" and "ls --json" are judged alike. TakeOption has
    // already filled in the error when it returns false.
    for (const std::string& option : FOptions)
      if (!TakeOption(option)) return FResult;
    if (FApp) {
      if (!Accepts(AppCommands)) return Fail(Utf8(texts::OptionNotForCommand(u"--app")));
      FResult.Options.App = FApp;
    }
    CheckOperandCount();
    return FResult;
  }

 private:
  static std::u16string Wide(std::string_view text) { return platform::Utf8ToUtf16(text); }

  TParsedCommandLine Fail(std::string Error) {
    FResult.Error = std::move(Error);
    return FResult;
  }

  bool TakeCommand(std::string_view name) {
    const auto rule = std::ranges::find(Commands, name, &TCommandRule::Name);
    if (rule == Commands.end()) return false;
    FResult.Options.Command = rule->Command;
    return true;
  }

  // Without a command every option passes, so that a line such as "--json" alone is answered with
  // the missing command and not with a complaint about the option.
  bool Accepts(std::initializer_list<TCliCommand> commands) const {
    const auto& command = FResult.Options.Command;
    return commands.size() == 0 || !command ||
           std::ranges::find(commands, *command) != commands.end();
  }

  // An error names the whole group: "-help" is read as the letters h, e, l and p, sets Help, then
  // fails at "e" with "-help" in the message.
  bool TakeOption(const std::string& option) {
    if (option.starts_with("--")) return TakeFlag(Flag(option.substr(2), 0), option);
    // Short options may be grouped: "-lr" is "-l -r".
    for (const char letter : option.substr(1))
      if (!TakeFlag(Flag({}, letter), option)) return false;
    return true;
  }

  // Looks up by long name when `letter` is zero, else by letter. The test for a nonzero letter
  // keeps an unknown long name from matching a row whose Short is zero.
  static const TOptionRule* Flag(std::string_view name, char letter) {
    for (const TOptionRule& rule : Flags)
      if ((letter == 0 && rule.Long == name) || (letter != 0 && rule.Short == letter)) return &rule;
    return nullptr;
  }

  bool TakeFlag(const TOptionRule* rule, const std::string& option) {
    if (rule == nullptr) {
      Fail(Utf8(texts::UnknownOption(Wide(option))));
      return false;
    }
    if (!Accepts(rule->Commands)) {
      Fail(Utf8(texts::OptionNotForCommand(Wide(option))));
      return false;
    }
    FResult.Options.*(rule->Flag) = true;
    return true;
  }

  void CheckOperandCount() {
    const TCliOptions& options = FResult.Options;
    // Help lifts the operand check, so "get --help" is accepted without operands. A line without a
    // command is good only with Help or Version.
    if (!options.Command || options.Help || !FResult.Error.empty()) {
      if (!options.Command && !options.Help && !options.Version) Fail(Utf8(texts::MissingCommand));
      return;
    }
    const auto rule = std::ranges::find(Commands, *options.Command, &TCommandRule::Command);
    const std::size_t count = options.Operands.size();
    if (count < rule->MinOperands) Fail(Utf8(texts::MissingOperand));
    // Names the last operand, not the first one too many: "mv a b c d" reports "d".
    if (count > rule->MaxOperands) Fail(Utf8(texts::ExtraOperand(Wide(options.Operands.back()))));
  }

  const std::vector<std::string>& FArguments;
  std::vector<std::string> FOptions;
  // Held back from the options until the command is seen to accept it.
  std::optional<std::string> FApp;
  TParsedCommandLine FResult;
};

}  // namespace

TParsedCommandLine ParseCommandLine(const std::vector<std::string>& Arguments) {
  return TParser(Arguments).Parse();
}

std::string_view CommandName(TCliCommand Command) {
  return std::ranges::find(Commands, Command, &TCommandRule::Command)->Name;
}
