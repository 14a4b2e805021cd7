#include "ui/qt/NotificationDispatch.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

void DropTask(TNotificationTask) {}

}  // namespace

void PostToUiThread(TNotificationTask task) {
  QCoreApplication* const application = QCoreApplication::instance();
  if (application == nullptr) return;
  QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

TUiNotificationDispatch::TUiNotificationDispatch() { SetNotificationDispatcher(PostToUiThread); }

TUiNotificationDispatch::~TUiNotificationDispatch() { SetNotificationDispatcher(DropTask); }
