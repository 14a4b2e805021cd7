#include "ui/qt/QtPrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace {

// Message boxes stay above every other window, as system message boxes do.
QMessageBox::StandardButton ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                    const QString& caption, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, caption, text, buttons, owner);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.setTextFormat(Qt::PlainText);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

bool TQtPrompts::AskYesNo(QWidget* Owner, const QString& Text, const QString& Caption) {
  return ShowBox(Owner, QMessageBox::Information, Text, Caption,
                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TQtPrompts::Inform(QWidget* Owner, const QString& Text, const QString& Caption) {
  ShowBox(Owner, QMessageBox::Information, Text, Caption, QMessageBox::Ok);
}

void TQtPrompts::ReportError(QWidget* Owner, const QString& Text) {
  ShowBox(Owner, QMessageBox::Critical, Text, QCoreApplication::applicationName(), QMessageBox::Ok);
}

std::optional<QStringList> TQtPrompts::OpenFiles(QWidget* Owner) {
  QFileDialog dialog(Owner);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  QStringList files;
  for (const QString& file : dialog.selectedFiles()) files.append(QDir::toNativeSeparators(file));
  return files;
}

std::optional<QString> TQtPrompts::PickFolder(QWidget* Owner, const QString& Title) {
  const QString folder = QFileDialog::getExistingDirectory(Owner, Title);
  if (folder.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(folder);
}
