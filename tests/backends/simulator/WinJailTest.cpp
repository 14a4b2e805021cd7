// The jail on Windows: names that Windows reads as another place (drives,
// UNC and device paths, streams, device names) and reparse points that lead
// out of the root, tried through the library entries.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "tests/backends/simulator/ConnectedPhone.h"
#include "tests/backends/simulator/EscapeCases.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;

constexpr afc_status kRefusedName = 7;
constexpr afc_status kNotFound = 8;
constexpr afc_status kRefused = 10;

// A symbolic link, removed (the link alone) when destroyed. Wine
// accepts CreateSymbolicLinkW without making anything, and deletes a link's
// target instead of the link; there the host's own ln and rm do the work,
// and Wine shows a link to a folder as a reparse point.
class HostLink {
 public:
  HostLink(fs::path link, const std::wstring& relativeTarget, bool toFolder)
      : link_(std::move(link)), toFolder_(toFolder) {
    constexpr DWORD kUnprivileged = 0x2;
    const DWORD kind = toFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    byHost_ = !::CreateSymbolicLinkW(link_.c_str(), relativeTarget.c_str(), kind | kUnprivileged) ||
              !Listed();
    if (byHost_)
      RunHost(L"Z:\\bin\\ln", L"ln -s " + relativeTarget + L" ", [this] { return Listed(); });
  }
  // A link whose target went is no longer shown under Wine: rm runs anyway.
  ~HostLink() {
    if (byHost_) {
      RunHost(L"Z:\\bin\\rm", L"rm -f ", [this] { return !Listed(); });
    } else if (toFolder_) {
      ::RemoveDirectoryW(link_.c_str());
    } else {
      ::DeleteFileW(link_.c_str());
    }
  }
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  bool Exists() const {
    const DWORD attributes = ::GetFileAttributesW(link_.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }

  // Also a link whose target went, which has no attributes of its own here.
  bool Listed() const {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(link_.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return true;
  }

 private:
  // Wine gives no handle to wait on for a host program: watch for its work.
  void RunHost(const wchar_t* program, std::wstring command,
               const std::function<bool()>& done) const {
    command += link_.filename().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          link_.parent_path().c_str(), &startup, &process)) {
      return;
    }
    for (int look = 0; look < 500 && !done(); ++look) ::Sleep(20);
  }

  const fs::path link_;
  const bool toFolder_;
  bool byHost_ = false;
};

std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    entries[entry.path().lexically_relative(folder).generic_string()] =
        entry.is_regular_file() ? ReadFile(entry.path()) : "<folder>";
  }
  return entries;
}

const EscapeCase kEscapes[] = {
    {"drive letter", JailOperation::kList, "/C:/", nullptr, kRefusedName},
    {"drive-relative name", JailOperation::kOpenRead, "/C:inside.txt", nullptr, kRefusedName},
    {"UNC path", JailOperation::kList, "\\\\server\\share", nullptr, kRefused},
    {"forward UNC stays below the root", JailOperation::kList, "//server/share", nullptr,
     kNotFound},
    {"long-path prefix", JailOperation::kList, "\\\\?\\Z:\\", nullptr, kRefused},
    {"device namespace", JailOperation::kOpenRead, "\\\\.\\PhysicalDrive0", nullptr, kRefused},
    {"alternate data stream", JailOperation::kOpenWrite, "/inside.txt:hidden", nullptr,
     kRefusedName},
    {"default data stream", JailOperation::kOpenRead, "/inside.txt::$DATA", nullptr, kRefusedName},
    {"console device", JailOperation::kOpenRead, "/CON", nullptr, kRefusedName},
    {"null device with extension", JailOperation::kOpenWrite, "/nul.txt", nullptr, kRefusedName},
    {"serial port, lower case", JailOperation::kOpenWrite, "/sub/com1", nullptr, kRefusedName},
    {"printer port with extension", JailOperation::kMakeFolder, "/LPT9.log", nullptr, kRefusedName},
    {"device name with trailing space", JailOperation::kOpenRead, "/AUX ", nullptr, kRefusedName},
    {"trailing dot aliases the file", JailOperation::kOpenRead, "/inside.txt.", nullptr,
     kRefusedName},
    {"three dots", JailOperation::kList, "/...", nullptr, kRefusedName},
    {"wildcard", JailOperation::kList, "/*", nullptr, kRefusedName},
    {"climbing above the root", JailOperation::kOpenRead, "/../outside/secret.txt", nullptr,
     kRefused},
    {"through a link out: list", JailOperation::kList, "/out", nullptr, kRefused},
    {"through a link out: read", JailOperation::kOpenRead, "/out/secret.txt", nullptr, kRefused},
    {"through a link out: information", JailOperation::kInfo, "/out/secret.txt", nullptr, kRefused},
    {"through a link out: write", JailOperation::kOpenWrite, "/out/secret.txt", nullptr, kRefused},
    {"through a link out: create", JailOperation::kOpenWrite, "/out/new.txt", nullptr, kRefused},
    {"through a link out: make folder", JailOperation::kMakeFolder, "/out/made", nullptr, kRefused},
    {"through a link out: remove", JailOperation::kRemove, "/out/secret.txt", nullptr, kRefused},
    {"rename into a link out", JailOperation::kRename, "/inside.txt", "/out/moved.txt", kRefused},
};

