// The prompts as Qt dialogs (native ones where the platform has them).
#pragma once

#include "ui/core/Prompts.h"

class TQtPrompts final : public TPrompts {
 public:
  bool AskYesNo(QWidget* Owner, const QString& Text, const QString& Caption) override;
  void Inform(QWidget* Owner, const QString& Text, const QString& Caption) override;
  void ReportError(QWidget* Owner, const QString& Text) override;
  std::optional<QStringList> OpenFiles(QWidget* Owner) override;
  std::optional<QString> PickFolder(QWidget* Owner, const QString& Title) override;
};
