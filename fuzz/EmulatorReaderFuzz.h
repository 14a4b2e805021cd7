// Feeds a fuzzer's bytes to one of the emulator's readers as a client would
// send them, over a socket; the reader must end by itself at their end.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "backends/imobiledevice/emulator/Channel.h"
#include "backends/imobiledevice/emulator/EmulatedDevice.h"

namespace fuzz {

// Well below what a local socket holds, so that the request is sent at once.
inline constexpr std::size_t kMaxRequest = 64 * 1024;

// An emulated device over an empty folder of its own, made once.
struct EmulatorBed {
  EmulatorBed()
      : root(std::filesystem::temp_directory_path() /
             ("afcdesk-fuzz-emulator-" + std::to_string(::getpid()))),
        device((std::filesystem::create_directories(root),
                emu::TypicalProfile("00008030-FUZZ", "Fuzz", root))) {
    std::signal(SIGPIPE, SIG_IGN);
  }

  // Empties the folder again after a run.
  void Sweep() const {
    for (const auto& entry : std::filesystem::directory_iterator(root))
      std::filesystem::remove_all(entry.path());
  }

  const std::filesystem::path root;
  emu::EmulatedDevice device;
};

// The request waits whole in the socket before the reader starts, and the
// reader's side does not block: once the answers fill the socket, a write
// fails and the reader ends as it does on a client that went away.
inline void Serve(std::span<const std::uint8_t> request,
                  const std::function<void(emu::Channel&)>& reader) {
  if (request.size() > kMaxRequest) return;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
  const emu::UniqueFd client(ends[1]);
  if (::send(client.Get(), request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    std::abort();
  ::shutdown(client.Get(), SHUT_WR);
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  emu::Channel channel{emu::UniqueFd(ends[0])};
  reader(channel);
}

}  // namespace fuzz