class WindowsJail : public ConnectedPhone {
 protected:
  void PrepareRoot(const fs::path& root) override {
    const fs::path outside = root.parent_path() / "outside";
    fs::create_directories(outside);
    WriteFile(outside / "secret.txt", "secret");
    fs::create_directories(root / "sub");
    WriteFile(root / "sub" / "kept.txt", "kept");
    WriteFile(root / "inside.txt", "inside");
    WriteFile(outside / "gone.txt", "gone");
    out_.emplace(root / "out", L"../outside", true);
    within_.emplace(root / "within", L"sub", true);
    dangling_.emplace(root / "dangling", L"../outside/gone.txt", false);
    ASSERT_TRUE(out_->Exists());
    ASSERT_TRUE(within_->Exists());
    ASSERT_TRUE(dangling_->Listed());
    fs::remove(outside / "gone.txt");
  }

  void TearDown() override {
    out_.reset();
    within_.reset();
    dangling_.reset();
  }

  std::optional<HostLink> out_;
  std::optional<HostLink> within_;
  std::optional<HostLink> dangling_;
};

TEST_F(WindowsJail, EveryWayOutIsRefusedAndNothingOutsideChanges) {
  const fs::path outside = deviceFolder_ / "outside";
  const auto before = Snapshot(outside);
  for (const EscapeCase& attempt : kEscapes) {
    SCOPED_TRACE(attempt.title);
    EXPECT_EQ(RunThroughEntries(afc_, attempt.operation, attempt.path, attempt.second),
              attempt.expected);
    EXPECT_EQ(Snapshot(outside), before);
    EXPECT_EQ(ReadFile(Root() / "inside.txt"), "inside");
  }
}

TEST_F(WindowsJail, LinksThatStayInsideAreFollowedAndShowTheirTarget) {
  EXPECT_EQ(ListFolder(afc_, "/within").names, ListFolder(afc_, "/sub").names);
  const Opened opened = OpenFile(afc_, "/within/kept.txt", AFC_FOPEN_RDONLY);
  ASSERT_EQ(opened.status, 0u);
  EXPECT_EQ(ReadToEnd(afc_, opened.ref).bytes, "kept");
  CloseFile(afc_, opened.ref);

  const Information inner = FileInfo(afc_, "/within");
  ASSERT_EQ(inner.status, 0u);
  EXPECT_EQ(inner.pairs.at("st_ifmt"), "S_IFLNK");
  EXPECT_EQ(inner.pairs.at("LinkTarget"), "/sub");
  // A link out is listed as a link, without telling where it leads.
  const Information outer = FileInfo(afc_, "/out");
  ASSERT_EQ(outer.status, 0u);
  EXPECT_EQ(outer.pairs.at("st_ifmt"), "S_IFLNK");
  EXPECT_EQ(outer.pairs.at("LinkTarget"), "");
}

// Following it would make a file outside; whatever the status, nothing is made.
TEST_F(WindowsJail, WritingThroughADanglingLinkOutMakesNothing) {
  const auto before = Snapshot(deviceFolder_ / "outside");
  const Opened opened = OpenFile(afc_, "/dangling", AFC_FOPEN_WRONLY);
  EXPECT_NE(opened.status, 0u);
  if (opened.status == 0) CloseFile(afc_, opened.ref);
  EXPECT_EQ(Snapshot(deviceFolder_ / "outside"), before);
}

// Windows removes the link alone; a host that reaches the target instead
// (Wine) must refuse. Either way the target stays.
TEST_F(WindowsJail, RemovingALinkOutNeverTouchesItsTarget) {
  const afc_status status = Simulator().AFCRemovePath(afc_, "/out");
  EXPECT_TRUE(status == 0 || status == kRefused) << status;
  EXPECT_EQ(out_->Exists(), status != 0);
  EXPECT_EQ(ReadFile(deviceFolder_ / "outside" / "secret.txt"), "secret");
}

}  // namespace
}  // namespace simtest
