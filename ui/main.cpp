// The program: the main window and its message loop.
#include <QApplication>

#include "ui/NotificationDispatch.h"
#include "ui/QtPrompts.h"
#include "ui/Unit1.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const TUiNotificationDispatch notifications;
  TQtPrompts prompts;
  TfrmMain frmMain(prompts);
  frmMain.show();
  return QApplication::exec();
}
