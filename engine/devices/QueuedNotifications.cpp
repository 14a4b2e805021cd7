/*
 * Moves notification tasks from the threads that send them to the thread that calls RunQueued or
 * RunUntil. Enqueue, installed as the dispatcher, adds tasks to one process-wide queue under its
 * mutex and wakes waiters. The running side swaps the whole batch out under the same mutex and
 * runs it unlocked.
 */
#include "engine/devices/QueuedNotifications.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "device/AMoblieDeviceModule.h"

namespace {

// The dispatcher is a plain function, so the queue it fills is one per process.
struct TaskQueue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<TNotificationTask> tasks;
  // Guarded by `mutex`, as `tasks` is; it turns a second QueuedNotifications into an exception
  // while the first one lives.
  bool installed = false;
};

TaskQueue& Queue() {
  static TaskQueue queue;
  return queue;
}

void Enqueue(TNotificationTask task) {
  TaskQueue& queue = Queue();
  {
    const std::lock_guard lock(queue.mutex);
    queue.tasks.push_back(std::move(task));
  }
  queue.arrived.notify_all();
}

std::vector<TNotificationTask> TakeAll(TaskQueue& queue) {
  const std::lock_guard lock(queue.mutex);
  return std::exchange(queue.tasks, {});
}

}  // namespace

QueuedNotifications::QueuedNotifications() {
  TaskQueue& queue = Queue();
  {
    const std::lock_guard lock(queue.mutex);
    if (queue.installed) throw std::logic_error("another notification queue is installed");
    queue.installed = true;
  }
  SetNotificationDispatcher(Enqueue);
}

QueuedNotifications::~QueuedNotifications() {
  SetNotificationDispatcher(nullptr);
  TaskQueue& queue = Queue();
  const std::lock_guard lock(queue.mutex);
  queue.tasks.clear();
  queue.installed = false;
}

std::size_t QueuedNotifications::RunQueued() {
  // The lock is released before a task runs, so a task may queue another; that one waits for the
  // next call.
  std::vector<TNotificationTask> tasks = TakeAll(Queue());
  for (TNotificationTask& task : tasks) task();
  return tasks.size();
}

bool QueuedNotifications::RunUntil(const std::function<bool()>& done,
                                   std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  TaskQueue& queue = Queue();
  while (!done()) {
    {
      std::unique_lock lock(queue.mutex);
      // The predicate covers tasks queued before the wait and spurious wakeups. On timeout `done`
      // is asked once more, since it may have come true meanwhile without a task.
      if (!queue.arrived.wait_until(lock, end, [&] { return !queue.tasks.empty(); })) return done();
    }
    RunQueued();
  }
  return true;
}
