// The simulator linked into the test program itself, for tests that look at
// its state: the same entries as the loaded libraries, reached directly (the
// two that only the device library calls stay null).
#include "backends/common/EntryExport.h"
#include "tests/backends/simulator/SimulatorLibrary.h"

namespace simtest {

const Entries& Simulator() {
  static const Entries linked = [] {
    Entries entries;
#define SIMTEST_LINK(library, name) entries.name = &::name;
    AMD_FOR_EACH_ANY_ENTRY(SIMTEST_LINK)
#undef SIMTEST_LINK
    return entries;
  }();
  return linked;
}

}  // namespace simtest
