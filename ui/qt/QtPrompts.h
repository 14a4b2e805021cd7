// The prompts as Qt dialogs (native ones where the platform has them), owned
// by the window that is active when they are shown.
#pragma once

#include "ui/core/Prompts.h"

class TQtPrompts final : public TPrompts {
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
