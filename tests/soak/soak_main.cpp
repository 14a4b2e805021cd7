// afcdesk_soak: plug and unplug cycles of two devices through the window
// core, with the device library loaded as the application loads it, and a
// census of the process every few cycles; fails on growth and on failures no
// planned unplug explains.
//
//   afcdesk_soak --backend simulator|emulator [--cycles N] [--every N] [--seed S]
//
// The simulator library serves a rack the soak makes; the libimobiledevice
// library reaches the same rack through afcdesk-emulator, a child process on
// an address of its own. Prints a table of the census every N cycles (the
// first row ends the warm-up), then the counts and the verdict.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/soak/DevicePower.h"
#include "tests/soak/EmulatorProcess.h"
#include "tests/soak/GrowthVerdict.h"
#include "tests/soak/ProcessCensus.h"
#include "tests/soak/SoakCycles.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/ui/TestRack.h"

namespace {

using TClock = std::chrono::steady_clock;

// The sanitizers' quarantine of freed memory keeps the resident size rising for long.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool UnderSanitizer = true;
#else
constexpr bool UnderSanitizer = false;
#endif

// Threads that end and descriptors closed a moment after their work are let finish.
constexpr std::chrono::milliseconds SettleFirst{300};
constexpr std::chrono::seconds SettleAtMost{5};

struct TOptions {
  std::string Backend;
  int Cycles = 1000;
  int Every = 100;
  unsigned Seed = 1;
};

[[noreturn]] void Usage(const std::string& Problem) {
  std::fprintf(stderr,
               "afcdesk_soak: %s\nusage: afcdesk_soak --backend simulator|emulator [--cycles N] "
               "[--every N] [--seed S]\n",
               Problem.c_str());
  std::exit(2);
}

TOptions Parse(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) Usage(option + " needs a value");
    const std::string value = argv[++i];
    if (option == "--backend")
      options.Backend = value;
    else if (option == "--cycles")
      options.Cycles = std::stoi(value);
    else if (option == "--every")
      options.Every = std::stoi(value);
    else if (option == "--seed")
      options.Seed = static_cast<unsigned>(std::stoul(value));
    else
      Usage("unknown option " + option);
  }
  if (options.Backend != "simulator" && options.Backend != "emulator")
    Usage("--backend is simulator or emulator");
  if (options.Cycles < 1 || options.Every < 1) Usage("--cycles and --every are at least 1");
  return options;
}

// Our census, the allocator's free pages handed back first so that the
// resident size tells what is held, not what was once needed (a 1 MiB buffer
// freed in the middle of the heap stays resident otherwise).
TCensus TrimmedCensus() {
  malloc_trim(0);
  return TakeCensus(getpid());
}

// Our census once its counts are back at the warm-up's, or at the deadline.
TCensus SettledCensus(TSoakCycles& Soak, const std::optional<TCensus>& Warm) {
  Soak.Pump(SettleFirst);
  const TClock::time_point deadline = TClock::now() + SettleAtMost;
  TCensus census = TrimmedCensus();
  while (Warm && !SameCounts(census, *Warm) && TClock::now() < deadline) {
    Soak.Pump(std::chrono::milliseconds(100));
    census = TrimmedCensus();
  }
  return census;
}

void PrintHeader(bool WithEmulator) {
  std::printf("%6s %9s %5s %7s %7s %7s %8s %8s", "cycle", "rss_kib", "fds", "sockets", "threads",
              "so", "mappings", "seconds");
  if (WithEmulator) std::printf(" | %11s %7s %11s", "emu_rss_kib", "emu_fds", "emu_threads");
  std::printf("\n");
}

void PrintRow(const TSample& Sample, double Seconds, const std::optional<TCensus>& Emulator) {
  const TCensus& c = Sample.Census;
  std::printf("%6d %9ld %5d %7d %7d %7d %8d %8.1f", Sample.Cycle, c.RssKiB, c.Descriptors,
              c.Sockets, c.Threads, c.SharedObjects, c.Mappings, Seconds);
  if (Emulator)
    std::printf(" | %11ld %7d %11d", Emulator->RssKiB, Emulator->Descriptors, Emulator->Threads);
  std::printf("\n");
  std::fflush(stdout);
}

