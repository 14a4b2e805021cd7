#include "bench/MainThreadTasks.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

class TTaskQueue {
 public:
  void Push(TNotificationTask task) {
    {
      const std::lock_guard lock(FMutex);
      FTasks.push_back(std::move(task));
    }
    FReady.notify_one();
  }

  bool RunNext(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(FMutex);
    if (!FReady.wait_until(lock, deadline, [this] { return !FTasks.empty(); })) return false;
    TNotificationTask task = std::move(FTasks.front());
    FTasks.pop_front();
    lock.unlock();
    task();
    return true;
  }

  void Clear() {
    const std::lock_guard lock(FMutex);
    FTasks.clear();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FReady;
  std::deque<TNotificationTask> FTasks;
};

TTaskQueue& Queue() {
  static TTaskQueue queue;
  return queue;
}

void PostToMainThread(TNotificationTask task) { Queue().Push(std::move(task)); }

}  // namespace

TMainThreadTasks::TMainThreadTasks() { SetNotificationDispatcher(PostToMainThread); }

TMainThreadTasks::~TMainThreadTasks() {
  SetNotificationDispatcher(nullptr);
  Queue().Clear();
}

bool TMainThreadTasks::RunNext(std::chrono::steady_clock::time_point deadline) {
  return Queue().RunNext(deadline);
}

void TMainThreadTasks::RunWaiting() {
  while (Queue().RunNext(std::chrono::steady_clock::now())) {
  }
}
