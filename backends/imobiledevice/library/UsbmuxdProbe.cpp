#include "backends/imobiledevice/library/UsbmuxdProbe.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "backends/imobiledevice/library/Status.h"

namespace imd {

namespace {

constexpr std::string_view kDefaultSocket = "/var/run/usbmuxd";
// Where distributions install the daemon; a user's PATH often lacks sbin.
constexpr std::array<const char*, 4> kDaemonFiles = {"/usr/sbin/usbmuxd", "/usr/bin/usbmuxd",
                                                     "/usr/local/sbin/usbmuxd", "/sbin/usbmuxd"};
// A remote usbmuxd that does not answer must not hold the caller for long.
constexpr timeval kConnectTimeout{2, 0};

// A socket for one connection attempt.
class ProbeSocket {
 public:
  explicit ProbeSocket(int family)
      : fd_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)), error_(fd_ < 0 ? errno : 0) {}
  ~ProbeSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProbeSocket(const ProbeSocket&) = delete;
  ProbeSocket& operator=(const ProbeSocket&) = delete;

  // The errno of connecting to `address`; 0 once connected.
  int Connect(const sockaddr* address, socklen_t length) const {
    if (fd_ < 0) return error_;
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &kConnectTimeout, sizeof kConnectTimeout);
    return ::connect(fd_, address, length) == 0 ? 0 : errno;
  }

 private:
  int fd_;
  int error_;
};

UsbmuxdReach FromErrno(int error) {
  switch (error) {
    case 0:
      return UsbmuxdReach::Listening;
    case ENOENT:
      return UsbmuxdReach::NoSocket;
    case EACCES:
    case EPERM:
      return UsbmuxdReach::Forbidden;
    default:
      return UsbmuxdReach::Refused;
  }
}

UsbmuxdReach ProbeUnix(std::string_view path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return UsbmuxdReach::Refused;
  std::memcpy(address.sun_path, path.data(), path.size());
  return FromErrno(
      ProbeSocket(AF_UNIX).Connect(reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

UsbmuxdReach ProbeTcp(std::string_view hostAndPort) {
  const auto colon = hostAndPort.rfind(':');
  if (colon == std::string_view::npos) return UsbmuxdReach::Refused;
  std::string host(hostAndPort.substr(0, colon));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  const std::string port(hostAndPort.substr(colon + 1));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return UsbmuxdReach::Refused;
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  return FromErrno(ProbeSocket(found->ai_family).Connect(found->ai_addr, found->ai_addrlen));
}

bool DaemonInstalled() {
  for (const char* file : kDaemonFiles)
    if (::access(file, X_OK) == 0) return true;
  return false;
}

}  // namespace

UsbmuxdReach ProbeUsbmuxd() {
  const char* configured = std::getenv("USBMUXD_SOCKET_ADDRESS");
  const std::string_view address = configured != nullptr ? configured : "";
  if (address.empty()) return ProbeUnix(kDefaultSocket);
  if (address.starts_with("UNIX:")) return ProbeUnix(address.substr(5));
  return ProbeTcp(address);
}

afc_status UsbmuxdAvailability() {
  switch (ProbeUsbmuxd()) {
    case UsbmuxdReach::Listening:
      return kSuccess;
    case UsbmuxdReach::NoSocket:
      return DaemonInstalled() ? kSuccess : AMD_STATUS_USBMUXD_UNREACHABLE;
    case UsbmuxdReach::Forbidden:
      return AMD_STATUS_USBMUXD_NO_RIGHTS;
    case UsbmuxdReach::Refused:
      break;
  }
  return AMD_STATUS_USBMUXD_UNREACHABLE;
}

}  // namespace imd
