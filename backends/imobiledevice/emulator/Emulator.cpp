/*
 * Speaks the usbmuxd protocol on a listening socket and hands connected clients over to emulated
 * devices. One accepting thread polls the listener, a wake pipe and the clients that hold no
 * thread; when a request arrives, the client's channel moves to a worker thread, which answers
 * that request and gives the channel back through Wait. After a successful Connect the worker
 * instead stays with the device service until the connection ends. The mutex guards the books of
 * devices, clients, pair records and waiting channels, and a client must leave those books before
 * its socket closes, because clients are known by descriptor number.
 */
#include "backends/imobiledevice/emulator/Emulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "backends/imobiledevice/emulator/AfcService.h"
#include "backends/imobiledevice/emulator/AppServices.h"
#include "backends/imobiledevice/emulator/Crypto.h"
#include "backends/imobiledevice/emulator/Lockdownd.h"
#include "backends/imobiledevice/emulator/PairRecord.h"
#include "backends/imobiledevice/emulator/PlistMessages.h"
#include "backends/simulator/FaultKnobs.h"
#include "backends/simulator/FolderFileSystem.h"

namespace emu {

namespace {

constexpr std::uint32_t kProtocolVersion = 1;
// The message type required of requests and written into replies; the version field of a request
// is not checked.
constexpr std::uint32_t kPlistMessage = 8;
// As usbmuxd's own command buffer: no client request needs more.
constexpr std::uint32_t kMaxPacket = 64u << 10;

// usbmuxd's result numbers.
constexpr std::uint64_t kResultOk = 0;
constexpr std::uint64_t kResultBadCommand = 1;
// Answers an unknown or unplugged device number, and also a pair record that is not in the store.
constexpr std::uint64_t kResultBadDevice = 2;
// Answers a Connect to a port with no service behind it, and a Connect or Listen beyond its
// connection cap.
constexpr std::uint64_t kResultConnectionRefused = 3;
// usbmuxd answers a pair record it cannot keep with the errno of the failure.
constexpr std::uint64_t kResultRecordTooLarge = EFBIG;
constexpr std::uint64_t kResultNoRoomForRecord = ENOSPC;

struct Header {
  std::uint32_t length;
  std::uint32_t version;
  std::uint32_t message;
  std::uint32_t tag;
};
// Header bytes are read into and copied out of the struct directly, so its four 4-byte fields must
// lie without padding.
static_assert(sizeof(Header) == 16);

// The next plist message; null at the end of the stream or for a packet that
// is not one.
imd::PlistPtr ReceiveMessage(Channel& channel, std::uint32_t& tag) {
  Header header{};
  if (!channel.AwaitRequest(true) || !channel.Read(std::as_writable_bytes(std::span(&header, 1))))
    return nullptr;
  // The length counts the header, so 16 means an empty body and 65536 the largest, 65520 bytes.
  // Anything below 16 must be turned away before the subtraction further down, which would wrap
  // around to a huge size.
  const std::uint32_t length = le32toh(header.length);
  if (length < sizeof header || length > kMaxPacket || le32toh(header.message) != kPlistMessage)
    return nullptr;
  tag = le32toh(header.tag);
  std::string body;
  if (!channel.ReadAppending(body, length - sizeof header)) return nullptr;
  return ParseRequest(body);
}

// The length field covers header and body: a body of 200 bytes is announced as 216. Replies repeat
// the tag of their request, while events, which answer none, carry tag 0.
bool SendMessage(int fd, std::uint32_t tag, plist_t message) {
  const std::string body = imd::ToXml(message);
  const Header header{htole32(static_cast<std::uint32_t>(sizeof(Header) + body.size())),
                      htole32(kProtocolVersion), htole32(kPlistMessage), htole32(tag)};
  std::string packet(reinterpret_cast<const char*>(&header), sizeof header);
  packet += body;
  return SendAll(fd, std::as_bytes(std::span(packet)));
}

bool SendResult(int fd, std::uint32_t tag, std::uint64_t number) {
  const imd::PlistPtr reply = imd::NewDict();
  imd::SetString(reply.get(), "MessageType", "Result");
  // The dictionary takes over the new node, so freeing the reply frees it too.
  plist_dict_set_item(reply.get(), "Number", plist_new_uint(number));
  return SendMessage(fd, tag, reply.get());
}

}  // namespace

// Removes a client from the emulator's books before its socket closes, so
// that no shutdown ever reaches a descriptor number that was reused.
class Emulator::Registration {
 public:
  // Must be a local of the function that owns the channel: locals are destroyed before parameters,
  // which puts the erasure ahead of the close.
  Registration(Emulator& emulator, int fd) : emulator_(emulator), fd_(fd) {}
  ~Registration() {
    if (kept_) return;
    const std::lock_guard lock(emulator_.mutex_);
    // Does nothing if the client was evicted meanwhile. The number cannot belong to a newer client
    // yet, since this socket is still open.
    emulator_.clients_.erase(fd_);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  // The client stays: it goes back to waiting.
  void Keep() { kept_ = true; }

 private:
  Emulator& emulator_;
  const int fd_;
  bool kept_ = false;
};

Emulator::Emulator(std::string_view address, ConnectionLimits limits)
    : systemBuid_(NewUuid()), limits_(limits), listener_(emu::Listen(address)) {
  // Both ends are non-blocking. The reader drains until nothing is left, and a writer that holds
  // the mutex cannot get stuck on a full pipe; a byte that finds no room is not missed, as the
  // pipe is then readable anyway.
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe2");
  wakeRead_ = UniqueFd(wake[0]);
  wakeWrite_ = UniqueFd(wake[1]);
  // Woken by poll, the accepting thread must never block in accept.
  fcntl(listener_.fd.Get(), F_SETFL, fcntl(listener_.fd.Get(), F_GETFL) | O_NONBLOCK);
  // Started last, because the thread uses the listener, the pipe and the books at once.
  acceptor_ = std::thread([this] { AcceptClients(); });
}

Emulator::~Emulator() {
  {
    // Setting the flag under the mutex means that no client is registered and no worker started
    // afterwards. Shutting the sockets down ends the reads and writes that workers may be blocked
    // in.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    ShutDown(listener_.fd.Get());
    for (const auto& [fd, client] : clients_) ShutDown(fd);
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = write(wakeWrite_.Get(), &wake, 1);
  }
  // The accepting thread goes first, as it alone adds to the workers. The mutex is released by
  // now: finishing workers still need it to leave the books.
  acceptor_.join();
  for (Worker& worker : workers_) worker.thread.join();
  if (!listener_.socketFile.empty()) {
    std::error_code ignored;
    std::filesystem::remove(listener_.socketFile, ignored);
  }
}

EmulatedDevice& Emulator::AddDevice(DeviceProfile profile) {
  auto device = std::make_unique<EmulatedDevice>(std::move(profile));
  const std::lock_guard lock(mutex_);
  // A known UDID leaves the existing slot and its device untouched. The device is held by pointer
  // and no method removes it, so the returned reference lasts as long as the emulator.
  const auto [slot, added] = devices_.try_emplace(device->Profile().udid);
  if (!added) throw std::invalid_argument("a device with UDID " + slot->first + " exists");
  slot->second.device = std::move(device);
  return *slot->second.device;
}

EmulatedDevice* Emulator::Find(std::string_view udid) {
  const std::lock_guard lock(mutex_);
  const auto slot = devices_.find(udid);
  return slot == devices_.end() ? nullptr : slot->second.device.get();
}

void Emulator::Plug(std::string_view udid) {
  const std::lock_guard lock(mutex_);
  const auto slot = devices_.find(udid);
  if (slot == devices_.end() || slot->second.muxId != 0) return;
  // Each plugging uses up a number: a device plugged first as 1 comes back as 2 or higher, so a
  // client still holding the old number cannot connect with it.
  slot->second.muxId = nextMuxId_++;
  Broadcast(AttachedMessage(slot->second).get());
}

void Emulator::Unplug(std::string_view udid) {
  const std::lock_guard lock(mutex_);
  const auto slot = devices_.find(udid);
  if (slot == devices_.end() || slot->second.muxId == 0) return;
  // Built before the number is cleared, since listeners know the device only by that number.
  const imd::PlistPtr detached = imd::NewDict();
  imd::SetString(detached.get(), "MessageType", "Detached");
  plist_dict_set_item(detached.get(), "DeviceID", plist_new_uint(slot->second.muxId));
  slot->second.muxId = 0;
  Broadcast(detached.get());
  // Connect looks up the number and records the device role under one hold of this mutex. A
  // connection is therefore either found by this loop or no longer finds the device.
  for (const auto& [fd, client] : clients_)
    if (client.role == Role::kDevice && client.udid == udid) ShutDown(fd);
}

bool Emulator::IsPlugged(std::string_view udid) const {
  const std::lock_guard lock(mutex_);
  const auto slot = devices_.find(udid);
  return slot != devices_.end() && slot->second.muxId != 0;
}

void Emulator::Pair(std::string_view udid) {
  EmulatedDevice* device = Find(udid);
  if (device == nullptr) throw std::invalid_argument("no device " + std::string(udid));
  const PairRecord record = NewPairRecord(device->Key(), systemBuid_);
  // Trust comes before the record is stored, so a client that can read the record already finds a
  // device that accepts it.
  device->Trust(record.hostId, record.rootCertificate, record.deviceCertificate);
  const std::lock_guard lock(mutex_);
  pairRecords_.insert_or_assign(std::string(udid), PairRecordBytes(record));
}

bool Emulator::HasPairRecord(std::string_view udid) const {
  const std::lock_guard lock(mutex_);
  return pairRecords_.contains(udid);
}

// Removes only usbmuxd's copy; the device goes on trusting the host identity in it.
void Emulator::DeletePairRecord(std::string_view udid) {
  const std::lock_guard lock(mutex_);
  if (const auto found = pairRecords_.find(udid); found != pairRecords_.end())
    pairRecords_.erase(found);
}

// Each round rebuilds the poll set, sleeps without the mutex, then handles what is ready or
// overdue. The iterators kept across the sleep stay valid because other threads only append to the
// waiting list; entries are erased on this thread alone.
void Emulator::AcceptClients() {
  IgnoreBrokenPipesOnThisThread();
  std::vector<pollfd> watched;
  std::vector<std::list<Waiting>::iterator> entries;
  while (true) {
    // Slots 0 and 1 are fixed, so entries[n] belongs to watched[n + 2]: the first waiting client
    // is at index 2.
    watched.assign({{listener_.fd.Get(), POLLIN, 0}, {wakeRead_.Get(), POLLIN, 0}});
    entries.clear();
    int waitMs = -1;
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
      const auto now = Channel::Clock::now();
      for (auto entry = waiting_.begin(); entry != waiting_.end(); ++entry) {
        watched.push_back({entry->channel.Fd(), POLLIN, 0});
        entries.push_back(entry);
        if (entry->listener || limits_.idle.count() <= 0) continue;
        // Rounded up so that poll does not return just short of the deadline: 0.4 ms left becomes
        // 1 ms, where rounding down would give 0 and spin. An overdue client gives 0, and -1 means
        // no deadline at all.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(entry->deadline - now);
        const int leftMs = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        waitMs = waitMs < 0 ? leftMs : std::min(waitMs, leftMs);
      }
    }
    // After an interrupting signal the result fields are still the zeros set above, so the round
    // finds nothing ready and only checks deadlines.
    if (poll(watched.data(), watched.size(), waitMs) < 0 && errno != EINTR) return;
    if (watched[1].revents != 0) {
      char drained[64];
      while (read(wakeRead_.Get(), drained, sizeof drained) > 0) {
      }
    }
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
      const auto now = Channel::Clock::now();
      for (std::size_t at = 0; at < entries.size(); ++at) {
        const auto entry = entries[at];
        // A hangup counts as ready too. The worker then reads the end of the stream, and its
        // registration takes the client off the books.
        const bool ready = watched[at + 2].revents != 0;
        const bool expired = !entry->listener && limits_.idle.count() > 0 && now >= entry->deadline;
        if (!ready && !expired) continue;
        // A listener only listens: anything from it is its leaving.
        if (ready && !entry->listener) {
          // The client stays in the books while its request is served, so it still counts against
          // the limits and can still be shut down.
          StartWorker(std::move(entry->channel));
        } else {
          // Off the books first: erasing the waiting entry below closes the socket and frees its
          // number.
          clients_.erase(entry->channel.Fd());
        }
        waiting_.erase(entry);
      }
    }
    // Comes last because accepting may evict a waiting client, which would invalidate an iterator
    // still in use by the loop above.
    if (watched[0].revents != 0) AcceptOne();
  }
}

