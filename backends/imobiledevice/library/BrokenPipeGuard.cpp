#include "backends/imobiledevice/library/BrokenPipeGuard.h"

#include <pthread.h>

#include <ctime>

namespace imd {

namespace {

bool SigpipePending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

BrokenPipeGuard::BrokenPipeGuard() : alreadyPending_(SigpipePending()) {
  sigemptyset(&brokenPipe_);
  sigaddset(&brokenPipe_, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe_, &previousMask_);
}

BrokenPipeGuard::~BrokenPipeGuard() {
  // Only a SIGPIPE of the guarded calls is taken, not one that was waiting.
  if (!alreadyPending_ && SigpipePending()) {
    const timespec noWait{};
    sigtimedwait(&brokenPipe_, nullptr, &noWait);
  }
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace imd
