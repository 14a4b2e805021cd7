// Carries device notifications from the library's thread to the driver's
// main thread, as a window's dispatcher carries them to its UI thread.
#pragma once

#include <chrono>

#include "device/AMoblieDeviceModule.h"

// Routes notifications to the main thread's queue while it lives.
class TMainThreadTasks {
 public:
  TMainThreadTasks();
  ~TMainThreadTasks();
  TMainThreadTasks(const TMainThreadTasks&) = delete;
  TMainThreadTasks& operator=(const TMainThreadTasks&) = delete;

  // Runs the next task; false when none came before `deadline`.
  static bool RunNext(std::chrono::steady_clock::time_point deadline);
  // Runs the tasks that are waiting, without waiting for more.
  static void RunWaiting();
};
