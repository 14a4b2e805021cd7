// An information list served from memory, for benchmarks and fuzzing that
// merge lists without a device library.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "device/AMoblieDeviceFuncModule.h"

// An information list served from memory, read pair by pair as the library does.
struct TPairList {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t next = 0;
};

inline afc_status AMD_CDECL ReadPair(p_afc_dictionary dict, char** key, char** value) {
  auto& list = *reinterpret_cast<TPairList*>(dict);
  if (list.next == list.pairs.size()) {
    *key = nullptr;
    *value = nullptr;
    return 0;
  }
  auto& [name, text] = list.pairs[list.next++];
  *key = name.data();
  *value = text.data();
  return 0;
}

inline afc_status AMD_CDECL ClosePairs(p_afc_dictionary) { return 0; }

// Routes the two key/value entries to the in-memory list for its lifetime.
class TScopedPairEntries {
 public:
  TScopedPairEntries() : FPrevious(std::exchange(DeviceFuncs, &FTable)) {
    FTable.lpf_AFCKeyValueRead = ReadPair;
    FTable.lpf_AFCKeyValueClose = ClosePairs;
  }
  ~TScopedPairEntries() { DeviceFuncs = FPrevious; }
  TScopedPairEntries(const TScopedPairEntries&) = delete;
  TScopedPairEntries& operator=(const TScopedPairEntries&) = delete;

 private:
  TAMoblieDeviceFuncModule FTable;
  TAMoblieDeviceFuncModule* FPrevious;
};
