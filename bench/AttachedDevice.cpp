#include "bench/AttachedDevice.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace {

// Carries notification tasks from the library's thread to the main thread,
// as the window's dispatcher carries them to the UI thread.
class TTaskQueue {
 public:
  void Push(TNotificationTask task) {
    {
      const std::lock_guard lock(FMutex);
      FTasks.push_back(std::move(task));
    }
    FReady.notify_one();
  }

  // Runs the next task; false when none came before `deadline`.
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

TTaskQueue& MainThreadTasks() {
  static TTaskQueue queue;
  return queue;
}

void PostToMainThread(TNotificationTask task) { MainThreadTasks().Push(std::move(task)); }

}  // namespace

TAttachedDevice::TInstalledManager::TInstalledManager() {
  SetNotificationDispatcher(PostToMainThread);
  FManager = std::make_unique<TAMobileDeviceModule>();
  DeviceModule.store(FManager.get());
}

TAttachedDevice::TInstalledManager::~TInstalledManager() {
  FManager.reset();
  DeviceModule.store(nullptr);
  MainThreadTasks().Clear();
  SetNotificationDispatcher(nullptr);
}

TAttachedDevice::TAttachedDevice(const std::string& commonProgramFiles,
                                 std::chrono::milliseconds patience) {
  TAMobileDeviceModule& manager = FInstalled.Manager();
  manager.SetOnDeviceConnect([this](TAMobileDeviceModule*, TAMoblieDevice* device) {
    if (FDevice == nullptr && device->Connect()) FDevice = device;
  });
  if (::setenv("CommonProgramFiles", commonProgramFiles.c_str(), 1) != 0)
    throw std::runtime_error("cannot set CommonProgramFiles");
  if (!manager.InitialModule()) throw std::runtime_error("cannot load the device library");
  if (!manager.Subscribe()) throw std::runtime_error("cannot subscribe to device notifications");

  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (FDevice == nullptr)
    if (!MainThreadTasks().RunNext(deadline))
      throw std::runtime_error("no device attached and connected in time");
}

TAttachedDevice::~TAttachedDevice() {
  if (FDevice != nullptr) FDevice->DisConnect();
}
