// libimobiledevice writes TLS records with plain write(): to a device that
// has gone, that raises SIGPIPE, which ends the application. While a guard
// lives, the calling thread holds SIGPIPE back, so such a write fails with
// EPIPE instead; a SIGPIPE raised meanwhile is taken before the thread's
// signal mask comes back.
#pragma once

#include <signal.h>

namespace imd {

class BrokenPipeGuard {
 public:
  BrokenPipeGuard();
  ~BrokenPipeGuard();
  BrokenPipeGuard(const BrokenPipeGuard&) = delete;
  BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

 private:
  sigset_t brokenPipe_;
  sigset_t previousMask_;
  bool alreadyPending_;
};

}  // namespace imd
