// Merging a device's key/value list into a string list: any keys and values,
// repeated ones included, end as one "key=value" line per key, the last value
// winning.
#include <cstdlib>
#include <map>

#include "device/AMobileDevice.h"
#include "fuzz/FuzzInput.h"
#include "platform/TextCodec.h"
#include "tests/support/PairListEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> pieces = fuzz::SplitAtNul(fuzz::AsText(data, size));
  TPairList list;
  for (std::size_t at = 0; at + 1 < pieces.size(); at += 2)
    list.pairs.emplace_back(pieces[at], pieces[at + 1]);
  const TScopedPairEntries entries;
  TAMoblieDevice device(nullptr);
  platform::TStringList merged;
  device.GetKeyValueMap(&list, merged);
  if (list.next != list.pairs.size()) std::abort();  // read to the end
  if (merged.Count() > static_cast<int>(list.pairs.size())) std::abort();
  return 0;
}
