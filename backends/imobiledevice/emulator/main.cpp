// afcdesk-emulator: plays one or more iPhones to libimobiledevice.
//
//   afcdesk-emulator [--listen ADDRESS] [--rack RACK] [--rack-device FOLDER]...
//                    [--device ROOT [device options]]...
//
// ADDRESS is "UNIX:/path" or "host:port"; without it, $USBMUXD_SOCKET_ADDRESS,
// else a UNIX socket only this user can open (PrivateUnixAddress). A TCP
// address is served with a warning: every local user can reach it. --rack
// serves every device folder of a simulator rack, --rack-device one of them,
// with its identity, flags and plug state.
// Each --device folder becomes a plugged device; the options after it apply
// to it:
//   --name TEXT  --udid UDID  --jailbroken  --paired  --refuse-pairing
//   --trust-pending  --passcode-locked  --drop-after BYTES  --delay MS  --faults FILE
// While it runs, stdin takes "plug UDID", "unplug UDID", "pair UDID", "list"
// and "quit"; SIGINT and SIGTERM end it too.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "backends/imobiledevice/emulator/Crypto.h"
#include "backends/imobiledevice/emulator/Emulator.h"
#include "backends/imobiledevice/emulator/RackDevice.h"
#include "backends/imobiledevice/emulator/Socket.h"

namespace {

struct DeviceOptions {
  emu::DeviceProfile profile;
  bool paired = false;
  bool refusePairing = false;
  bool trustPending = false;
  bool passcodeLocked = false;
  std::uint64_t dropAfter = 0;
  std::uint32_t delayMs = 0;
};

struct Options {
  // Empty: the private UNIX socket.
  std::string address;
  // Where the address came from, for the warning about TCP.
  std::string addressSource;
  std::vector<emu::RackDevice> rackDevices;
  std::vector<DeviceOptions> devices;
};

[[noreturn]] void Usage(const std::string& problem) {
  std::cerr << "afcdesk-emulator: " << problem
            << "\nusage: afcdesk-emulator [--listen ADDRESS] [--rack RACK] [--rack-device FOLDER] "
               "[--device ROOT [--name TEXT] [--udid UDID] [--jailbroken] [--paired] "
               "[--refuse-pairing] [--trust-pending] [--passcode-locked] [--drop-after BYTES] "
               "[--delay MS] "
               "[--faults FILE]] ...\n"
               "ADDRESS: UNIX:/path or HOST:PORT; default $USBMUXD_SOCKET_ADDRESS, else a UNIX "
               "socket only this user can open (HOST:PORT: every local user can reach it)\n";
  std::exit(2);
}

std::string NewUdid() {
  std::string udid;
  for (const unsigned char byte : emu::RandomBytes(20)) {
    constexpr char kHex[] = "0123456789abcdef";
    udid += kHex[byte >> 4];
    udid += kHex[byte & 15];
  }
  return udid;
}

Options Parse(int argc, char** argv) {
  Options options;
  // The variable names the address its clients will use: an explicit choice,
  // as --listen is.
  if (const char* fromEnvironment = std::getenv("USBMUXD_SOCKET_ADDRESS");
      fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
    options.address = fromEnvironment;
    options.addressSource = "USBMUXD_SOCKET_ADDRESS";
  }
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(option + " needs a value");
      return argv[++i];
    };
    if (option == "--listen") {
      options.address = value();
      options.addressSource = "--listen";
      continue;
    }
    if (option == "--rack") {
      for (const auto& folder : emu::RackDeviceFolders(value()))
        options.rackDevices.push_back(emu::ReadRackDevice(folder));
      continue;
    }
    if (option == "--rack-device") {
      options.rackDevices.push_back(emu::ReadRackDevice(value()));
      continue;
    }
    if (option == "--device") {
      const std::string root = value();
      const std::string name = "afcdesk iPhone " + std::to_string(options.devices.size() + 1);
      options.devices.push_back({emu::TypicalProfile(NewUdid(), name, root)});
      continue;
    }
    if (options.devices.empty()) Usage(option + " comes before any --device");
    DeviceOptions& device = options.devices.back();
    if (option == "--name") {
      device.profile.values["DeviceName"] = value();
    } else if (option == "--udid") {
      device.profile.udid = value();
      device.profile.values["UniqueDeviceID"] = device.profile.udid;
    } else if (option == "--jailbroken") {
      device.profile.jailbroken = true;
    } else if (option == "--paired") {
      device.paired = true;
    } else if (option == "--refuse-pairing") {
      device.refusePairing = true;
    } else if (option == "--trust-pending") {
      device.trustPending = true;
    } else if (option == "--passcode-locked") {
      device.passcodeLocked = true;
    } else if (option == "--drop-after") {
      device.dropAfter = std::stoull(value());
    } else if (option == "--delay") {
      device.delayMs = static_cast<std::uint32_t>(std::stoul(value()));
    } else if (option == "--faults") {
      device.profile.faults = value();
    } else {
      Usage("unknown option " + option);
    }
  }
  if (options.devices.empty() && options.rackDevices.empty()) Usage("no device given");
  return options;
}

