// The window's questions and choosers as Windows shows them: MessageBoxW, a
// task dialog for the questions that can answer for all, GetOpenFileNameW,
// and the folder picker (IFileOpenDialog, else SHBrowseForFolderW).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/core/Prompts.h"

class TWin32Prompts final : public TPrompts {
 public:
  bool AskYesNo(std::u16string_view Text, std::u16string_view Caption) override;
  TAnswer AskYesNoToAll(std::u16string_view Text, std::u16string_view Caption) override;
  void Inform(std::u16string_view Text, std::u16string_view Caption) override;
  void ReportError(std::u16string_view Text) override;
  std::optional<std::u16string> AskText(std::u16string_view Title, std::u16string_view Label,
                                        std::u16string_view Initial) override;
  std::optional<std::vector<std::u16string>> OpenFiles() override;
  std::optional<std::u16string> PickFolder(std::u16string_view Title) override;
};

// The files an open dialog with several files returns in its buffer: one full
// path, or a folder and then names, each ended by a zero, the whole by two.
std::vector<std::u16string> SplitChosenFiles(std::u16string_view Buffer);
