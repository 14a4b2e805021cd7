// A connection to a service the lockdown session started, spoken over by
// this library itself rather than through libimobiledevice's service
// clients, which send a request and wait for its answer under one lock.
#pragma once

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <memory>
#include <span>
#include <type_traits>

namespace imd {

struct ConnectionFree {
  void operator()(idevice_connection_t connection) const { idevice_disconnect(connection); }
};
using OwnedConnection =
    std::unique_ptr<std::remove_pointer_t<idevice_connection_t>, ConnectionFree>;

class ServiceConnection {
 public:
  // Connects to `service` on `device`, in TLS when the service asks for it;
  // null when that fails.
  [[nodiscard]] static std::unique_ptr<ServiceConnection> Connect(
      idevice_t device, lockdownd_service_descriptor_t service);

  explicit ServiceConnection(OwnedConnection connection) : connection_(std::move(connection)) {}

  // Sends all of `bytes`; false when the connection fails.
  [[nodiscard]] bool Send(std::span<const char> bytes);
  // Fills all of `bytes`; false when the connection fails or the device says
  // nothing for as long as libimobiledevice waits for a service (30 s).
  [[nodiscard]] bool Receive(std::span<char> bytes);
  // Bytes (or the connection's end) are there to receive without waiting.
  [[nodiscard]] bool Readable() const;

 private:
  OwnedConnection connection_;
};

}  // namespace imd
