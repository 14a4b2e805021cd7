// What clients of the emulated usbmuxd may hold: waiting and listening
// clients cost no thread, connections beyond the cap are closed, silent or
// stalled clients are dropped, each kind of client has a cap of its own, and
// a new client is served however many slots others hold.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <endian.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backends/imobiledevice/emulator/Emulator.h"
#include "backends/imobiledevice/plist/Plist.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using namespace std::chrono_literals;

class Client {
 public:
  explicit Client(const std::string& address) {
    const auto colon = address.rfind(':');
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
    inet_pton(AF_INET, address.substr(0, colon).c_str(), &peer.sin_addr);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer), 0);
  }
  ~Client() { close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The usbmuxd request `type`, whole, or only its first `bytes`.
  void Send(const char* type, std::size_t bytes = SIZE_MAX) {
    const imd::PlistPtr request = imd::NewDict();
    imd::SetString(request.get(), "MessageType", type);
    Send(request.get(), bytes);
  }

  void Send(plist_t request, std::size_t bytes = SIZE_MAX) { SendBody(imd::ToXml(request), bytes); }

  void SendBody(const std::string& body, std::size_t bytes = SIZE_MAX) {
    const std::uint32_t header[4] = {htole32(static_cast<std::uint32_t>(16 + body.size())),
                                     htole32(1), htole32(8), htole32(7)};
    std::string packet(reinterpret_cast<const char*>(header), sizeof header);
    packet += body;
    packet.resize(std::min(bytes, packet.size()));
    ASSERT_EQ(send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(packet.size()));
  }

  // The next message's type, "reply" for an answer without one (ReadBUID's,
  // ListDevices'); "" when none came in time or the emulator closed the
  // connection.
  std::string Receive(std::chrono::milliseconds wait = 5s) {
    const imd::PlistPtr message = ReceiveMessage(wait);
    return message ? imd::StringAt(message.get(), "MessageType").value_or("reply") : "";
  }

  // The number of the next message, a result; -1 without one.
  std::int64_t ReceiveResult() {
    const imd::PlistPtr message = ReceiveMessage(5s);
    const auto number = message ? imd::UintAt(message.get(), "Number") : std::nullopt;
    return number ? static_cast<std::int64_t>(*number) : -1;
  }

  // True once the emulator has closed the connection, within `wait`.
  bool ClosedWithin(std::chrono::milliseconds wait) {
    char byte = 0;
    pollfd watched{fd_, POLLIN, 0};
    return poll(&watched, 1, static_cast<int>(wait.count())) == 1 &&
           recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
  }

 private:
  bool ReadExactly(void* into, std::size_t length, std::chrono::milliseconds wait) {
    auto* bytes = static_cast<char*>(into);
    while (length > 0) {
      pollfd watched{fd_, POLLIN, 0};
      if (poll(&watched, 1, static_cast<int>(wait.count())) != 1) return false;
      const ssize_t got = recv(fd_, bytes, length, 0);
      if (got <= 0) return false;
      bytes += got;
      length -= static_cast<std::size_t>(got);
    }
    return true;
  }

  imd::PlistPtr ReceiveMessage(std::chrono::milliseconds wait) {
    std::uint32_t header[4];
    if (!ReadExactly(header, sizeof header, wait)) return nullptr;
    std::string body(le32toh(header[0]) - sizeof header, '\0');
    if (!ReadExactly(body.data(), body.size(), wait)) return nullptr;
    return imd::FromMemory(body);
  }

  int fd_ = -1;
};

imd::PlistPtr ConnectRequest(std::uint64_t muxId, std::uint16_t port) {
  imd::PlistPtr request = imd::NewDict();
  imd::SetString(request.get(), "MessageType", "Connect");
  plist_dict_set_item(request.get(), "DeviceID", plist_new_uint(muxId));
  // libusbmuxd sends the port in network byte order.
  plist_dict_set_item(request.get(), "PortNumber", plist_new_uint(htons(port)));
  return request;
}

