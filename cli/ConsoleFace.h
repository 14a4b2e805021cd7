// A transfer's face on a console: lines on standard error, a progress bar
// there when it is a terminal, the overwrite question answered by --force,
// by the user at a terminal, or else by skipping the file; Ctrl+C cancels
// the run after the current chunk.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

#include "engine/transfer/TransferRun.h"

class TAttachedDevices;
class TInterruptWatch;

enum class TOverwritePolicy {
  Replace,  // --force
  Ask,      // a terminal to ask at
  Skip      // neither: the file is skipped with a line
};

class TConsoleFace : public TTransferFace {
 public:
  // `Prefix` starts each line (the device's name when several run).
  TConsoleFace(std::ostream& Err, std::istream& In, TOverwritePolicy Policy, bool ProgressBar,
               TAttachedDevices& Devices, const TInterruptWatch& Interrupt, std::u16string Prefix);
  ~TConsoleFace() override;
  TConsoleFace(const TConsoleFace&) = delete;
  TConsoleFace& operator=(const TConsoleFace&) = delete;

  // The run a Ctrl+C cancels; null before and after it.
  void SetRun(TTransferRun* Run) { FRun = Run; }
  // Runs the device notifications; false after a Ctrl+C.
  [[nodiscard]] bool GoesOn();
  // Lines told of files that failed, were refused or skipped without asking.
  [[nodiscard]] std::size_t Problems() const { return FProblems; }
  // A line of its own, the progress bar cleared first.
  void Line(std::u16string_view Text);

  void TransferLine(std::u16string_view Line) override;
  TOverwriteAnswer AskOverwrite(std::u16string_view Question, bool Several) override;
  void FileProgress(int Position, int Maximum) override;
  void ChunkMoved(int Position, int Maximum, std::u16string_view ProgressText) override;

 private:
  void ClearBar();

  std::ostream& FErr;
  std::istream& FIn;
  const TOverwritePolicy FPolicy;
  const bool FProgressBar;
  TAttachedDevices& FDevices;
  const TInterruptWatch& FInterrupt;
  const std::u16string FPrefix;
  TTransferRun* FRun = nullptr;
  std::u16string FProgressText;
  bool FBarShown = false;
  std::size_t FProblems = 0;
};
