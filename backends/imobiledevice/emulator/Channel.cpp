/*
 * Moves bytes over one socket, in plain or through TLS, under a byte budget and a request
 * deadline. AwaitRequest sets the deadline that later Read calls share, so a request read in
 * several pieces has one time limit for all of them. Read and Write ask Allowance before each
 * transfer and report to Spend after it. Whether ssl_ is set decides the path: StartTls sets it
 * and EndTls clears it, while the descriptor stays the same.
 */
#include "backends/imobiledevice/emulator/Channel.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace emu {

namespace {

// The content type that opens a TLS alert record; close_notify travels in one.
constexpr unsigned char kTlsAlertRecord = 0x15;

}  // namespace

// With 100 bytes of budget a 150-byte write sends 100, and the next round finds 0 left, shuts the
// socket down and fails. The peer thus sees a message that breaks off midway.
std::size_t Channel::Allowance(std::size_t wanted) {
  if (!budget_) return wanted;
  if (*budget_ == 0) ShutDown(fd_.Get());
  return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, *budget_));
}

void Channel::Spend(std::size_t bytes) {
  if (budget_) *budget_ -= std::min<std::uint64_t>(bytes, *budget_);
}

bool Channel::AwaitRequest(bool idleLimited) {
  // The previous request's deadline must not carry over; without a read time-out this one has
  // none.
  requestDeadline_.reset();
  std::optional<Clock::time_point> idleDeadline;
  if (idleLimited && timeouts_.idle > Clock::duration::zero())
    idleDeadline = Clock::now() + timeouts_.idle;
  if (!WaitReadable(idleDeadline)) return false;
  if (timeouts_.read > Clock::duration::zero()) requestDeadline_ = Clock::now() + timeouts_.read;
  return true;
}

bool Channel::WaitReadable(std::optional<Clock::time_point> deadline) const {
  // Bytes that TLS has already decrypted no longer show on the socket, so poll alone could wait
  // for data that is already here.
  if (ssl_ && SSL_pending(ssl_.get()) > 0) return true;
  while (true) {
    int waitMs = -1;
    if (deadline) {
      // Rounded up, so that 0.4 ms left waits 1 ms instead of giving up early. A deadline already
      // past gives 0, which only looks and does not wait; Waiting relies on that.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      waitMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    pollfd watched{fd_.Get(), POLLIN, 0};
    const int ready = poll(&watched, 1, waitMs);
    // Data, the end of the stream or an error: the read that follows tells.
    if (ready > 0) return true;
    // An interrupted poll starts again with the time that is left, not with the full wait.
    if (ready == 0 || errno != EINTR) return false;
  }
}

bool Channel::Read(std::span<std::byte> buffer) {
  while (!buffer.empty()) {
    const std::size_t allowed = Allowance(buffer.size());
    if (allowed == 0 || !WaitReadable(requestDeadline_)) return false;
    std::size_t got = 0;
    if (ssl_) {
      if (SSL_read_ex(ssl_.get(), buffer.data(), allowed, &got) != 1) return false;
    } else {
      const ssize_t received = recv(fd_.Get(), buffer.data(), allowed, 0);
      if (received < 0 && errno == EINTR) continue;
      if (received <= 0) return false;
      got = static_cast<std::size_t>(received);
    }
    Spend(got);
    buffer = buffer.subspan(got);
  }
  return true;
}

bool Channel::ReadAppending(std::string& out, std::uint64_t length) {
  // Each step at most doubles what has arrived, from a small first one.
  constexpr std::uint64_t kFirstStep = 64u << 10;
  constexpr std::uint64_t kLargestStep = 1u << 20;
  for (std::uint64_t arrived = 0; length > 0;) {
    // For 300 KiB the steps are 64, 64, 128 and 44 KiB; no step exceeds 1 MiB. When a read fails,
    // `out` keeps the size it was grown to for that step.
    const std::size_t step =
        static_cast<std::size_t>(std::min({length, kLargestStep, std::max(kFirstStep, arrived)}));
    const std::size_t at = out.size();
    out.resize(at + step);
    if (!Read(std::as_writable_bytes(std::span(out).subspan(at)))) return false;
    length -= step;
    arrived += step;
  }
  return true;
}

bool Channel::Write(std::span<const std::byte> data) {
  while (!data.empty()) {
    const std::size_t allowed = Allowance(data.size());
    if (allowed == 0) return false;
    std::size_t sent = 0;
    if (ssl_) {
      if (SSL_write_ex(ssl_.get(), data.data(), allowed, &sent) != 1) return false;
    } else if (!SendAll(fd_.Get(), data.first(allowed))) {
      return false;
    } else {
      sent = allowed;
    }
    Spend(sent);
    data = data.subspan(sent);
  }
  return true;
}

bool Channel::StartTls(SSL_CTX& context, CertificatePtr& clientCertificate) {
  // A failed handshake drops the TLS state again, so ssl_ is only left set for an established
  // session.
  ssl_.reset(SSL_new(&context));
  if (!ssl_ || SSL_set_fd(ssl_.get(), fd_.Get()) != 1 || SSL_accept(ssl_.get()) != 1) {
    ssl_.reset();
    return false;
  }
  clientCertificate.reset(SSL_get1_peer_certificate(ssl_.get()));
  return true;
}

void Channel::EndTls() {
  unsigned char next = 0;
  // Peeking leaves the byte in the socket. An alert is then consumed as a whole record through
  // TLS, while any other byte stays for the next plain read.
  if (recv(fd_.Get(), &next, 1, MSG_PEEK) == 1 && next == kTlsAlertRecord) {
    std::byte ignored{};
    std::size_t got = 0;
    SSL_read_ex(ssl_.get(), &ignored, 1, &got);
  }
  // Freed without SSL_shutdown: nothing more goes out in TLS.
  ssl_.reset();
}

}  // namespace emu