void Announce(const emu::Emulator& emulator, const emu::DeviceProfile& profile) {
  const auto name = profile.values.find("DeviceName");
  std::cout << "device " << profile.udid << " \""
            << (name != profile.values.end() ? name->second : "") << "\" serving "
            << profile.root.string() << (profile.jailbroken ? " (jailbroken)" : "")
            << (emulator.HasPairRecord(profile.udid) ? ", paired" : "")
            << (emulator.IsPlugged(profile.udid) ? "" : ", unplugged") << "\n";
}

// The UDIDs of every device added.
std::vector<std::string> AddDevices(emu::Emulator& emulator, const Options& options) {
  std::vector<std::string> udids;
  for (const emu::RackDevice& device : options.rackDevices) {
    emu::AddRackDevice(emulator, device);
    Announce(emulator, device.profile);
    udids.push_back(device.profile.udid);
  }
  for (const DeviceOptions& device : options.devices) {
    emu::EmulatedDevice& added = emulator.AddDevice(device.profile);
    added.Knobs().refusePairing = device.refusePairing;
    added.Knobs().trustPending = device.trustPending;
    added.Knobs().passcodeLocked = device.passcodeLocked;
    added.Knobs().dropAfterBytes = device.dropAfter;
    added.Knobs().requestDelayMs = device.delayMs;
    if (device.paired) emulator.Pair(device.profile.udid);
    emulator.Plug(device.profile.udid);
    Announce(emulator, device.profile);
    udids.push_back(device.profile.udid);
  }
  return udids;
}

// One stdin command; false for "quit".
bool Command(emu::Emulator& emulator, const std::vector<std::string>& udids,
             const std::string& line) {
  std::istringstream words(line);
  std::string verb, udid;
  words >> verb >> udid;
  if (verb == "quit") return false;
  if (verb == "list") {
    for (const std::string& known : udids)
      std::cout << known << (emulator.IsPlugged(known) ? " plugged" : " unplugged")
                << (emulator.HasPairRecord(known) ? ", paired" : "") << "\n";
  } else if (emulator.Find(udid) == nullptr) {
    std::cout << "commands: plug UDID, unplug UDID, pair UDID, list, quit\n";
  } else if (verb == "plug") {
    emulator.Plug(udid);
  } else if (verb == "unplug") {
    emulator.Unplug(udid);
  } else if (verb == "pair") {
    emulator.Pair(udid);
  }
  std::cout.flush();
  return true;
}

// Runs stdin commands until "quit" or a signal; at the end of stdin only a
// signal ends it.
void RunUntilStopped(emu::Emulator& emulator, const std::vector<std::string>& udids, int signals) {
  bool readingInput = true;
  std::string pending;
  while (true) {
    pollfd waits[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(waits, readingInput ? 2 : 1, -1) < 0) continue;
    if (waits[0].revents != 0) return;
    if (!readingInput || waits[1].revents == 0) continue;
    char chunk[256];
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
      readingInput = false;
      continue;
    }
    pending.append(chunk, static_cast<std::size_t>(got));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!Command(emulator, udids, line)) return;
    }
  }
}

void WarnAboutTcp(const std::string& address, const std::string& source) {
  std::cerr << "afcdesk-emulator: warning: serving usbmuxd over TCP at " << address << " (from "
            << source
            << "): every local user can reach it and read, change and delete the files of its "
               "devices; without --listen and USBMUXD_SOCKET_ADDRESS it serves only this user, "
               "on a UNIX socket\n";
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  // A shell starts background jobs with SIGINT ignored; it must reach the
  // signal descriptor all the same.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int signals = signalfd(-1, &stopping, SFD_CLOEXEC);
  try {
    emu::Emulator emulator(options.address.empty() ? emu::PrivateUnixAddress() : options.address);
    if (emu::IsTcpAddress(emulator.Address()))
      WarnAboutTcp(emulator.Address(), options.addressSource);
    std::cout << "usbmuxd at USBMUXD_SOCKET_ADDRESS=" << emulator.Address() << "\n";
    const std::vector<std::string> udids = AddDevices(emulator, options);
    std::cout.flush();
    RunUntilStopped(emulator, udids, signals);
  } catch (const std::exception& error) {
    std::cerr << "afcdesk-emulator: " << error.what() << "\n";
    return 1;
  }
  close(signals);
  return 0;
}
