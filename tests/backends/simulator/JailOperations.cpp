#include "tests/backends/simulator/JailOperations.h"

#include "tests/backends/simulator/SimulatorLibrary.h"
#include "tests/backends/simulator/SimulatorTestSupport.h"

namespace simtest {

afc_status RunThroughEntries(p_afc_connection afc, JailOperation operation, const char* path,
                             const char* second) {
  const Entries& md = Simulator();
  switch (operation) {
    case JailOperation::kList:
      return ListFolder(afc, path).status;
    case JailOperation::kInfo:
      return FileInfo(afc, path).status;
    case JailOperation::kOpenRead:
    case JailOperation::kOpenWrite: {
      const bool reading = operation == JailOperation::kOpenRead;
      const Opened opened = OpenFile(afc, path, reading ? AFC_FOPEN_RDONLY : AFC_FOPEN_WRONLY);
      if (opened.status == 0) CloseFile(afc, opened.ref);
      return opened.status;
    }
    case JailOperation::kMakeFolder:
      return md.AFCDirectoryCreate(afc, path);
    case JailOperation::kRemove:
      return md.AFCRemovePath(afc, path);
    case JailOperation::kRename:
      return md.AFCRenamePath(afc, path, second);
  }
  return 0;
}

}  // namespace simtest
