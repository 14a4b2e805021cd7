// Notifications raised on the library's thread reach the manager only through
// the dispatcher, on the thread that drains it.
#include <thread>

#include "engine/devices/QueuedNotifications.h"
#include "tests/device/ManagerTestSupport.h"

namespace {

class NotificationThreadTest : public LoadedManagerTest {
 protected:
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
  QueuedNotifications queue;
};

}  // namespace

TEST_F(NotificationThreadTest, ReachesTheManagerOnlyWhenTheDispatcherRunsIt) {
  LoadAndSubscribe();
  am_device device = MakeDeviceRecord(4, 4);

  RaiseFromLibraryThread(device, ADNCI_MSG_CONNECTED);
  EXPECT_EQ(manager->Count(), 0);  // still on its way

  EXPECT_EQ(queue.RunQueued(), 1u);
  EXPECT_EQ(manager->Count(), 1);
  ASSERT_EQ(handledOn.size(), 1u);
  EXPECT_EQ(handledOn[0], std::this_thread::get_id());
}

TEST_F(NotificationThreadTest, TasksForADestroyedManagerAreDropped) {
  LoadAndSubscribe();
  am_device device = MakeDeviceRecord(4, 4);
  RaiseFromLibraryThread(device, ADNCI_MSG_CONNECTED);
  DestroyManager();
  EXPECT_EQ(queue.RunQueued(), 1u);  // runs, and touches nothing

  LoadAndSubscribe();
  RaiseFromLibraryThread(device, ADNCI_MSG_CONNECTED);
  DestroyManager();
  forwarding.reset();
  LoadAndSubscribe();                // a later manager...
  EXPECT_EQ(queue.RunQueued(), 1u);  // ...never gets the earlier one's notification
  EXPECT_EQ(manager->Count(), 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(NotificationThreadTest, ManyNotificationsFromTheLibraryThreadStayOrdered) {
  LoadAndSubscribe();
  manager->SetOnDeviceDisconnect([this](TAMobileDeviceModule*, TAMoblieDevice* device) {
    events.push_back({"disconnect", device, device->Device(), device->ReConnect()});
  });
  constexpr int kRounds = 50;
  am_device a = MakeDeviceRecord(1, 1), b = MakeDeviceRecord(2, 2);
  std::thread library([&] {
    for (int round = 0; round < kRounds; ++round) {
      for (am_device* device : {&a, &b}) {
        am_device_notification_callback_info attach{device, ADNCI_MSG_CONNECTED};
        callback(&attach);
        am_device_notification_callback_info detach{device, ADNCI_MSG_DISCONNECTED};
        callback(&detach);
      }
    }
  });
  const bool allHandled = queue.RunUntil([&] { return events.size() == 4 * kRounds; });
  library.join();
  ASSERT_TRUE(allHandled) << events.size() << " events handled before the deadline";
  // In the order the library raised them: a attaches, a leaves, b attaches, b leaves, ...
  for (std::size_t at = 0; at < events.size(); ++at) {
    SCOPED_TRACE(at);
    EXPECT_EQ(events[at].kind, at % 2 == 0 ? "connect" : "disconnect");
    EXPECT_EQ(events[at].record, at % 4 < 2 ? &a : &b);
  }
  EXPECT_EQ(manager->Count(), 2);
}
