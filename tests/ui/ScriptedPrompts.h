// Prompts answered from a script, for driving the window without dialogs.
// Every prompt shown is recorded; one that the script has no answer for gets
// "No" / cancel and is counted as unexpected.
#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "ui/core/Prompts.h"

struct TShownPrompt {
  QString Kind;  // "question", "information", "error", "open", "folder"
  QString Text;
  QString Caption;  // the caption, or the folder picker's title
};

class TScriptedPrompts final : public TPrompts {
 public:
  std::deque<bool> Answers;
  std::deque<std::optional<QStringList>> FilesToOpen;
  std::deque<std::optional<QString>> FoldersToPick;
  QList<TShownPrompt> Shown;
  int Unexpected = 0;
  // Runs while a question is shown, to look at the window in that moment.
  std::function<void()> WhileAsking;

  bool AskYesNo(QWidget*, const QString& Text, const QString& Caption) override {
    Shown.append({QStringLiteral("question"), Text, Caption});
    if (WhileAsking) WhileAsking();
    return Next(Answers).value_or(false);
  }
  void Inform(QWidget*, const QString& Text, const QString& Caption) override {
    Shown.append({QStringLiteral("information"), Text, Caption});
  }
  void ReportError(QWidget*, const QString& Text) override {
    Shown.append({QStringLiteral("error"), Text, QString()});
  }
  std::optional<QStringList> OpenFiles(QWidget*) override {
    Shown.append({QStringLiteral("open"), QString(), QString()});
    return Next(FilesToOpen).value_or(std::nullopt);
  }
  std::optional<QString> PickFolder(QWidget*, const QString& Title) override {
    Shown.append({QStringLiteral("folder"), QString(), Title});
    return Next(FoldersToPick).value_or(std::nullopt);
  }

  QList<TShownPrompt> ShownOfKind(const QString& kind) const {
    QList<TShownPrompt> found;
    for (const TShownPrompt& prompt : Shown)
      if (prompt.Kind == kind) found.append(prompt);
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
