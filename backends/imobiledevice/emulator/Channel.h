// One device-side connection: plain bytes, or TLS on the same socket while a
// lockdown session runs, with an optional limit after which it is cut.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "backends/imobiledevice/emulator/Crypto.h"
#include "backends/imobiledevice/emulator/Socket.h"

namespace emu {

class Channel {
 public:
  explicit Channel(UniqueFd fd) : fd_(std::move(fd)) {}
  Channel(Channel&&) = default;
  Channel& operator=(Channel&&) = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  int Fd() const { return fd_.Get(); }

  using Clock = std::chrono::steady_clock;
  // How long a client may wait before it begins a request, and how long a
  // begun request may take to arrive whole; zero waits forever.
  struct Timeouts {
    Clock::duration idle{};
    Clock::duration read{};
  };
  void SetTimeouts(Timeouts timeouts) { timeouts_ = timeouts; }

  // Waits for the first byte of the next request, for at most the idle
  // time-out when `idleLimited`, and starts the read time-out's clock for
  // that request. False when the client stayed silent for too long.
  bool AwaitRequest(bool idleLimited);

  // Bytes (or the end of the stream) have arrived that no read took yet.
  bool Waiting() const { return WaitReadable(Clock::now()); }

  // Exactly `buffer.size()` bytes; false at the end of the stream, on error
  // or once the connection is cut.
  bool Read(std::span<std::byte> buffer);
  // Appends exactly `length` bytes to `out`, which grows only as they
  // arrive: a header that announces much and sends little costs little.
  bool ReadAppending(std::string& out, std::uint64_t length);
  bool Write(std::span<const std::byte> data);

  // Server side of a TLS handshake on the socket; the client's certificate,
  // if it sent one, is returned through `clientCertificate`.
  bool StartTls(SSL_CTX& context, CertificatePtr& clientCertificate);
  // Back to plain text. The client ends TLS with one close_notify and does
  // not wait for ours: it is read here and never answered.
  void EndTls();

  // The connection is cut once `bytes` more bytes have gone either way.
  void CutAfter(std::uint64_t bytes) { budget_ = bytes; }

 private:
  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };

  // False when nothing arrived by `deadline`; without one it waits as long
  // as it takes.
  bool WaitReadable(std::optional<Clock::time_point> deadline) const;
  // How much of `wanted` bytes may still move; cuts the connection at 0.
  std::size_t Allowance(std::size_t wanted);
  void Spend(std::size_t bytes);

  UniqueFd fd_;
  std::unique_ptr<SSL, SslFree> ssl_;
  std::optional<std::uint64_t> budget_;
  Timeouts timeouts_;
  std::optional<Clock::time_point> requestDeadline_;
};

}  // namespace emu
