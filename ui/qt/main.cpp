// The program: the main window and its message loop.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <iostream>

#include "engine/launch/LaunchOptions.h"
#include "engine/launch/LibraryChoice.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/NotificationDispatch.h"
#include "ui/qt/QtPrompts.h"
#include "ui/qt/Translations.h"

namespace {

// --log: each line the log box gains, on standard error too.
void EchoLogLines(const QPlainTextEdit& Log) {
  QObject::connect(
      Log.document(), &QTextDocument::contentsChanged, &Log, [&Log, echoed = 0]() mutable {
        const QTextDocument& document = *Log.document();
        if (document.isEmpty()) echoed = 0;
        for (; echoed < document.blockCount() && !document.isEmpty(); ++echoed)
          std::cerr << document.findBlockByNumber(echoed).text().toStdString() << std::endl;
      });
}

}  // namespace

int main(int argc, char* argv[]) {
  const TLaunchOptions launch = ParseLaunchOptions(argc, argv);
  if (const auto exitCode = PrepareLaunch(launch, ProgramLibraryTrees(AFCDESK_BUILD_TREES_FROM),
                                          std::cout, std::cerr))
    return *exitCode;
  QApplication application(argc, argv);
  if (!AcceptArguments(argc, argv, std::cerr)) return 2;
  InstallQtTranslations(application);
  const TUiNotificationDispatch notifications;
  TQtPrompts prompts;
  TQtMainWindow frmMain(prompts);
  if (launch.Log) EchoLogLines(*frmMain.memLog);
  frmMain.show();
  if (launch.Connect) QTimer::singleShot(0, frmMain.btnConnect, &QPushButton::click);
  return QApplication::exec();
}