void Emulator::AcceptOne() {
  // Empty when the pending connection has vanished between poll and accept; the listener does not
  // block.
  UniqueFd socket = Accept(listener_.fd.Get());
  if (!socket) return;
  // Matters beyond this client: replies and events are sent with the mutex held, so a peer that
  // stops reading would otherwise hold up everyone.
  if (limits_.read.count() > 0) LimitBlocking(socket.Get(), limits_.read);
  const std::lock_guard lock(mutex_);
  // Without room, even after evicting, the socket closes here, unanswered.
  if (stopping_ || (clients_.size() >= limits_.maxClients && !EvictLongestWaiting())) return;
  const auto now = Channel::Clock::now();
  clients_.emplace(socket.Get(), Client{Role::kUsbmuxd, {}, now});
  Channel channel(std::move(socket));
  channel.SetTimeouts({limits_.idle, limits_.read});
  waiting_.push_back({std::move(channel), false, now + limits_.idle});
}

bool Emulator::EvictLongestWaiting() {
  // Listeners and device connections rank as the latest possible time, so any usbmuxd client comes
  // before them. With clients waiting since 10 s and 40 s, the one since 10 s goes.
  const auto oldest = std::ranges::min_element(clients_, {}, [](const auto& entry) {
    return entry.second.role == Role::kUsbmuxd ? entry.second.since
                                               : Channel::Clock::time_point::max();
  });
  // If no usbmuxd client exists, the search still returns some entry, which the role check turns
  // down.
  if (oldest == clients_.end() || oldest->second.role != Role::kUsbmuxd) return false;
  const int fd = oldest->first;
  // Its thread, if it has one, sees the end of the stream and finds the
  // client gone from the books.
  ShutDown(fd);
  clients_.erase(oldest);
  // Closes the socket if the client was waiting. If a worker has it, nothing matches here and the
  // worker closes it.
  std::erase_if(waiting_, [fd](const Waiting& entry) { return entry.channel.Fd() == fd; });
  return true;
}

