// Ctrl+C as the window's 取消: the first SIGINT is only noted, and the work
// stops where it safely can; a second one ends the program at once.
#pragma once

class TInterruptWatch {
 public:
  // Installs the handler; the destructor restores the one before.
  TInterruptWatch();
  ~TInterruptWatch();
  TInterruptWatch(const TInterruptWatch&) = delete;
  TInterruptWatch& operator=(const TInterruptWatch&) = delete;

  [[nodiscard]] bool Interrupted() const;

 private:
  void (*FPrevious)(int);
};
