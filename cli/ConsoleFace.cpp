/*
 * Shows a transfer on the console: messages, overwrite questions and a progress bar, all written
 * to FErr. The bar stays on an unfinished line, so other output first goes through ClearBar, with
 * FBarShown recording whether there is one to wipe. Progress calls also run device notifications
 * and pass an interrupt on to the transfer.
 */
#include "cli/ConsoleFace.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/AttachedDevices.h"
#include "cli/Interrupt.h"
#include "cli/Output.h"
#include "engine/texts/Messages.h"

namespace {

// In characters, without the brackets.
constexpr int kBarWidth = 30;

// The file a question is about: its last line.
std::u16string_view AskedAbout(std::u16string_view Question) {
  const std::size_t newline = Question.rfind(u'\n');
  return newline == std::u16string_view::npos ? Question : Question.substr(newline + 1);
}

}  // namespace

TConsoleFace::TConsoleFace(std::ostream& Err, std::istream& In, TOverwritePolicy Policy,
                           bool ProgressBar, TAttachedDevices& Devices,
                           const TInterruptWatch& Interrupt, std::u16string Prefix)
    : FErr(Err),
      FIn(In),
      FPolicy(Policy),
      FProgressBar(ProgressBar),
      FDevices(Devices),
      FInterrupt(Interrupt),
      FPrefix(std::move(Prefix)) {}

TConsoleFace::~TConsoleFace() { ClearBar(); }

// Notifications run before the interrupt is looked at. FRun may be null, and then the caller
// learns of the interrupt from the result alone.
bool TConsoleFace::GoesOn() {
  FDevices.RunEvents();
  if (!FInterrupt.Interrupted()) return true;
  if (FRun != nullptr) FRun->Cancel();
  return false;
}

void TConsoleFace::Line(std::u16string_view Text) {
  ClearBar();
  WriteLine(FErr, FPrefix + std::u16string(Text));
}

// Counts towards FProblems, which Line alone does not.
void TConsoleFace::TransferLine(std::u16string_view Text) {
  ++FProblems;
  Line(Text);
}

TOverwriteAnswer TConsoleFace::AskOverwrite(std::u16string_view Question, bool Several) {
  switch (FPolicy) {
    case TOverwritePolicy::Replace:
      return TOverwriteAnswer::YesToAll;
    case TOverwritePolicy::Skip:
      // Answers for this file only and counts it as a problem.
      TransferLine(texts::SkippedExisting(AskedAbout(Question)));
      return TOverwriteAnswer::No;
    case TOverwritePolicy::Ask:
      break;
  }
  ClearBar();
  FErr << Utf8(FPrefix) << Utf8(Question) << '\n'
       << Utf8(Several ? texts::OverwriteChoicesSeveral : texts::OverwriteChoices) << std::flush;
  std::string answer;
  // Ended input counts as an empty answer, hence as No. So does anything but the exact single
  // letters, "yes" included.
  if (!std::getline(FIn, answer)) answer.clear();
  if (answer == "y" || answer == "Y") return TOverwriteAnswer::Yes;
  if (Several && (answer == "a" || answer == "A")) return TOverwriteAnswer::YesToAll;
  if (Several && (answer == "s" || answer == "S")) return TOverwriteAnswer::NoToAll;
  return TOverwriteAnswer::No;
}

// A file starts or ends: the bar is drawn anew by its first chunk.
void TConsoleFace::FileProgress(int, int) { ClearBar(); }

// Runs GoesOn even when no bar is wanted, so that an interrupt is noticed in the middle of a file;
// its result can be dropped because it cancels FRun itself.
void TConsoleFace::ChunkMoved(int Position, int Maximum, std::u16string_view ProgressText) {
  (void)GoesOn();
  if (!FProgressBar) return;
  if (!ProgressText.empty()) FProgressText = ProgressText;
  // Position 50 of 200 fills 50 * 30 / 200 = 7 characters and shows 25%. The product is formed in
  // long long so that large positions don't overflow, and a Maximum of zero gives a full bar.
  const int filled = Maximum > 0
                         ? static_cast<int>(static_cast<long long>(Position) * kBarWidth / Maximum)
                         : kBarWidth;
  const int percent =
      Maximum > 0 ? static_cast<int>(static_cast<long long>(Position) * 100 / Maximum) : 100;
  // Clamped before the cast, as a negative count would become a huge length.
  std::string bar(static_cast<std::size_t>(std::clamp(filled, 0, kBarWidth)), '#');
  bar.resize(kBarWidth, ' ');
  char figures[16];
  std::snprintf(figures, sizeof figures, "] %3d%% ", std::clamp(percent, 0, 100));
  // Returns to the line's start and erases it, so a shorter text leaves nothing of the longer one
  // before it.
  FErr << "\r\x1b[K" << Utf8(FPrefix) << '[' << bar << figures << Utf8(FProgressText) << std::flush;
  FBarShown = true;
}

void TConsoleFace::ClearBar() {
  // Keeps the escape sequence out of the output when no bar was drawn.
  if (!FBarShown) return;
  FErr << "\r\x1b[K" << std::flush;
  FBarShown = false;
}
