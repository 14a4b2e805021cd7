// The main of a window test: Qt Test's own, followed by a wait for the
// threads Qt stopped to finish exiting.
#pragma once

#include <QApplication>
#include <QTest>

// Qt stops its threads (the painter's pool among them) when the application
// goes, but each frees its thread data on its own way out, after the stop has
// returned. A process that exits first makes the leak check report that data
// as lost.
void WaitForOtherThreadsToExit();

#define AFCDESK_WINDOW_TEST_MAIN(TestObject)     \
  int main(int argc, char* argv[]) {             \
    int result = 0;                              \
    {                                            \
      QApplication app(argc, argv);              \
      app.setAttribute(Qt::AA_Use96Dpi, true);   \
      TestObject tests;                          \
      result = QTest::qExec(&tests, argc, argv); \
    }                                            \
    WaitForOtherThreadsToExit();                 \
    return result;                               \
  }
