#include "tests/ui/qt/WindowTestMain.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

bool OtherThreadsLeft() {
  std::error_code error;
  int threads = 0;
  for (auto task = std::filesystem::directory_iterator("/proc/self/task", error);
       !error && task != std::filesystem::directory_iterator(); task.increment(error))
    ++threads;
  return threads > 1;
}

}  // namespace

void WaitForOtherThreadsToExit() {
  // A thread that never ends is not worth hanging the test for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (OtherThreadsLeft() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
