// Runs an action on every way out of a scope: what a handler changed for the
// duration of its work is given back also when the work ends early.
#pragma once

#include <utility>

template <typename Action>
class TAtExit {
 public:
  explicit TAtExit(Action action) : FAction(std::move(action)) {}
  ~TAtExit() { FAction(); }
  TAtExit(const TAtExit&) = delete;
  TAtExit& operator=(const TAtExit&) = delete;

 private:
  Action FAction;
};