constexpr std::uint16_t kLockdownPort = 62078;
// A fresh emulator numbers its first plugged device 1.
constexpr std::uint64_t kFirstDevice = 1;
constexpr std::uint64_t kUnknownDevice = 99;

// An emulator with one phone plugged, and limits to fill.
struct PluggedEmulator {
  explicit PluggedEmulator(const emu::ConnectionLimits& limits) : emulator("127.0.0.1:0", limits) {
    emulator.AddDevice(emu::TypicalProfile("limits-0002", "Phone", root.Path()));
    emulator.Plug("limits-0002");
  }
  const TemporaryFolder root;
  emu::Emulator emulator;
};

std::size_t ThreadsOfThisProcess() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(
      std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)));
}

// Waits for the threads of answered requests to end.
bool ThreadsSettleAt(std::size_t most) {
  for (int tries = 0; tries < 100; ++tries) {
    if (ThreadsOfThisProcess() <= most) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(ConnectionLimits, WaitingAndListeningClientsHoldNoThread) {
  emu::Emulator emulator("127.0.0.1:0", {.maxClients = 200, .idle = 60s, .read = 5s});
  const std::size_t before = ThreadsOfThisProcess();
  std::vector<std::unique_ptr<Client>> silent, listeners;
  for (int made = 0; made < 60; ++made)
    silent.push_back(std::make_unique<Client>(emulator.Address()));
  for (int made = 0; made < 20; ++made) {
    listeners.push_back(std::make_unique<Client>(emulator.Address()));
    listeners.back()->Send("Listen");
    ASSERT_EQ(listeners.back()->Receive(), "Result");
  }
  EXPECT_TRUE(ThreadsSettleAt(before))
      << ThreadsOfThisProcess() << " threads, " << before << " before";

  // Waiting costs them nothing else: events and answers still come.
  const TemporaryFolder root;
  emulator.AddDevice(emu::TypicalProfile("limits-0001", "Phone", root.Path()));
  emulator.Plug("limits-0001");
  for (const auto& listener : listeners) EXPECT_EQ(listener->Receive(), "Attached");
  silent.front()->Send("ListDevices");
  EXPECT_EQ(silent.front()->Receive(), "reply");
  silent.front()->Send("ReadBUID");
  EXPECT_EQ(silent.front()->Receive(), "reply");
  EXPECT_FALSE(silent.back()->ClosedWithin(0ms));
}

TEST(ConnectionLimits, ConnectionsBeyondTheCapAreClosedUnanswered) {
  // Listeners, which no new client displaces.
  emu::Emulator emulator("127.0.0.1:0",
                         {.maxClients = 4, .maxListeners = 4, .idle = 60s, .read = 5s});
  std::vector<std::unique_ptr<Client>> held;
  for (int made = 0; made < 4; ++made) {
    held.push_back(std::make_unique<Client>(emulator.Address()));
    held.back()->Send("Listen");
    ASSERT_EQ(held.back()->Receive(), "Result");
  }
  Client beyond(emulator.Address());
  EXPECT_TRUE(beyond.ClosedWithin(5s));
  EXPECT_FALSE(held.back()->ClosedWithin(0ms));

  // A place freed is a place for the next client, once the emulator saw it
  // go (a listener's thread hands it back after its answer has gone out).
  held.pop_back();
  bool served = false;
  for (int tries = 0; tries < 50 && !served; ++tries) {
    Client next(emulator.Address());
    next.Send("ReadBUID");
    served = next.Receive(1s) == "reply";
    if (!served) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(served);
}

TEST(ConnectionLimits, SilentAndStalledClientsAreDroppedInTimeOnesServed) {
  struct Case {
    const char* title;
    std::size_t bytesBeforeStalling;  // of a ReadBUID request; SIZE_MAX: all
    bool dropped;
  };
  const Case cases[] = {
      {"silent from the start", 0, true},
      {"stalled inside the header", 5, true},
      {"stalled inside the body", 30, true},
      {"whole request", SIZE_MAX, false},
  };
  emu::Emulator emulator("127.0.0.1:0", {.maxClients = 16, .idle = 1s, .read = 300ms});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Client client(emulator.Address());
    // Well inside the idle time: what follows is judged, not the start.
    std::this_thread::sleep_for(100ms);
    if (c.bytesBeforeStalling > 0) client.Send("ReadBUID", c.bytesBeforeStalling);
    if (c.dropped) {
      EXPECT_TRUE(client.ClosedWithin(5s));
    } else {
      EXPECT_EQ(client.Receive(), "reply");
    }
  }
}

}  // namespace

namespace {

TEST(ConnectionLimits, ListenersHaveACapOfTheirOwnAndARefusedOneMayStillAsk) {
  emu::Emulator emulator("127.0.0.1:0", {.maxClients = 16, .maxListeners = 2});
  Client first(emulator.Address()), second(emulator.Address()), third(emulator.Address());
  first.Send("Listen");
  EXPECT_EQ(first.ReceiveResult(), 0);
  second.Send("Listen");
  EXPECT_EQ(second.ReceiveResult(), 0);
  third.Send("Listen");
  EXPECT_GT(third.ReceiveResult(), 0);
  third.Send("ReadBUID");
  EXPECT_EQ(third.Receive(), "reply");

  // A listener that leaves (anything it sends is its leaving) makes room.
  first.Send("ReadBUID");
  bool listening = false;
  for (int tries = 0; tries < 50 && !listening; ++tries) {
    Client next(emulator.Address());
    next.Send("Listen");
    listening = next.ReceiveResult() == 0;
    if (!listening) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(listening);
}

TEST(ConnectionLimits, IdleLockdownConnectionsAndFailedConnectsTimeOut) {
  struct Case {
    const char* title;
    std::uint64_t muxId;
    bool connected;
  };
  const Case cases[] = {
      {"lockdown connection that starts no session", kFirstDevice, true},
      {"Connect to a device that is not there", kUnknownDevice, false},
  };
  PluggedEmulator plugged({.maxClients = 16, .idle = 500ms, .lockdownIdle = 500ms, .read = 5s});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Client client(plugged.emulator.Address());
    client.Send(ConnectRequest(c.muxId, kLockdownPort).get());
    const std::int64_t result = client.ReceiveResult();
    EXPECT_EQ(result == 0, c.connected) << result;
    // A client whose Connect failed is a usbmuxd client as before.
    if (!c.connected) {
      client.Send("ReadBUID");
      EXPECT_EQ(client.Receive(), "reply");
    }
    EXPECT_TRUE(client.ClosedWithin(5s));
  }
}

TEST(ConnectionLimits, ANewClientIsServedWhileOthersHoldEverySlot) {
  PluggedEmulator plugged({.maxClients = 10,
                           .maxListeners = 2,
                           .maxDeviceConnections = 3,
                           .idle = 60s,
                           .lockdownIdle = 60s,
                           .read = 60s});
  const std::string& address = plugged.emulator.Address();
  std::vector<std::unique_ptr<Client>> listeners, devices, others;
  for (int made = 0; made < 3; ++made) {
    listeners.push_back(std::make_unique<Client>(address));
    listeners.back()->Send("Listen");
    listeners.back()->ReceiveResult();
  }
  for (int made = 0; made < 4; ++made) {
    devices.push_back(std::make_unique<Client>(address));
    devices.back()->Send(ConnectRequest(kFirstDevice, kLockdownPort).get());
    devices.back()->ReceiveResult();
  }
  // Then every kind of usbmuxd client, more than there are slots.
  for (int made = 0; made < 12; ++made) {
    others.push_back(std::make_unique<Client>(address));
    if (made % 3 == 0) others.back()->Send(ConnectRequest(kUnknownDevice, kLockdownPort).get());
    if (made % 3 == 1) others.back()->Send("ReadBUID", 5);
  }
  std::this_thread::sleep_for(200ms);

  Client next(address);
  next.Send("ListDevices");
  EXPECT_EQ(next.Receive(1s), "reply");
  // Listeners and device connections within their caps keep their places.
  EXPECT_FALSE(listeners[0]->ClosedWithin(0ms));
  EXPECT_FALSE(devices[0]->ClosedWithin(0ms));
}

TEST(ConnectionLimits, PairRecordsHaveACapInNumberAndSize) {
  struct Case {
    const char* udid;
    std::size_t bytes;
    std::int64_t result;
  };
  const Case cases[] = {
      {"udid-a", 1000, 0},     {"udid-b", 10, 0}, {"udid-c", 10, ENOSPC},  // a third
      {"udid-a", 500, 0},                                                  // replaces the first
      {"udid-b", 1001, EFBIG},
  };
  emu::Emulator emulator("127.0.0.1:0", {.maxPairRecords = 2, .maxPairRecordBytes = 1000});
  Client client(emulator.Address());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.udid) + ", " + std::to_string(c.bytes) + " bytes");
    const imd::PlistPtr request = imd::NewDict();
    imd::SetString(request.get(), "MessageType", "SavePairRecord");
    imd::SetString(request.get(), "PairRecordID", c.udid);
    imd::SetData(request.get(), "PairRecordData", std::string(c.bytes, 'r'));
    client.Send(request.get());
    EXPECT_EQ(client.ReceiveResult(), c.result);
  }
  EXPECT_TRUE(emulator.HasPairRecord("udid-a"));
  EXPECT_TRUE(emulator.HasPairRecord("udid-b"));
  EXPECT_FALSE(emulator.HasPairRecord("udid-c"));
}

}  // namespace

