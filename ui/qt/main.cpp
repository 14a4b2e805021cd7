// The program: the main window and its message loop.
#include <QApplication>

#include "ui/qt/NotificationDispatch.h"
#include "ui/qt/QtPrompts.h"
#include "ui/qt/Unit1.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const TUiNotificationDispatch notifications;
  TQtPrompts prompts;
  TfrmMain frmMain(prompts);
  frmMain.show();
  return QApplication::exec();
}
