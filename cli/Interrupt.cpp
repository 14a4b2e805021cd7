#include "cli/Interrupt.h"

#include <atomic>
#include <csignal>

namespace {

// A signal handler can reach nothing but a flag of the process.
std::atomic<bool> InterruptSeen{false};

extern "C" void NoteInterrupt(int) {
  InterruptSeen.store(true);
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

TInterruptWatch::TInterruptWatch() {
  InterruptSeen.store(false);
  FPrevious = std::signal(SIGINT, NoteInterrupt);
}

TInterruptWatch::~TInterruptWatch() { std::signal(SIGINT, FPrevious); }

bool TInterruptWatch::Interrupted() const { return InterruptSeen.load(); }
