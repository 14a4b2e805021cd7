// afcdesk-emulator as a child process serving a simulator rack, plugged and
// unplugged through its standard input. Its own threads and descriptors stay
// out of the soak's census.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

class TEmulatorProcess {
 public:
  // Starts `Program --listen 127.0.0.1:0 --rack Rack` and reads the address it got.
  TEmulatorProcess(const std::filesystem::path& Program, const std::filesystem::path& Rack);
  // Asks it to quit and waits for it.
  ~TEmulatorProcess();
  TEmulatorProcess(const TEmulatorProcess&) = delete;
  TEmulatorProcess& operator=(const TEmulatorProcess&) = delete;

  // As USBMUXD_SOCKET_ADDRESS takes it.
  const std::string& Address() const { return FAddress; }
  pid_t Pid() const { return FPid; }
  // "plug UDID", "unplug UDID"; throws when the emulator has gone.
  void Command(std::string_view Line) const;

 private:
  void Stop();

  pid_t FPid = -1;
  int FInput = -1;   // our end of its standard input, a socket: no SIGPIPE
  int FOutput = -1;  // its standard output
  std::string FAddress;
};
