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

// What clients may hold. A connection beyond `maxClients` is closed at once;
// a usbmuxd client silent for `idle` before a request is dropped (listeners
// and device connections wait as long as they like); any request begun must
// arrive whole within `read`, and a single blocked send or receive fails
// after it. A client that has not begun a request, or only listens for
// events, holds no thread.
struct ConnectionLimits {
  std::size_t maxClients = 256;
  std::chrono::milliseconds idle = std::chrono::seconds(60);
  std::chrono::milliseconds read = std::chrono::seconds(30);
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
  // A connected client: a listener gets events, a device connection is cut
  // when its device goes.
  struct Client {
    bool listener = false;
    std::string udid;
  };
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
  // Hands a client whose request arrived to a thread for that request; the
  // mutex is held.
  void StartWorker(Channel channel);
  // Takes a client back from its thread between requests, or a listener
  // for good: the events reach it from Plug and Unplug.
  void Wait(Channel channel, bool listener);
  // Serves one request.
  void ServeClient(Channel channel);
  bool Answer(Channel& channel, std::uint32_t tag, plist_t message, bool& keepServing);
  bool Listen(Channel& channel, std::uint32_t tag);
  bool Connect(Channel& channel, std::uint32_t tag, plist_t message);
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
