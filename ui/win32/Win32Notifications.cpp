#include "ui/win32/Win32Notifications.h"

#include <atomic>
#include <memory>

namespace {

// Written on the UI thread, read on the library's.
std::atomic<HWND> gTaskWindow{nullptr};

void PostToWindow(TNotificationTask task) {
  const HWND target = gTaskWindow.load();
  if (target == nullptr) return;
  auto posted = std::make_unique<TNotificationTask>(std::move(task));
  if (PostMessageW(target, WM_NOTIFICATION_TASK, 0, reinterpret_cast<LPARAM>(posted.get())))
    posted.release();  // the message owns it now
}

void DropTask(TNotificationTask) {}

}  // namespace

void RunPostedTask(LPARAM Task) {
  const std::unique_ptr<TNotificationTask> task(reinterpret_cast<TNotificationTask*>(Task));
  if (task && *task) (*task)();
}

TWin32NotificationDispatch::TWin32NotificationDispatch(HWND Target) : FTarget(Target) {
  gTaskWindow.store(Target);
  SetNotificationDispatcher(PostToWindow);
}

TWin32NotificationDispatch::~TWin32NotificationDispatch() {
  SetNotificationDispatcher(DropTask);
  gTaskWindow.store(nullptr);
  MSG waiting;
  while (PeekMessageW(&waiting, FTarget, WM_NOTIFICATION_TASK, WM_NOTIFICATION_TASK, PM_REMOVE))
    delete reinterpret_cast<TNotificationTask*>(waiting.lParam);
}
