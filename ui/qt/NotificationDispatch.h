// Device notifications arrive on the device library's thread; the manager and
// the window handle them on the UI thread.
#pragma once

#include "device/AMoblieDeviceModule.h"

// Posts `task` to the event loop of the application's (UI) thread.
void PostToUiThread(TNotificationTask task);

// Installs PostToUiThread as the notification dispatcher for its lifetime; on
// destruction, notifications are dropped, as no event loop will run them.
class TUiNotificationDispatch {
 public:
  TUiNotificationDispatch();
  ~TUiNotificationDispatch();
  TUiNotificationDispatch(const TUiNotificationDispatch&) = delete;
  TUiNotificationDispatch& operator=(const TUiNotificationDispatch&) = delete;
};