// Counts by walking the clients, so callers hold the mutex, and keep it until the role they
// checked for is set.
std::size_t Emulator::CountOf(Role role) const {
  return static_cast<std::size_t>(std::ranges::count_if(
      clients_, [role](const auto& entry) { return entry.second.role == role; }));
}

void Emulator::StartWorker(Channel channel) {
  ReapWorkers();
  // Shared between the thread and its list entry, and set as the thread's last step, so that a set
  // flag means joining will not wait for a request.
  auto done = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back({std::thread([this, done, channel = std::move(channel)]() mutable {
                        IgnoreBrokenPipesOnThisThread();
                        ServeClient(std::move(channel));
                        done->store(true);
                      }),
                      done});
}

void Emulator::Wait(Channel channel, bool listener) {
  const std::lock_guard lock(mutex_);
  // Evicted while its request was served: it closes here.
  const auto client = clients_.find(channel.Fd());
  if (client == clients_.end()) return;
  const auto now = Channel::Clock::now();
  // Restarts the wait, which moves a client that keeps asking to the back of the eviction order.
  client->second.since = now;
  waiting_.push_back({std::move(channel), listener, now + limits_.idle});
  // The accepting thread may be asleep over a poll set without this client; unless woken, it would
  // not notice the client's next request or its deadline.
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = write(wakeWrite_.Get(), &wake, 1);
}

