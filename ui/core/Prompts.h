// The questions, messages and file choosers the window puts to the user, in
// one small interface so that tests answer them without a modal dialog and
// each view shows them in its own toolkit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TPrompts {
 public:
  virtual ~TPrompts() = default;

  // A Yes/No question; true for Yes.
  virtual bool AskYesNo(std::u16string_view Text, std::u16string_view Caption) = 0;
  enum class TAnswer { Yes, No, YesToAll, NoToAll };
  // A Yes/No question that can also answer for the rest: 全部是, 全部否.
  virtual TAnswer AskYesNoToAll(std::u16string_view Text, std::u16string_view Caption) = 0;
  // A message with an OK button.
  virtual void Inform(std::u16string_view Text, std::u16string_view Caption) = 0;
  // The application's report of an error that ended a command.
  virtual void ReportError(std::u16string_view Text) = 0;
  // A line of text, such as a new folder's name; nothing when cancelled.
  virtual std::optional<std::u16string> AskText(std::u16string_view Title,
                                                std::u16string_view Label,
                                                std::u16string_view Initial) = 0;
  // Local files to open, in the dialog's order; nothing when cancelled.
  virtual std::optional<std::vector<std::u16string>> OpenFiles() = 0;
  // A local folder; nothing when cancelled.
  virtual std::optional<std::u16string> PickFolder(std::u16string_view Title) = 0;
};
