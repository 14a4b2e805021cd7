#include "tests/ui/qt/WindowFixture.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

TWindowFixture::TWindowFixture(const QString& commonProgramFiles)
    : Rack(std::filesystem::path(Scratch.path().toStdString()) / "rack") {
  qputenv(
      "CommonProgramFiles",
      (commonProgramFiles.isEmpty() ? QStringLiteral(AFCDESK_SIMULATOR_DIR) : commonProgramFiles)
          .toLocal8Bit());
  qputenv("AFCDESK_SIM_RACK", QByteArray::fromStdString(Rack.Folder().string()));
  Window = std::make_unique<TQtMainWindow>(Prompts);
  Window->show();
  if (!QTest::qWaitForWindowExposed(Window.get())) qWarning("the window was never exposed");
}

TWindowFixture::~TWindowFixture() {
  Window->Core.btnDisconnectClick();
  Window.reset();
  // Byte for byte: Qt can't remove names that are not UTF-8.
  std::error_code error;
  std::filesystem::remove_all(Scratch.path().toStdString(), error);
}

QStringList TWindowFixture::LogLines() const { return Window->memLog->toPlainText().split(u'\n'); }

bool TWindowFixture::WaitForLogLine(const QString& line) const {
  return QTest::qWaitFor([&] { return LogLines().contains(line); }, NotificationDeadlineMs);
}

bool TWindowFixture::ConnectTo(const QString& deviceName) {
  Window->btnConnect->click();
  return WaitForLogLine(deviceName + QStringLiteral(" 已经连接!"));
}

QTreeWidgetItem* TWindowFixture::RootNode(int index) const {
  return Window->tvDirTree->topLevelItem(index);
}

QTreeWidgetItem* TWindowFixture::Child(const QTreeWidgetItem* node, const QString& name) {
  for (int i = 0; node != nullptr && i < node->childCount(); ++i)
    if (node->child(i)->text(0) == name) return node->child(i);
  return nullptr;
}

QStringList TWindowFixture::ChildNames(const QTreeWidgetItem* node) {
  QStringList names;
  for (int i = 0; i < node->childCount(); ++i) names << node->child(i)->text(0);
  return names;
}

void TWindowFixture::ClickNode(QTreeWidgetItem* node) const {
  QTreeWidget* const tree = Window->tvDirTree;
  tree->scrollToItem(node);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
}

QStringList TWindowFixture::ListedFiles() const {
  QStringList names;
  for (int i = 0; i < Window->lvFileView->topLevelItemCount(); ++i)
    names << Window->lvFileView->topLevelItem(i)->text(0);
  return names;
}

void TWindowFixture::SelectFiles(const QStringList& names) const {
  for (int i = 0; i < Window->lvFileView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* const item = Window->lvFileView->topLevelItem(i);
    item->setSelected(names.contains(item->text(0)));
  }
}

std::filesystem::path TWindowFixture::LocalFolder(const char* name) const {
  const std::filesystem::path folder = std::filesystem::path(Scratch.path().toStdString()) / name;
  std::filesystem::create_directories(folder);
  return folder;
}

QString ToQString(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

std::vector<std::u16string> ToStdList(const QStringList& texts) {
  std::vector<std::u16string> list;
  for (const QString& text : texts) list.push_back(text.toStdU16String());
  return list;
}
