#include "backends/imobiledevice/emulator/Socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace emu {

namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

ListeningSocket ListenUnix(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.empty() || text.size() >= sizeof address.sun_path)
    throw std::invalid_argument("unusable socket path: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) ThrowErrno("socket");
  std::filesystem::remove(path);
  if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    ThrowErrno("bind " + text);
  if (listen(fd.Get(), SOMAXCONN) != 0) ThrowErrno("listen");
  return {std::move(fd), "UNIX:" + text, path};
}

ListeningSocket ListenTcp(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const char* node = host.empty() ? nullptr : host.c_str();  // empty: every address
  if (const int error = getaddrinfo(node, port.c_str(), &hints, &found); error != 0)
    throw std::invalid_argument(host + ":" + port + ": " + gai_strerror(error));
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  UniqueFd fd(socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) ThrowErrno("socket");
  const int yes = 1;
  setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(fd.Get(), found->ai_addr, found->ai_addrlen) != 0) ThrowErrno("bind " + host);
  if (listen(fd.Get(), SOMAXCONN) != 0) ThrowErrno("listen");
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &length);
  const auto boundPort = bound.ss_family == AF_INET6
                             ? ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port)
                             : ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
  const bool bracketed = host.find(':') != std::string::npos;
  const std::string shownHost = bracketed ? "[" + host + "]" : host;
  return {std::move(fd), shownHost + ":" + std::to_string(boundPort), {}};
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

ListeningSocket Listen(std::string_view address) {
  if (address.starts_with("UNIX:")) return ListenUnix(std::string(address.substr(5)));
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos)
    throw std::invalid_argument("no port in " + std::string(address));
  std::string host(address.substr(0, colon));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return ListenTcp(host, std::string(address.substr(colon + 1)));
}

UniqueFd Accept(int listener) {
  while (true) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      // Small answers go out at once, as over a device's USB link; a UNIX
      // socket has no such option and refuses it, which changes nothing.
      const int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      return UniqueFd(fd);
    }
    if (errno != EINTR && errno != ECONNABORTED) return UniqueFd();
  }
}

void ShutDown(int fd) { shutdown(fd, SHUT_RDWR); }

bool SendAll(int fd, std::span<const std::byte> data) {
  while (!data.empty()) {
    const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data = data.subspan(static_cast<std::size_t>(sent));
  }
  return true;
}

void LimitBlocking(int fd, std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timeval time{static_cast<time_t>(seconds.count()),
                     static_cast<suseconds_t>((limit - seconds).count() * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time);
}

void IgnoreBrokenPipesOnThisThread() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

}  // namespace emu
