// Prompts answered from a script, for driving the window without dialogs.
// Every prompt shown is recorded; one that the script has no answer for gets
// "No" / cancel and is counted as unexpected.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/Prompts.h"

struct TShownPrompt {
  std::string Kind;  // "question", "information", "error", "open", "folder"
  std::u16string Text;
  std::u16string Caption;  // the caption, or the folder picker's title
};

class TScriptedPrompts final : public TPrompts {
 public:
  // Yes/No answers; a question that can answer for all takes them too, as Yes or No.
  std::deque<bool> Answers;
  std::deque<TAnswer> AllAnswers;
  std::deque<std::optional<std::vector<std::u16string>>> FilesToOpen;
  std::deque<std::optional<std::u16string>> FoldersToPick;
  std::deque<std::optional<std::u16string>> TextsToGive;
  std::vector<TShownPrompt> Shown;
  int Unexpected = 0;
  // Runs while a question is shown, to look at the window in that moment.
  std::function<void()> WhileAsking;

  bool AskYesNo(std::u16string_view Text, std::u16string_view Caption) override {
    Shown.push_back({"question", std::u16string(Text), std::u16string(Caption)});
    if (WhileAsking) WhileAsking();
    return Next(Answers).value_or(false);
  }
  TAnswer AskYesNoToAll(std::u16string_view Text, std::u16string_view Caption) override {
    Shown.push_back({"question for all", std::u16string(Text), std::u16string(Caption)});
    if (WhileAsking) WhileAsking();
    if (!AllAnswers.empty()) return Next(AllAnswers).value_or(TAnswer::No);
    return Next(Answers).value_or(false) ? TAnswer::Yes : TAnswer::No;
  }
  void Inform(std::u16string_view Text, std::u16string_view Caption) override {
    Shown.push_back({"information", std::u16string(Text), std::u16string(Caption)});
  }
  void ReportError(std::u16string_view Text) override {
    Shown.push_back({"error", std::u16string(Text), {}});
  }
  std::optional<std::u16string> AskText(std::u16string_view Title, std::u16string_view,
                                        std::u16string_view) override {
    Shown.push_back({"text", {}, std::u16string(Title)});
    return Next(TextsToGive).value_or(std::nullopt);
  }
  std::optional<std::vector<std::u16string>> OpenFiles() override {
    Shown.push_back({"open", {}, {}});
    return Next(FilesToOpen).value_or(std::nullopt);
  }
  std::optional<std::u16string> PickFolder(std::u16string_view Title) override {
    Shown.push_back({"folder", {}, std::u16string(Title)});
    return Next(FoldersToPick).value_or(std::nullopt);
  }

  std::vector<TShownPrompt> ShownOfKind(const std::string& kind) const {
    std::vector<TShownPrompt> found;
    for (const TShownPrompt& prompt : Shown)
      if (prompt.Kind == kind) found.push_back(prompt);
    return found;
  }

 private:
  template <typename T>
  std::optional<T> Next(std::deque<T>& script) {
    if (script.empty()) {
      ++Unexpected;
      return std::nullopt;
    }
    T answer = std::move(script.front());
    script.pop_front();
    return answer;
  }
};
