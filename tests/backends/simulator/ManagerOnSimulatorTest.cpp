// The application's own manager and device objects over the simulator: the
// libraries found through CommonProgramFiles, and a device connected and
// browsed as the window does it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "device/AMobileDevice.h"
#include "device/AMoblieDeviceModule.h"
#include "platform/StringList.h"
#include "platform/TextCodec.h"
#include "tests/backends/simulator/SimulatorTestSupport.h"
#include "tests/backends/simulator/TestRack.h"

namespace simtest {
namespace {

// Carries notification tasks to the test's thread, as the window's dispatcher
// carries them to the UI thread.
class TaskQueue {
 public:
  static TaskQueue& Instance() {
    static TaskQueue queue;
    return queue;
  }
  static void Post(TNotificationTask task) { Instance().Push(std::move(task)); }

  void Push(TNotificationTask task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
  }

  // Runs posted tasks until `done` holds; false when the deadline passes first.
  bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return false;
      TNotificationTask task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<TNotificationTask> tasks_;
};

class ManagerOnSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CommonProgramFiles", AFCDESK_SIMULATOR_DIR, 1);
    SetNotificationDispatcher(&TaskQueue::Post);
  }
  void TearDown() override {
    DeviceModule = nullptr;
    manager_.reset();
    SetNotificationDispatcher(nullptr);
  }

  TestRack rack_;
  std::unique_ptr<TAMobileDeviceModule> manager_ = std::make_unique<TAMobileDeviceModule>();
};

TEST_F(ManagerOnSimulator, LoadsSubscribesConnectsAndBrowses) {
  rack_.AddDevice("phone", PhoneSetup(UdidOfThisTest(), "演示 iPhone", true));
  WriteFile(rack_.RootOf("phone") / "photo.jpg", "jpeg");
  std::filesystem::create_directory(rack_.RootOf("phone") / "DCIM");
  rack_.Plug("phone");

  TAMoblieDevice* connected = nullptr;
  TAMoblieDevice* departed = nullptr;
  manager_->SetOnDeviceConnect([&](TAMobileDeviceModule*, TAMoblieDevice* device) {
    if (device->Connect()) connected = device;
  });
  manager_->SetOnDeviceDisconnect(
      [&](TAMobileDeviceModule*, TAMoblieDevice* device) { departed = device; });
  DeviceModule = manager_.get();
  ASSERT_TRUE(manager_->InitialModule());
  ASSERT_TRUE(manager_->Subscribe());
  ASSERT_TRUE(TaskQueue::Instance().RunUntil([&] { return connected != nullptr; }));

  EXPECT_EQ(connected->JailBreakedStatus(), jbsTrue);
  EXPECT_EQ(connected->DeviceDetailInfo().DeviceName, "演示 iPhone");
  EXPECT_EQ(connected->DeviceDetailInfo().UDID, UdidOfThisTest());
  platform::TStringList folders;
  platform::TStringList files;
  connected->GetDirectories("/", folders);
  connected->GetFiles("/", files);
  ASSERT_EQ(folders.Count(), 1);
  EXPECT_EQ(folders[0], u"DCIM");
  ASSERT_EQ(files.Count(), 1);
  EXPECT_EQ(files[0], u"photo.jpg");
  EXPECT_NE(connected->GetDeviceInfo().find("FSTotalBytes="), std::string::npos);

  rack_.Unplug("phone");
  ASSERT_TRUE(TaskQueue::Instance().RunUntil([&] { return departed != nullptr; }));
  EXPECT_EQ(departed, connected);
  EXPECT_FALSE(departed->Connected());
  EXPECT_EQ(manager_->Count(), 1);
}

}  // namespace
}  // namespace simtest