void Emulator::ReapWorkers() {
  for (auto worker = workers_.begin(); worker != workers_.end();) {
    // Only finished threads are joined, because the caller holds the mutex and a busy worker may
    // be waiting for it.
    if (worker->done->load()) {
      worker->thread.join();
      worker = workers_.erase(worker);
    } else {
      ++worker;
    }
  }
}

void Emulator::ServeClient(Channel channel) {
  // Unless Keep is called, every way out of this function, including a caught exception, takes the
  // client off the books before the channel closes.
  Registration registration(*this, channel.Fd());
  After after = After::kLeave;
  try {
    std::uint32_t tag = 0;
    const imd::PlistPtr message = ReceiveMessage(channel, tag);
    if (message) after = Answer(channel, tag, message.get());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "afcdesk-emulator: %s\n", error.what());
    return;
  }
  if (after == After::kLeave) return;
  // Answered: the client waits for its next request, or for events once it
  // listens, without a thread.
  registration.Keep();
  Wait(std::move(channel), after == After::kListen);
}

Emulator::After Emulator::Answer(Channel& channel, std::uint32_t tag, plist_t message) {
  const std::string type = imd::StringAt(message, "MessageType").value_or("");
  if (type == "Listen") return Listen(channel, tag);
  if (type == "Connect") return Connect(channel, tag, message);
  // A query that was answered, even with an error result, leaves the client free to ask again;
  // only a failed send ends the connection.
  return AnswerQuery(channel.Fd(), tag, type, message) ? After::kAsk : After::kLeave;
}

