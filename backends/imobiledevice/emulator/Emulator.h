// The device emulator: usbmuxd on a socket of its own, with emulated iPhones
// that can be plugged, unplugged and paired, each running lockdownd and AFC
// over a folder. libimobiledevice reaches it through USBMUXD_SOCKET_ADDRESS.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "backends/imobiledevice/emulator/Channel.h"
#include "backends/imobiledevice/emulator/EmulatedDevice.h"
#include "backends/imobiledevice/emulator/Socket.h"
#include "backends/imobiledevice/plist/Plist.h"

namespace emu {

// What clients may hold, so that neither memory nor the client slots can be
// used up by what clients do.
//
// Slots: at most `maxClients` connections. A device connection (lockdown or a
// service, after a successful Connect) takes one of at most
// `maxDeviceConnections`, a listener one of at most `maxListeners`; beyond
// those, Connect and Listen are refused with a result and the client stays a
// usbmuxd client. The caps sum to less than `maxClients`, so the remaining
// slots always hold usbmuxd clients (silent, in the middle of a request,
// after a failed Connect or a refused Listen): when every slot is taken, a
// new client takes the slot of the usbmuxd client that has waited longest,
// which is closed. A new client is therefore served however many
// connections others hold; only a flood of new connections outpaces it.
//
// Time: a usbmuxd client silent for `idle` before a request is dropped; a
// lockdown (or installation proxy, or house arrest before its vending)
// connection outside a session is dropped after `lockdownIdle` without a
// request. Listeners, AFC connections and lockdown connections in a session
// (the host proved its pairing) may sit unused as long as they like, as with
// a mounted phone. Any request begun must arrive whole within `read`, and a
// single blocked send or receive fails after it. A client that has not
// begun a request, or only listens for events, holds no thread.
//
// Pair records: usbmuxd keeps at most `maxPairRecords`, each at most
// `maxPairRecordBytes`; one that replaces the record of the same UDID is
// always taken.
struct ConnectionLimits {
  std::size_t maxClients = 256;
  std::size_t maxListeners = 32;
  std::size_t maxDeviceConnections = 192;
  std::chrono::milliseconds idle = std::chrono::seconds(60);
  std::chrono::milliseconds lockdownIdle = std::chrono::seconds(60);
  std::chrono::milliseconds read = std::chrono::seconds(30);
  std::size_t maxPairRecords = 64;
  std::size_t maxPairRecordBytes = 32u << 10;
};

class Emulator {
 public:
  // Serves usbmuxd at `address` ("UNIX:/path" or "host:port"; port 0 takes a
  // free one) until destroyed. Throws when it cannot listen there.
  explicit Emulator(std::string_view address, ConnectionLimits limits = {});
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // The address as USBMUXD_SOCKET_ADDRESS takes it, with the port it got.
  const std::string& Address() const { return listener_.address; }
  const std::string& SystemBuid() const { return systemBuid_; }

  // Adds a device, not plugged yet. Its UDID must be new.
  EmulatedDevice& AddDevice(DeviceProfile profile);
  // Null for a UDID never added.
  EmulatedDevice* Find(std::string_view udid);

  // Plugging announces the device to usbmuxd's listeners under a new
  // usbmuxd number; unplugging announces its departure and cuts every
  // connection to it.
  void Plug(std::string_view udid);
  void Unplug(std::string_view udid);
  bool IsPlugged(std::string_view udid) const;

  // Pairs this computer with the device as the trust dialog would: the
  // device trusts a new host identity and usbmuxd holds its pair record.
  void Pair(std::string_view udid);
  bool HasPairRecord(std::string_view udid) const;
  void DeletePairRecord(std::string_view udid);

 private:
  struct Slot {
    std::unique_ptr<EmulatedDevice> device;
    std::uint32_t muxId = 0;  // 0 while unplugged
  };
  // A connected client: a usbmuxd client asks, a listener gets events, a
  // device connection is cut when its device goes.
  enum class Role { kUsbmuxd, kListener, kDevice };
  struct Client {
    Role role = Role::kUsbmuxd;
    std::string udid;
    // When a usbmuxd client last began to wait: the longest waiting makes
    // room for a new client.
    Channel::Clock::time_point since{};
  };
  // What a client does once its request is answered.
  enum class After { kLeave, kAsk, kListen };
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  // A connection that holds no thread: a new client until its first bytes
  // arrive (or its idle time runs out), a listener until it leaves.
  struct Waiting {
    Channel channel;
    bool listener = false;
    Channel::Clock::time_point deadline{};
  };
  class Registration;

  // The one thread that accepts clients and watches the waiting ones.
  void AcceptClients();
  void AcceptOne();
  // Closes the usbmuxd client that has waited longest, if any; the mutex is
  // held.
  bool EvictLongestWaiting();
  std::size_t CountOf(Role role) const;
  // Hands a client whose request arrived to a thread for that request; the
  // mutex is held.
  void StartWorker(Channel channel);
  // Takes a client back from its thread between requests, or a listener
  // for good: the events reach it from Plug and Unplug.
  void Wait(Channel channel, bool listener);
  // Serves one request.
  void ServeClient(Channel channel);
  After Answer(Channel& channel, std::uint32_t tag, plist_t message);
  // ListDevices, ReadBUID and the pair records.
  bool AnswerQuery(int fd, std::uint32_t tag, const std::string& type, plist_t message);
  After Listen(Channel& channel, std::uint32_t tag);
  After Connect(Channel& channel, std::uint32_t tag, plist_t message);
  // Keeps the record unless the store is full or it is too large; the
  // usbmuxd result. The mutex is held.
  std::uint64_t SavePairRecord(const std::string& udid, std::string data);
  void ServeDevice(Channel& channel, EmulatedDevice& device, std::uint16_t port,
                   const std::string& service);
  // Sends `message` to every listener; the mutex is held.
  void Broadcast(plist_t message);
  imd::PlistPtr AttachedMessage(const Slot& slot) const;
  void ReapWorkers();

  const std::string systemBuid_;
  const ConnectionLimits limits_;
  ListeningSocket listener_;
  // Written to wake the accepting thread when a listener comes back.
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  mutable std::mutex mutex_;
  std::map<std::string, Slot, std::less<>> devices_;
  std::map<std::string, std::string, std::less<>> pairRecords_;
  std::map<int, Client> clients_;
  std::list<Worker> workers_;
  std::list<Waiting> waiting_;
  std::uint32_t nextMuxId_ = 1;
  bool stopping_ = false;
  std::thread acceptor_;
};

}  // namespace emu
