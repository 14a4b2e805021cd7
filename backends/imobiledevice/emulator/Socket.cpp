/*
 * Opens, accepts and writes to the emulator's stream sockets. Listen sends an address to
 * ListenUnix or ListenTcp, and both return an owned descriptor together with the address clients
 * should use. PrivateUnixAddress only prepares a folder and names an address, which is then given
 * to Listen. Setup failures throw, while Accept and SendAll report theirs by an empty descriptor
 * or false.
 */
#include "backends/imobiledevice/emulator/Socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace emu {

namespace {

// Call it right after the failing call, before anything else can change errno.
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The runtime folder belongs to one user, but a temporary folder may be shared, so there the name
// carries the user id: user 1000 with neither variable set gets /tmp/afcdesk-emulator-1000.
std::filesystem::path PrivateFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative runtime folder is not one: it would depend on where the emulator starts.
  if (runtime != nullptr && runtime[0] == '/')
    return std::filesystem::path(runtime) / "afcdesk-emulator";
  const char* temporary = std::getenv("TMPDIR");
  const std::filesystem::path base =
      temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
  return base / ("afcdesk-emulator-" + std::to_string(geteuid()));
}

std::string ModeText(mode_t mode) {
  char text[8];
  // The mask drops the file type and leaves at most four octal digits, so the text fits: 040755
  // becomes "0755".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// A shared folder such as /tmp lets anyone make the name first: whatever is
// there must be a real folder of this user that nobody else may enter.
void EnsurePrivateFolder(const std::filesystem::path& folder) {
  const std::string name = folder.string();
  // Making the folder first and checking afterwards leaves no gap between the two. An existing
  // folder goes through the same checks as a new one. Missing parents are not made.
  if (mkdir(name.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno("mkdir " + name);
  struct stat status {};
  // lstat looks at the link itself, where stat would follow it and hide it from the next check.
  if (lstat(name.c_str(), &status) != 0) ThrowErrno("lstat " + name);
  if (S_ISLNK(status.st_mode))
    throw std::runtime_error(name + " is a link, not a folder of this user's: refused");
  if (!S_ISDIR(status.st_mode)) throw std::runtime_error(name + " is not a folder: refused");
  if (status.st_uid != geteuid())
    throw std::runtime_error(name + " belongs to user " + std::to_string(status.st_uid) +
                             ", not to this one (" + std::to_string(geteuid()) + "): refused");
  // 077 covers the group's and others' bits: 0750 leaves 050 and is refused, 0700 leaves 0.
  if ((status.st_mode & 077) != 0)
    throw std::runtime_error(name + " has mode " + ModeText(status.st_mode) +
                             ", open to other users: refused (chmod 700 it)");
}

[[nodiscard]] sockaddr_un UnixAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // One byte is kept for the terminating zero, so a path that exactly fills sun_path is already
  // too long.
  if (text.empty() || text.size() >= sizeof address.sun_path)
    throw std::invalid_argument("unusable socket path: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// A socket file left by a server that has gone may be replaced; anything
// else at `path` is not ours to take.
void RefuseTakenPath(const sockaddr_un& address) {
  const std::string path = address.sun_path;
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return;
    ThrowErrno("lstat " + path);
  }
  if (!S_ISSOCK(status.st_mode)) throw std::runtime_error(path + " exists and is not a socket");
  const UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe) ThrowErrno("socket");
  // Connecting is the test: a server that accepts still owns the path, while a failure counts as
  // nobody answering. The probe closes itself on the way out.
  if (connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    throw std::runtime_error("another server answers at " + path);
}

// A folder of mode 0700 beside the socket's place, where the socket is made
// out of every other user's reach; removed with whatever is left in it.
class StagingFolder {
 public:
  explicit StagingFolder(const std::filesystem::path& besides) {
    // Beside the target, because rename cannot cross file systems. mkdtemp replaces the X's in
    // place, so the pattern must be a writable string.
    std::string pattern = (besides.parent_path() / ".afcdesk-emulator-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ThrowErrno("mkdtemp " + pattern);
    folder_ = pattern;
  }
  ~StagingFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing. After a successful rename only
    // the empty folder is left to remove.
    std::filesystem::remove_all(folder_, ignored);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::filesystem::path& Path() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// The socket is bound and made 0600 inside a staging folder and only then
// moved to `path`, so that no other user can ever open it, whatever the
// umask and the folder of `path` allow.
ListeningSocket ListenUnix(const std::filesystem::path& path) {
  // UnixAddress also rejects a final path too long for clients to connect to, which binding the
  // staged name would not reveal.
  RefuseTakenPath(UnixAddress(path));
  const StagingFolder staging(path);
  // A short name, since the staged path has to fit into sun_path as well.
  const std::filesystem::path staged = staging.Path() / "s";
  const sockaddr_un address = UnixAddress(staged);
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) ThrowErrno("socket");
  if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    ThrowErrno("bind " + staged.string());
  if (listen(fd.Get(), SOMAXCONN) != 0) ThrowErrno("listen");
  if (chmod(staged.c_str(), 0600) != 0) ThrowErrno("chmod " + staged.string());
  // Replaces a leftover socket file in one step. The listening socket stays tied to the file, so
  // clients reach it under the new name.
  if (rename(staged.c_str(), path.c_str()) != 0) ThrowErrno("rename to " + path.string());
  return {std::move(fd), "UNIX:" + path.string(), path};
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
  // Frees the list on the throwing paths too. Only its first address is used.
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  UniqueFd fd(socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) ThrowErrno("socket");
  const int yes = 1;
  // Lets a restarted emulator bind its port while old connections still linger in TIME_WAIT.
  setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(fd.Get(), found->ai_addr, found->ai_addrlen) != 0) ThrowErrno("bind " + host);
  if (listen(fd.Get(), SOMAXCONN) != 0) ThrowErrno("listen");
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  // With port 0 the system picks the port, so the real one has to be asked for before it can be
  // announced.
  getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &length);
  const auto boundPort = bound.ss_family == AF_INET6
                             ? ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port)
                             : ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
  // A host with colons needs brackets to keep the port apart: "::1" and port 5000 give
  // "[::1]:5000", which Listen takes apart again.
  const bool bracketed = host.find(':') != std::string::npos;
  const std::string shownHost = bracketed ? "[" + host + "]" : host;
  return {std::move(fd), shownHost + ":" + std::to_string(boundPort), {}};
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check, assigning an object to itself would close the descriptor and then keep its
  // number.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

// Hands the descriptor to the caller, who must close it; the destructor then finds -1 and does
// nothing.
int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::string PrivateUnixAddress() {
  const std::filesystem::path folder = PrivateFolder();
  EnsurePrivateFolder(folder);
  return "UNIX:" + (folder / "usbmuxd.sock").string();
}

// Whatever lacks the exact prefix counts as TCP; Listen throws for it if it has no colon.
bool IsTcpAddress(std::string_view address) { return !address.starts_with("UNIX:"); }

ListeningSocket Listen(std::string_view address) {
  if (!IsTcpAddress(address)) return ListenUnix(std::string(address.substr(5)));
  // The last colon marks the port, so the colons of an IPv6 host do no harm: "[::1]:0" splits into
  // "[::1]" and "0", and the brackets are then removed.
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
    // A signal, or a client that left before it was accepted, says nothing about the listener, so
    // the loop tries again. Other errors, including the one after a shutdown, end accepting.
    if (errno != EINTR && errno != ECONNABORTED) return UniqueFd();
  }
}

// The descriptor stays open, so its number cannot be reused while another thread is still in a
// call on it.
void ShutDown(int fd) { shutdown(fd, SHUT_RDWR); }

bool SendAll(int fd, std::span<const std::byte> data) {
  while (!data.empty()) {
    // May take only part of the data: if 4 of 10 bytes go out, the loop continues with the other
    // 6. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and a time-out set by
    // LimitBlocking also ends in false.
    const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data = data.subspan(static_cast<std::size_t>(sent));
  }
  return true;
}

void LimitBlocking(int fd, std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  // Splits the limit into seconds and microseconds: 1500 ms gives 1 and 500000. A limit of zero
  // means no time-out at all to the socket.
  const timeval time{static_cast<time_t>(seconds.count()),
                     static_cast<suseconds_t>((limit - seconds).count() * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time);
}

void IgnoreBrokenPipesOnThisThread() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // Needed for writes made without MSG_NOSIGNAL. The mask belongs to the calling thread and is
  // inherited by threads it starts later, not by those already running.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

}  // namespace emu
