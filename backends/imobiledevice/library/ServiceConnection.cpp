#include "backends/imobiledevice/library/ServiceConnection.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>

namespace imd {

namespace {
constexpr unsigned int kReceiveTimeoutMs = 30000;
// One call sends or receives at most this much, as libusbmuxd's length is 32-bit.
constexpr std::size_t kMostAtOnce = 1u << 30;
}  // namespace

std::unique_ptr<ServiceConnection> ServiceConnection::Connect(
    idevice_t device, lockdownd_service_descriptor_t service) {
  if (device == nullptr || service == nullptr || service->port == 0) return nullptr;
  idevice_connection_t raw = nullptr;
  if (idevice_connect(device, service->port, &raw) != IDEVICE_E_SUCCESS) return nullptr;
  OwnedConnection connection(raw);
  if (service->ssl_enabled != 0 && idevice_connection_enable_ssl(raw) != IDEVICE_E_SUCCESS)
    return nullptr;
  return std::make_unique<ServiceConnection>(std::move(connection));
}

bool ServiceConnection::Send(std::span<const char> bytes) {
  while (!bytes.empty()) {
    const auto piece = static_cast<std::uint32_t>(std::min(bytes.size(), kMostAtOnce));
    std::uint32_t sent = 0;
    if (idevice_connection_send(connection_.get(), bytes.data(), piece, &sent) !=
            IDEVICE_E_SUCCESS ||
        sent == 0 || sent > piece)
      return false;
    bytes = bytes.subspan(sent);
  }
  return true;
}

bool ServiceConnection::Receive(std::span<char> bytes) {
  while (!bytes.empty()) {
    const auto piece = static_cast<std::uint32_t>(std::min(bytes.size(), kMostAtOnce));
    std::uint32_t received = 0;
    if (idevice_connection_receive_timeout(connection_.get(), bytes.data(), piece, &received,
                                           kReceiveTimeoutMs) != IDEVICE_E_SUCCESS ||
        received == 0 || received > piece)
      return false;
    bytes = bytes.subspan(received);
  }
  return true;
}

bool ServiceConnection::Readable() const {
  int fd = -1;
  if (idevice_connection_get_fd(connection_.get(), &fd) != IDEVICE_E_SUCCESS || fd < 0)
    return false;
  pollfd waiting{fd, POLLIN, 0};
  return ::poll(&waiting, 1, 0) > 0;
}

}  // namespace imd
