// Notifications raised on the library's thread reach the manager only through
// the dispatcher, on the thread that drains it.
#include <mutex>
#include <thread>

#include "tests/device/ManagerTestSupport.h"

namespace {

std::mutex gQueueMutex;
std::vector<TNotificationTask> gQueue;

void QueueTask(TNotificationTask task) {
  std::lock_guard lock(gQueueMutex);
  gQueue.push_back(std::move(task));
}

std::size_t RunQueuedTasks() {
  std::vector<TNotificationTask> tasks;
  {
    std::lock_guard lock(gQueueMutex);
    tasks.swap(gQueue);
  }
  for (auto& task : tasks) task();
  return tasks.size();
}

class NotificationThreadTest : public LoadedManagerTest {
 protected:
  void SetUp() override { SetNotificationDispatcher(QueueTask); }
  void TearDown() override {
    SetNotificationDispatcher(nullptr);
    LoadedManagerTest::TearDown();
    std::lock_guard lock(gQueueMutex);
    gQueue.clear();
  }

  void LoadAndSubscribe() {
    UseLayout("complete");
    ASSERT_TRUE(manager->InitialModule());
    ASSERT_TRUE(manager->Subscribe());
    manager->SetOnDeviceConnect([this](TAMobileDeviceModule*, TAMoblieDevice* device) {
      handledOn.push_back(std::this_thread::get_id());
      events.push_back({"connect", device, device->Device(), device->ReConnect()});
    });
  }

  // Raises one notification on a thread of its own, as the library does.
  void RaiseFromLibraryThread(am_device& device, std::uint32_t msg) {
    std::thread([&] {
      am_device_notification_callback_info info{&device, msg};
      callback(&info);
    }).join();
  }

  std::vector<std::thread::id> handledOn;
};

}  // namespace

TEST_F(NotificationThreadTest, ReachesTheManagerOnlyWhenTheDispatcherRunsIt) {
  LoadAndSubscribe();
  am_device device = MakeDeviceRecord(4, 4);

  RaiseFromLibraryThread(device, ADNCI_MSG_CONNECTED);
  EXPECT_EQ(manager->Count(), 0);  // still on its way

  EXPECT_EQ(RunQueuedTasks(), 1u);
  EXPECT_EQ(manager->Count(), 1);
  ASSERT_EQ(handledOn.size(), 1u);
  EXPECT_EQ(handledOn[0], std::this_thread::get_id());
}

TEST_F(NotificationThreadTest, TasksForADestroyedManagerAreDropped) {
  LoadAndSubscribe();
  am_device device = MakeDeviceRecord(4, 4);
  RaiseFromLibraryThread(device, ADNCI_MSG_CONNECTED);
  DestroyManager();
  EXPECT_EQ(RunQueuedTasks(), 1u);  // runs, and touches nothing

  LoadAndSubscribe();
  RaiseFromLibraryThread(device, ADNCI_MSG_CONNECTED);
  DestroyManager();
  forwarding.reset();
  LoadAndSubscribe();               // a later manager...
  EXPECT_EQ(RunQueuedTasks(), 1u);  // ...never gets the earlier one's notification
  EXPECT_EQ(manager->Count(), 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(NotificationThreadTest, ManyNotificationsFromTheLibraryThreadStayOrdered) {
  LoadAndSubscribe();
  am_device a = MakeDeviceRecord(1, 1), b = MakeDeviceRecord(2, 2);
  std::thread library([&] {
    for (int round = 0; round < 50; ++round) {
      for (am_device* device : {&a, &b}) {
        am_device_notification_callback_info attach{device, ADNCI_MSG_CONNECTED};
        callback(&attach);
        am_device_notification_callback_info detach{device, ADNCI_MSG_DISCONNECTED};
        callback(&detach);
      }
    }
  });
  std::size_t handled = 0;
  while (handled < 200) handled += RunQueuedTasks();
  library.join();
  EXPECT_EQ(manager->Count(), 2);
  EXPECT_EQ(events.size(), 200u);
}
