// The commands of afcdesk-cli, each answering its exit status.
#pragma once

#include <istream>
#include <ostream>

#include "cli/CommandLine.h"

class TAttachedDevices;
class TInterruptWatch;

struct TCommandContext {
  const TCliOptions& Options;
  std::ostream& Out;  // data: listings, JSON
  std::ostream& Err;  // messages, summaries, progress
  std::istream& In;   // answers to the overwrite question
  TAttachedDevices& Devices;
  const TInterruptWatch& Interrupt;
};

[[nodiscard]] int RunDevices(TCommandContext& Context);
[[nodiscard]] int RunInfo(TCommandContext& Context);
[[nodiscard]] int RunApps(TCommandContext& Context);
[[nodiscard]] int RunPair(TCommandContext& Context);
[[nodiscard]] int RunLs(TCommandContext& Context);
[[nodiscard]] int RunRm(TCommandContext& Context);
[[nodiscard]] int RunMkdir(TCommandContext& Context);
[[nodiscard]] int RunMv(TCommandContext& Context);
[[nodiscard]] int RunGet(TCommandContext& Context);
[[nodiscard]] int RunPut(TCommandContext& Context);