namespace {

// A binary property list of a ReadBUID request whose "Padding" is `depth`
// nested arrays, each naming the next twice: 2^depth nodes for whoever
// copies each named object, as libplist's parser does.
std::string BinaryRequestNamingObjectsTwice(int depth) {
  std::string list = "bplist00";
  std::vector<std::size_t> offsets;
  const auto object = [&](std::string bytes) {
    offsets.push_back(list.size());
    list += bytes;
  };
  object({'\xD2', 1, 3, 2, 4});  // {1: 2, 3: 4}
  object(
      "\x5B"
      "MessageType");
  object(
      "\x58"
      "ReadBUID");
  object(
      "\x57"
      "Padding");
  for (int level = 0; level < depth; ++level)
    object({'\xA2', static_cast<char>(5 + level), static_cast<char>(5 + level)});
  object("\x09");  // true
  const std::size_t table = list.size();
  for (const std::size_t offset : offsets) {
    list += static_cast<char>(offset >> 8);
    list += static_cast<char>(offset & 0xFF);
  }
  std::string trailer(32, '\0');
  trailer[6] = 2;  // bytes of an offset
  trailer[7] = 1;  // bytes of an object number
  for (int at = 0; at < 8; ++at) {
    trailer[8 + at] = static_cast<char>(offsets.size() >> (56 - 8 * at));
    trailer[24 + at] = static_cast<char>(table >> (56 - 8 * at));
  }
  return list + trailer;
}

TEST(ConnectionLimits, RequestsThatCostMoreToParseThanTheirSizeAreRefusedUnparsed) {
  emu::Emulator emulator("127.0.0.1:0", {.maxClients = 16, .read = 5s});
  // Small enough that a parser spends a few hundred megabytes, not more.
  Client binary(emulator.Address());
  binary.SendBody(BinaryRequestNamingObjectsTwice(20));
  // Parsed, it would be answered once the parser is through, in seconds.
  EXPECT_EQ(binary.Receive(30s), "");

  Client crowded(emulator.Address());
  std::string body = imd::ToXml(imd::NewDict().get());
  body.insert(body.find("<dict"), "<!-- " + std::string(1000, '<') + " -->");
  crowded.SendBody(body);
  EXPECT_EQ(crowded.Receive(), "");

  Client plain(emulator.Address());
  plain.Send("ReadBUID");
  EXPECT_EQ(plain.Receive(), "reply");
}

}  // namespace
