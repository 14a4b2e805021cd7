// Merging an AFC key/value list into a string list: one merge per listed
// entry (its file information), so a listing of N entries runs it N times.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "device/AMobileDevice.h"
#include "tests/support/PairListEntries.h"

namespace {

using TPairs = std::vector<std::pair<std::string, std::string>>;

// What a device reports for one regular file.
const TPairs FileInformation = {{"st_size", "1073741824"},
                                {"st_blocks", "2097152"},
                                {"st_nlink", "1"},
                                {"st_ifmt", "S_IFREG"},
                                {"st_mtime", "1700000000000000000"},
                                {"st_birthtime", "1700000000000000000"}};

// `prefill` merges the list once beforehand, so every pair replaces a line.
void BM_GetKeyValueMap(benchmark::State& state, const TPairs& pairs, bool prefill) {
  const TScopedPairEntries entries;
  TAMoblieDevice device(nullptr);
  TPairList list{pairs};
  platform::TStringList base;
  if (prefill) device.GetKeyValueMap(&list, base);
  for (auto _ : state) {
    platform::TStringList dest = base;
    list.next = 0;
    device.GetKeyValueMap(&list, dest);
    benchmark::DoNotOptimize(dest);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pairs.size()));
}

BENCHMARK_CAPTURE(BM_GetKeyValueMap, file_info_into_empty, FileInformation, false);
BENCHMARK_CAPTURE(BM_GetKeyValueMap, file_info_replacing, FileInformation, true);

}  // namespace
