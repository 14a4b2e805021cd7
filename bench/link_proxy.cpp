// A USB-2.0-like link for the benchmarks: forwards every connection made to
// LISTEN to TARGET (both "UNIX:/path"), each direction through a delay line:
// bytes leave at RATE megabytes per second and arrive DELAY microseconds
// later, so that requests in flight overlap as they do on a cable.
//
//   link_proxy --listen UNIX:/a.sock --target UNIX:/b.sock [--delay-us 250] [--rate-mbs 35]
//
// Runs until it is killed.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

struct TLink {
  std::chrono::nanoseconds delay{250'000};
  double bytesPerSecond = 35e6;
};

// A socket descriptor, closed with its owner.
class TSocket {
 public:
  explicit TSocket(int fd) : FFd(fd) {}
  ~TSocket() {
    if (FFd >= 0) ::close(FFd);
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  int Fd() const { return FFd; }

 private:
  int FFd;
};

sockaddr_un UnixAddress(const std::string& address) {
  if (!address.starts_with("UNIX:")) throw std::runtime_error("not a UNIX: address: " + address);
  const std::string path = address.substr(5);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  if (path.size() >= sizeof where.sun_path) throw std::runtime_error("path too long: " + path);
  std::memcpy(where.sun_path, path.c_str(), path.size() + 1);
  return where;
}

int Connect(const std::string& address) {
  const sockaddr_un where = UnixAddress(address);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// One direction of the link: what was read from `from` is written to `to`
// once it has crossed the wire. An empty piece is the end of the stream.
class TDelayLine {
 public:
  TDelayLine(int from, int to, const TLink& link) : FFrom(from), FTo(to), FLink(link) {}

  void Run() {
    std::thread writer([this] { Deliver(); });
    Carry();
    writer.join();
  }

 private:
  struct TPiece {
    TClock::time_point arrival;
    std::vector<char> bytes;
  };
  static constexpr std::size_t PieceSize = 64 * 1024;
  static constexpr std::size_t MaxInFlight = 8u << 20;  // the sender's window, as a socket's

  void Carry() {
    TClock::time_point wireFree = TClock::now();
    for (;;) {
      std::vector<char> bytes(PieceSize);
      const ssize_t got = ::recv(FFrom, bytes.data(), bytes.size(), 0);
      bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      const auto sending = std::chrono::duration_cast<TClock::duration>(
          std::chrono::duration<double>(static_cast<double>(bytes.size()) / FLink.bytesPerSecond));
      wireFree = std::max(wireFree, TClock::now()) + sending;
      std::unique_lock lock(FMutex);
      FRoom.wait(lock, [this] { return FInFlight < MaxInFlight || FClosed; });
      FInFlight += bytes.size();
      const bool end = bytes.empty();
      FPieces.push_back({wireFree + FLink.delay, std::move(bytes)});
      FArrived.notify_one();
      if (end || FClosed) return;
    }
  }

  void Deliver() {
    for (;;) {
      std::unique_lock lock(FMutex);
      FArrived.wait(lock, [this] { return !FPieces.empty(); });
      TPiece piece = std::move(FPieces.front());
      FPieces.pop_front();
      lock.unlock();
      std::this_thread::sleep_until(piece.arrival);
      const bool delivered =
          !piece.bytes.empty() && WriteAll(FTo, piece.bytes.data(), piece.bytes.size());
      lock.lock();
      FInFlight -= piece.bytes.size();
      if (!delivered) {
        // The end, or a receiver gone: both sides learn it.
        FClosed = true;
        FRoom.notify_all();
        ::shutdown(FTo, SHUT_WR);
        ::shutdown(FFrom, SHUT_RD);
        return;
      }
      FRoom.notify_all();
    }
  }

  const int FFrom;
  const int FTo;
  const TLink FLink;
  std::mutex FMutex;
  std::condition_variable FArrived;
  std::condition_variable FRoom;
  std::deque<TPiece> FPieces;
  std::size_t FInFlight = 0;
  bool FClosed = false;
};

void Serve(int accepted, const std::string& target, TLink link) {
  const TSocket client(accepted);
  const TSocket server(Connect(target));
  if (server.Fd() < 0) return;
  TDelayLine up(client.Fd(), server.Fd(), link);
  TDelayLine down(server.Fd(), client.Fd(), link);
  std::thread upward([&up] { up.Run(); });
  down.Run();
  upward.join();
}

int Run(int argc, char** argv) {
  std::string listen;
  std::string target;
  TLink link;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--listen")
      listen = value;
    else if (option == "--target")
      target = value;
    else if (option == "--delay-us")
      link.delay = std::chrono::microseconds(std::stoll(value));
    else if (option == "--rate-mbs")
      link.bytesPerSecond = std::stod(value) * 1e6;
    else
      throw std::runtime_error("unknown option " + option);
  }
  if (listen.empty() || target.empty() || argc % 2 == 0 || link.bytesPerSecond <= 0)
    throw std::runtime_error(
        "usage: link_proxy --listen UNIX:/a.sock --target UNIX:/b.sock [--delay-us N] "
        "[--rate-mbs N]");
  const sockaddr_un where = UnixAddress(listen);
  ::unlink(where.sun_path);
  const TSocket listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.Fd() < 0 ||
      ::bind(listener.Fd(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(listener.Fd(), 64) != 0)
    throw std::runtime_error("cannot listen at " + listen);
  for (;;) {
    const int accepted = ::accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) continue;
    std::thread(Serve, accepted, target, link).detach();
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "link_proxy: %s\n", error.what());
    return 2;
  }
}
