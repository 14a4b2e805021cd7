// Every way out of the device's root, tried through the library entries.
#include <gtest/gtest.h>

#include "tests/backends/simulator/ConnectedPhone.h"
#include "tests/backends/simulator/EscapeCases.h"

namespace simtest {
namespace {

afc_status RunThroughEntries(p_afc_connection afc, const EscapeCase& attempt) {
  const Entries& md = Simulator();
  switch (attempt.operation) {
    case JailOperation::kList:
      return ListFolder(afc, attempt.path).status;
    case JailOperation::kInfo:
      return FileInfo(afc, attempt.path).status;
    case JailOperation::kOpenRead:
    case JailOperation::kOpenWrite: {
      const bool reading = attempt.operation == JailOperation::kOpenRead;
      const Opened opened =
          OpenFile(afc, attempt.path, reading ? AFC_FOPEN_RDONLY : AFC_FOPEN_WRONLY);
      if (opened.status == 0) CloseFile(afc, opened.ref);
      return opened.status;
    }
    case JailOperation::kMakeFolder:
      return md.AFCDirectoryCreate(afc, attempt.path);
    case JailOperation::kRemove:
      return md.AFCRemovePath(afc, attempt.path);
    case JailOperation::kRename:
      return md.AFCRenamePath(afc, attempt.path, attempt.second);
  }
  return 0;
}

class Jail : public ConnectedPhone {
 protected:
  void PrepareRoot(const std::filesystem::path& root) override {
    MakeEscapeBed(root.parent_path());
  }
};

TEST_F(Jail, EveryEscapeIsRefusedAndNothingOutsideChanges) {
  const auto before = SnapshotOutsideRoot(deviceFolder_);
  for (const EscapeCase& attempt : EscapeCases()) {
    SCOPED_TRACE(attempt.title);
    EXPECT_EQ(RunThroughEntries(afc_, attempt), attempt.expected);
    EXPECT_EQ(SnapshotOutsideRoot(deviceFolder_), before);
    EXPECT_EQ(ReadFile(Root() / "inside.txt"), "inside");
  }
}

TEST_F(Jail, LinksClimbingOrAbsoluteStayAtTheRoot) {
  const Listing root = ListFolder(afc_, "/");
  ASSERT_EQ(root.status, 0u);
  EXPECT_EQ(ListFolder(afc_, "/up").names, root.names);
  EXPECT_EQ(ListFolder(afc_, "/farup").names, root.names);
  EXPECT_EQ(ListFolder(afc_, "/rootlink").names, root.names);
  const Opened viaRoot = OpenFile(afc_, "/rootlink/a/../inside.txt", AFC_FOPEN_RDONLY);
  ASSERT_EQ(viaRoot.status, 0u);
  EXPECT_EQ(ReadToEnd(afc_, viaRoot.ref).bytes, "inside");
  CloseFile(afc_, viaRoot.ref);
}

}  // namespace
}  // namespace simtest
