// The questions, messages and file choosers the window puts to the user, in
// one small interface so that they can be answered without a modal dialog.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

class QWidget;

class TPrompts {
 public:
  virtual ~TPrompts() = default;

  // A Yes/No question; true for Yes.
  virtual bool AskYesNo(QWidget* Owner, const QString& Text, const QString& Caption) = 0;
  // A message with an OK button.
  virtual void Inform(QWidget* Owner, const QString& Text, const QString& Caption) = 0;
  // The application's report of an error that ended a command.
  virtual void ReportError(QWidget* Owner, const QString& Text) = 0;
  // Local files to open, in the dialog's order; nothing when cancelled.
  virtual std::optional<QStringList> OpenFiles(QWidget* Owner) = 0;
  // A local folder; nothing when cancelled.
  virtual std::optional<QString> PickFolder(QWidget* Owner, const QString& Title) = 0;
};