bool Emulator::AnswerQuery(int fd, std::uint32_t tag, const std::string& type, plist_t message) {
  const imd::PlistPtr reply = imd::NewDict();
  const std::lock_guard lock(mutex_);
  if (type == "ListDevices") {
    const plist_t list = plist_new_array();
    for (const auto& [udid, slot] : devices_)
      if (slot.muxId != 0) plist_array_append_item(list, AttachedMessage(slot).release());
    plist_dict_set_item(reply.get(), "DeviceList", list);
    return SendMessage(fd, tag, reply.get());
  }
  if (type == "ReadBUID") {
    imd::SetString(reply.get(), "BUID", systemBuid_);
    return SendMessage(fd, tag, reply.get());
  }
  const std::string record = imd::StringAt(message, "PairRecordID").value_or("");
  if (type == "ReadPairRecord") {
    const auto found = pairRecords_.find(record);
    if (found == pairRecords_.end()) return SendResult(fd, tag, kResultBadDevice);
    imd::SetData(reply.get(), "PairRecordData", found->second);
    return SendMessage(fd, tag, reply.get());
  }
  if (type == "SavePairRecord") {
    auto data = imd::DataAt(message, "PairRecordData");
    if (record.empty() || !data) return SendResult(fd, tag, kResultBadCommand);
    return SendResult(fd, tag, SavePairRecord(record, std::move(*data)));
  }
  if (type == "DeletePairRecord") {
    return SendResult(fd, tag, pairRecords_.erase(record) > 0 ? kResultOk : kResultBadDevice);
  }
  return SendResult(fd, tag, kResultBadCommand);
}

std::uint64_t Emulator::SavePairRecord(const std::string& udid, std::string data) {
  // The size limit also holds for a replacement: with the defaults, 32768 bytes fit and 32769 do
  // not. With 64 records stored, a new UDID is refused while a known one is still replaced.
  if (data.size() > limits_.maxPairRecordBytes) return kResultRecordTooLarge;
  if (!pairRecords_.contains(udid) && pairRecords_.size() >= limits_.maxPairRecords)
    return kResultNoRoomForRecord;
  pairRecords_.insert_or_assign(udid, std::move(data));
  return kResultOk;
}

Emulator::After Emulator::Listen(Channel& channel, std::uint32_t tag) {
  // Held from the device list to the change of role, so no Plug or Unplug falls in between; a
  // device could otherwise be announced twice or missed.
  const std::lock_guard lock(mutex_);
  const auto client = clients_.find(channel.Fd());
  if (client == clients_.end()) return After::kLeave;
  if (CountOf(Role::kListener) >= limits_.maxListeners)
    return SendResult(channel.Fd(), tag, kResultConnectionRefused) ? After::kAsk : After::kLeave;
  // The result goes out ahead of the first event, as the client expects the answer to its request
  // before anything else.
  if (!SendResult(channel.Fd(), tag, kResultOk)) return After::kLeave;
  for (const auto& [udid, slot] : devices_)
    if (slot.muxId != 0 && !SendMessage(channel.Fd(), 0, AttachedMessage(slot).get()))
      return After::kLeave;
  // From here Broadcast reaches the client, even before Wait has put it back on the waiting list.
  client->second.role = Role::kListener;
  return After::kListen;
}

