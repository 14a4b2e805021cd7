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

using THandler = void (*)(int);
THandler Previous = SIG_DFL;

}  // namespace

TInterruptWatch::TInterruptWatch() {
  InterruptSeen.store(false);
  Previous = std::signal(SIGINT, NoteInterrupt);
}

TInterruptWatch::~TInterruptWatch() { std::signal(SIGINT, Previous); }

bool TInterruptWatch::Interrupted() const { return InterruptSeen.load(); }
