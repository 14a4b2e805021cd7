// Every way out of the device's root, tried through the library entries.
#include <gtest/gtest.h>

#include "tests/backends/simulator/ConnectedPhone.h"
#include "tests/backends/simulator/EscapeCases.h"

namespace simtest {
namespace {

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
    EXPECT_EQ(RunThroughEntries(afc_, attempt.operation, attempt.path, attempt.second),
              attempt.expected);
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
