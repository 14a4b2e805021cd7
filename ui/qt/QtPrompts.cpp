#include "ui/qt/QtPrompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Message boxes stay above every other window, as system message boxes do.
QMessageBox::StandardButton ShowBox(QMessageBox::Icon icon, std::u16string_view text,
                                    const QString& caption, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, caption, ToQString(text), buttons, QApplication::activeWindow());
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.setTextFormat(Qt::PlainText);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

bool TQtPrompts::AskYesNo(std::u16string_view Text, std::u16string_view Caption) {
  return ShowBox(QMessageBox::Information, Text, ToQString(Caption),
                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

TPrompts::TAnswer TQtPrompts::AskYesNoToAll(std::u16string_view Text, std::u16string_view Caption) {
  switch (
      ShowBox(QMessageBox::Information, Text, ToQString(Caption),
              QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll)) {
    case QMessageBox::Yes:
      return TAnswer::Yes;
    case QMessageBox::YesToAll:
      return TAnswer::YesToAll;
    case QMessageBox::NoToAll:
      return TAnswer::NoToAll;
    default:
      return TAnswer::No;
  }
}

void TQtPrompts::Inform(std::u16string_view Text, std::u16string_view Caption) {
  ShowBox(QMessageBox::Information, Text, ToQString(Caption), QMessageBox::Ok);
}

void TQtPrompts::ReportError(std::u16string_view Text) {
  ShowBox(QMessageBox::Critical, Text, QStringLiteral("错误"), QMessageBox::Ok);
}

std::optional<std::u16string> TQtPrompts::AskText(std::u16string_view Title,
                                                  std::u16string_view Label,
                                                  std::u16string_view Initial) {
  bool accepted = false;
  const QString text =
      QInputDialog::getText(QApplication::activeWindow(), ToQString(Title), ToQString(Label),
                            QLineEdit::Normal, ToQString(Initial), &accepted);
  if (!accepted) return std::nullopt;
  return text.toStdU16String();
}

std::optional<std::vector<std::u16string>> TQtPrompts::OpenFiles() {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  std::vector<std::u16string> files;
  for (const QString& file : dialog.selectedFiles())
    files.push_back(QDir::toNativeSeparators(file).toStdU16String());
  return files;
}

std::optional<std::u16string> TQtPrompts::PickFolder(std::u16string_view Title) {
  const QString folder =
      QFileDialog::getExistingDirectory(QApplication::activeWindow(), ToQString(Title));
  if (folder.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(folder).toStdU16String();
}
