// Device notifications arrive on the device library's thread; the manager and
// the window handle them on the UI thread, reached by a posted window message.
#pragma once

#include <windows.h>

#include "device/AMoblieDeviceModule.h"

// The message that carries one notification task; its LPARAM owns the task.
inline constexpr UINT WM_NOTIFICATION_TASK = WM_APP + 1;

// Runs the task a WM_NOTIFICATION_TASK message carries, and frees it.
void RunPostedTask(LPARAM Task);

// Posts notification tasks to `Target` for its lifetime (the dispatcher is a
// plain function, so the target window is kept where it can reach it); on
// destruction, tasks are dropped, those already waiting in the queue too.
class TWin32NotificationDispatch {
 public:
  explicit TWin32NotificationDispatch(HWND Target);
  ~TWin32NotificationDispatch();
  TWin32NotificationDispatch(const TWin32NotificationDispatch&) = delete;
  TWin32NotificationDispatch& operator=(const TWin32NotificationDispatch&) = delete;

 private:
  HWND FTarget;
};
