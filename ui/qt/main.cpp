// The program: the main window and its message loop.
#include <QApplication>

#include "ui/qt/MainWindow.h"
#include "ui/qt/NotificationDispatch.h"
#include "ui/qt/QtPrompts.h"
#include "ui/qt/Translations.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  InstallQtTranslations(application);
  const TUiNotificationDispatch notifications;
  TQtPrompts prompts;
  TQtMainWindow frmMain(prompts);
  frmMain.show();
  return QApplication::exec();
}
