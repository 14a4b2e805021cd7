// Stream sockets for the emulated usbmuxd: listening on "UNIX:/path" or
// "host:port", whole-buffer sends and receives, and the owning descriptor.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace emu {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release();

 private:
  int fd_ = -1;
};

struct ListeningSocket {
  UniqueFd fd;
  // Where clients reach it, in the form USBMUXD_SOCKET_ADDRESS takes.
  std::string address;
  // The socket file of a "UNIX:" address, removed with the emulator.
  std::filesystem::path socketFile;
};

// Listens on `address`: "UNIX:/path" or "host:port", where port 0 takes any
// free port. A UNIX socket is mode 0600 from the moment it appears, and
// replaces only a socket nobody answers at that path. Throws
// std::system_error, std::invalid_argument or std::runtime_error.
[[nodiscard]] ListeningSocket Listen(std::string_view address);

// "UNIX:<folder>/usbmuxd.sock", where only this user can reach it: the folder
// is "afcdesk-emulator" in $XDG_RUNTIME_DIR, else "afcdesk-emulator-<uid>" in
// $TMPDIR or /tmp, made with mode 0700 when missing. Throws
// std::runtime_error when the folder is a link, not a folder, another
// user's, or open to other users.
[[nodiscard]] std::string PrivateUnixAddress();

// A "host:port" address, which every local user can reach, unlike a UNIX
// socket's file.
[[nodiscard]] bool IsTcpAddress(std::string_view address);

// The next client, or an empty descriptor once the listener is shut down.
UniqueFd Accept(int listener);

// Ends both directions, waking whatever thread reads or writes `fd`.
void ShutDown(int fd);

bool SendAll(int fd, std::span<const std::byte> data);

// Every single send or receive on `fd` that blocks longer than `limit`
// fails, so that a peer that stops reading or stalls inside a TLS record
// cannot hold a thread for good.
void LimitBlocking(int fd, std::chrono::milliseconds limit);

// Emulator threads write to sockets their peer may have closed: such a write
// must fail with EPIPE instead of ending the process.
void IgnoreBrokenPipesOnThisThread();

}  // namespace emu
