// The real main window on the simulator library, with a rack and a scratch
// folder of its own, and scripted prompts.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QStringList>
#include <QTemporaryDir>

#include "tests/ui/ScriptedPrompts.h"
#include "tests/ui/TestRack.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/NotificationDispatch.h"

class QTreeWidgetItem;

// How long a test waits for a device notification to show in the window.
inline constexpr int NotificationDeadlineMs = 10000;

class TWindowFixture {
 public:
  // Points CommonProgramFiles at `commonProgramFiles` (the simulator tree by
  // default) and AFCDESK_SIM_RACK at the fixture's rack; shows the window.
  explicit TWindowFixture(const QString& commonProgramFiles = QString());
  // Ends detection (the manager is global) and closes the window.
  ~TWindowFixture();

  QStringList LogLines() const;
  // Waits until the log holds `line`; false at the deadline.
  bool WaitForLogLine(const QString& line) const;
  // Presses the connect button and waits for "<deviceName> 已经连接!".
  bool ConnectTo(const QString& deviceName);

  QTreeWidgetItem* RootNode(int index) const;
  static QTreeWidgetItem* Child(const QTreeWidgetItem* node, const QString& name);
  static QStringList ChildNames(const QTreeWidgetItem* node);
  void ClickNode(QTreeWidgetItem* node) const;
  QStringList ListedFiles() const;
  void SelectFiles(const QStringList& names) const;

  // A folder of the scratch area, made when missing.
  std::filesystem::path LocalFolder(const char* name) const;

  const TUiNotificationDispatch Notifications;
  QTemporaryDir Scratch;
  TTestRack Rack;
  TScriptedPrompts Prompts;
  std::unique_ptr<TQtMainWindow> Window;
};

std::vector<std::u16string> ToStdList(const QStringList& texts);
// The path as the window would read it back from a folder picker.
QString ToQString(const std::filesystem::path& path);