int Run(const TOptions& Options) {
  const TemporaryFolder scratch;
  TTestRack rack(scratch.Path() / "rack");
  std::string bigFile = MakeSoakRack(rack, Options.Seed);
  std::unique_ptr<TEmulatorProcess> emulator;
  std::unique_ptr<TDevicePower> power;
  if (Options.Backend == "simulator") {
    setenv("CommonProgramFiles", AFCDESK_SIMULATOR_DIR, 1);
    setenv("AFCDESK_SIM_RACK", rack.Folder().c_str(), 1);
    power = std::make_unique<TRackPower>(rack);
  } else {
    emulator = std::make_unique<TEmulatorProcess>(AFCDESK_EMULATOR_PROGRAM, rack.Folder());
    setenv("USBMUXD_SOCKET_ADDRESS", emulator->Address().c_str(), 1);
    setenv("CommonProgramFiles", AFCDESK_IMD_COMMON_DIR, 1);
    power = std::make_unique<TEmulatorPower>(*emulator);
  }
  TSoakCycles soak(*power, scratch.Path() / "local", std::move(bigFile), Options.Seed);
  const TClock::time_point start = TClock::now();
  soak.Connect();
  std::printf("afcdesk soak: %s backend, %d cycles, a census every %d, seed %u\n",
              Options.Backend.c_str(), Options.Cycles, Options.Every, Options.Seed);
  PrintHeader(emulator != nullptr);
  std::vector<TSample> samples;
  std::vector<TSample> emulatorSamples;
  for (int cycle = 1; cycle <= Options.Cycles; ++cycle) {
    const bool census = cycle % Options.Every == 0;
    // A census sees both devices freshly connected, whatever the cycle did.
    soak.RunCycle(cycle, census);
    if (!census) continue;
    soak.PlugAll();
    const std::optional<TCensus> warm =
        samples.empty() ? std::nullopt : std::optional(samples.front().Census);
    samples.push_back({cycle, SettledCensus(soak, warm)});
    std::optional<TCensus> emulatorCensus;
    if (emulator) {
      emulatorCensus = TakeCensus(emulator->Pid());
      emulatorSamples.push_back({cycle, *emulatorCensus});
    }
    PrintRow(samples.back(), std::chrono::duration<double>(TClock::now() - start).count(),
             emulatorCensus);
  }
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();

  const TSoakCounts& counts = soak.Counts();
  std::printf("wall time %.1f s (%.3f s a cycle)\n", seconds, seconds / Options.Cycles);
  std::printf(
      "transfers %d; cut by a planned unplug of their device %d (%d failed, the rest had "
      "ended); with the other device unplugged %d; unexplained failures %d\n",
      counts.Transfers, counts.PlannedCuts, counts.CutsFailed, counts.OtherUnplugged,
      counts.Unexplained);
  for (const std::string& failure : counts.FirstUnexplained)
    std::printf("  unexplained: %s\n", failure.c_str());
  TGrowthRules rules;
  rules.JudgeRss = !UnderSanitizer;
  const std::vector<std::string> growth = GrowthFound(samples, rules);
  for (const std::string& line : growth) std::printf("GROWTH %s\n", line.c_str());
  // The emulator is the device's side: its counts are told, not judged here,
  // and its resident size, which nobody trims, is only shown.
  for (const std::string& line : GrowthFound(emulatorSamples, {.JudgeRss = false}))
    std::printf("emulator grew: %s\n", line.c_str());
  if (!rules.JudgeRss) std::printf("resident size not judged under a sanitizer\n");
  const bool passed = growth.empty() && counts.Unexplained == 0;
  std::printf("%s\n", passed ? "PASS" : "FAIL");
  return passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const TOptions options = Parse(argc, argv);
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "afcdesk_soak: %s\n", error.what());
    return 1;
  }
}
