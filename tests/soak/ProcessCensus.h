// What a process holds, read from /proc: the figures a soak watches for
// growth.
#pragma once

#include <sys/types.h>

#include <string>

struct TCensus {
  long RssKiB = 0;        // VmRSS
  int Descriptors = 0;    // open file descriptors, the census's own excluded
  int Sockets = 0;        // of them, sockets: the device library's connections
  int Threads = 0;        // tasks
  int SharedObjects = 0;  // distinct shared objects mapped (loaded libraries)
  int Mappings = 0;       // memory mappings of any kind (thread stacks, arenas)
};

// The census of process `Pid`; throws std::runtime_error when it has gone.
[[nodiscard]] TCensus TakeCensus(pid_t Pid);

// Whether the counts that must come back after the same work are equal.
[[nodiscard]] bool SameCounts(const TCensus& A, const TCensus& B);
