// The dispatcher of the tests and benchmarks: notification tasks wait in a
// queue until the thread that owns the manager runs them, as a view's event
// loop does. One at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

class QueuedNotifications {
 public:
  // Installs the queue as the device layer's dispatcher.
  QueuedNotifications();
  // Restores the default dispatcher and drops whatever still waits.
  ~QueuedNotifications();
  QueuedNotifications(const QueuedNotifications&) = delete;
  QueuedNotifications& operator=(const QueuedNotifications&) = delete;

  // Runs, on the calling thread, the tasks queued so far; how many ran.
  std::size_t RunQueued();
  // Runs tasks as they come until `done` holds; false when `deadline` passed first.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds deadline = std::chrono::seconds(20));
};
