/*
 * Starts the emulator with a socket as its standard input and a pipe as its standard output, and
 * waits for its first line to learn the address. Commands then go down the socket as lines of
 * text. Stop sends the last one, waits for the process to end and closes both descriptors; the
 * destructor and a start that got no address both go through it.
 */
#include "tests/soak/EmulatorProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace {

constexpr std::string_view AddressLine = "usbmuxd at USBMUXD_SOCKET_ADDRESS=";

// Reads one byte at a time, so nothing past the newline is taken from the pipe. End of file also
// ends the line: a child that dies early gives an empty or partial text, which the constructor
// then rejects.
std::string ReadLine(int Fd) {
  std::string line;
  char byte = 0;
  while (read(Fd, &byte, 1) == 1 && byte != '\n') line += byte;
  return line;
}

}  // namespace

TEmulatorProcess::TEmulatorProcess(const std::filesystem::path& Program,
                                   const std::filesystem::path& Rack) {
  std::array<int, 2> input{};
  std::array<int, 2> output{};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input.data()) != 0 ||
      pipe2(output.data(), O_CLOEXEC) != 0)
    throw std::runtime_error("no pipe for the emulator");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 don't carry the close-on-exec flag, so of these four descriptors the
  // child keeps just its two standard streams.
  posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  const std::string program = Program.string();
  const std::string rack = Rack.string();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--listen"),
                             const_cast<char*>("127.0.0.1:0"),   const_cast<char*>("--rack"),
                             const_cast<char*>(rack.c_str()),    nullptr};
  const int spawned = posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends: while it held the pipe's write end, ReadLine would
  // never see end of file from a child that died.
  close(input[1]);
  close(output[1]);
  FInput = input[0];
  FOutput = output[0];
  // No destructor runs when a constructor throws, so both failure paths clean up for themselves.
  if (spawned != 0) {
    close(FInput);
    close(FOutput);
    throw std::runtime_error("cannot start " + program);
  }
  const std::string line = ReadLine(FOutput);
  if (!line.starts_with(AddressLine)) {
    Stop();
    throw std::runtime_error("the emulator said \"" + line + "\" instead of its address");
  }
  FAddress = line.substr(AddressLine.size());
}

TEmulatorProcess::~TEmulatorProcess() { Stop(); }

void TEmulatorProcess::Stop() {
  // FPid goes back to -1 once the child is reaped, so a second call does nothing.
  if (FPid <= 0) return;
  constexpr std::string_view quit = "quit\n";
  (void)send(FInput, quit.data(), quit.size(), MSG_NOSIGNAL);
  int status = 0;
  // A signal can interrupt the wait, which then has to be started again or the child would stay
  // unreaped.
  while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
  }
  // Its sanitizers' findings come out on its standard error; this says there were some.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "afcdesk-emulator ended with status %d\n", status);
  FPid = -1;
  close(FInput);
  close(FOutput);
}

void TEmulatorProcess::Command(std::string_view Line) const {
  const std::string text = std::string(Line) + "\n";
  // A line sent in part counts as a failure as well.
  if (send(FInput, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("the emulator is gone");
}