Emulator::After Emulator::Connect(Channel& channel, std::uint32_t tag, plist_t message) {
  // A refused client may ask again, as with usbmuxd; it waits as any client.
  const auto refuse = [&](std::uint64_t result) {
    return SendResult(channel.Fd(), tag, result) ? After::kAsk : After::kLeave;
  };
  const auto muxId = imd::UintAt(message, "DeviceID");
  // Port 49152 (0xC000), for instance, arrives from a little-endian host as 192 (0x00C0) and is
  // swapped back below.
  const auto portNumber = imd::UintAt(message, "PortNumber");
  if (!muxId || !portNumber) return refuse(kResultBadCommand);
  // libusbmuxd sends the port in network byte order.
  const std::uint16_t port = ntohs(static_cast<std::uint16_t>(*portNumber));
  EmulatedDevice* device = nullptr;
  std::string service;
  {
    const std::lock_guard lock(mutex_);
    const auto client = clients_.find(channel.Fd());
    if (client == clients_.end()) return After::kLeave;
    // Unplugged devices all carry number 0, so a request for 0 must be kept from matching one of
    // them.
    const auto slot = std::ranges::find_if(
        devices_, [&](const auto& entry) { return *muxId != 0 && entry.second.muxId == *muxId; });
    if (slot == devices_.end()) return refuse(kResultBadDevice);
    // Checked before the service is claimed: a port takes one connection, and a refusal for lack
    // of room should not use it up.
    if (CountOf(Role::kDevice) >= limits_.maxDeviceConnections)
      return refuse(kResultConnectionRefused);
    device = slot->second.device.get();
    if (port != kLockdownPort) {
      const auto claimed = device->ClaimService(port);
      if (!claimed) return refuse(kResultConnectionRefused);
      service = *claimed;
    }
    // Set before the mutex is released, so that an Unplug from now on cuts this connection and
    // eviction passes it over.
    client->second.role = Role::kDevice;
    client->second.udid = slot->first;
    if (!SendResult(channel.Fd(), tag, kResultOk)) return After::kLeave;
  }
  // The mutex is free again here, since serving the device can last as long as the client stays.
  channel.SetTimeouts({limits_.lockdownIdle, limits_.read});
  ServeDevice(channel, *device, port, service);
  return After::kLeave;
}

void Emulator::ServeDevice(Channel& channel, EmulatedDevice& device, std::uint16_t port,
                           const std::string& service) {
  if (port == kLockdownPort) {
    ServeLockdown(channel, device);
    return;
  }
  // Lockdown connections have returned above and are not cut. The knob is read once, so a change
  // affects only connections opened later.
  if (const std::uint64_t budget = device.Knobs().dropAfterBytes.load(); budget > 0)
    channel.CutAfter(budget);
  if (service == kInstallationProxyService) {
    ServeInstallationProxy(channel, device);
    return;
  }
  const DeviceProfile& profile = device.Profile();
  // House arrest serves AFC on an app's container once it is vended.
  std::filesystem::path root = profile.root;
  if (service == kHouseArrestService) {
    root = VendContainer(channel, device);
    // An empty path means that no container was vended, which ends the connection without any AFC.
    if (root.empty()) return;
  }
  // A profile without a ProductType passes the service name in place of the model.
  const auto model = profile.values.find("ProductType");
  auto faults =
      profile.faults.empty() ? nullptr : std::make_shared<folderfs::FaultKnobs>(profile.faults);
  const auto files = folderfs::FolderFileSystem::Open(
      root, model != profile.values.end() ? model->second : service, std::move(faults));
  if (files) ServeAfc(channel, *files, device);
}

// Sends straight to the sockets, as listeners have no thread. The loop only shuts a failed one
// down and leaves its entry in place, so the iteration stays valid.
void Emulator::Broadcast(plist_t message) {
  // A listener that takes no events is cut: the waiting thread then drops it.
  for (const auto& [fd, client] : clients_)
    if (client.role == Role::kListener && !SendMessage(fd, 0, message)) ShutDown(fd);
}

// Used for the event and for each ListDevices entry, so both describe a device alike. Callers hold
// the mutex and pass plugged slots only, as the number appears both in the message and in its
// properties.
imd::PlistPtr Emulator::AttachedMessage(const Slot& slot) const {
  const DeviceProfile& profile = slot.device->Profile();
  const plist_t properties = plist_new_dict();
  plist_dict_set_item(properties, "ConnectionSpeed", plist_new_uint(480000000));
  imd::SetString(properties, "ConnectionType", "USB");
  plist_dict_set_item(properties, "DeviceID", plist_new_uint(slot.muxId));
  plist_dict_set_item(properties, "LocationID", plist_new_uint(0));
  plist_dict_set_item(properties, "ProductID", plist_new_uint(profile.productId));
  imd::SetString(properties, "SerialNumber", profile.udid);
  imd::SetString(properties, "USBSerialNumber", profile.udid);
  imd::PlistPtr message = imd::NewDict();
  imd::SetString(message.get(), "MessageType", "Attached");
  plist_dict_set_item(message.get(), "DeviceID", plist_new_uint(slot.muxId));
  // The message now owns the properties, which need no freeing of their own.
  plist_dict_set_item(message.get(), "Properties", properties);
  return message;
}

}  // namespace emu
