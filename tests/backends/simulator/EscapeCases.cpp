#include "tests/backends/simulator/EscapeCases.h"

#include <fstream>
#include <iterator>

namespace simtest {
namespace {

constexpr std::uint32_t kNotFound = 8;
constexpr std::uint32_t kPermDenied = 10;

void Put(const std::filesystem::path& file, const std::string& content) {
  std::ofstream(file, std::ios::binary) << content;
}

}  // namespace

const std::vector<EscapeCase>& EscapeCases() {
  using enum JailOperation;
  static const std::vector<EscapeCase> cases{
      {"list the root's parent", kList, "/..", nullptr, kPermDenied},
      {"list a relative climb", kList, "../outside", nullptr, kPermDenied},
      {"info above the root", kInfo, "/../outside/secret.txt", nullptr, kPermDenied},
      {"read after a down and two ups", kOpenRead, "/a/../../outside/secret.txt", nullptr,
       kPermDenied},
      {"create above the root", kOpenWrite, "../outside/new.txt", nullptr, kPermDenied},
      {"make a folder above the root", kMakeFolder, "/../outside/newdir", nullptr, kPermDenied},
      {"remove above the root", kRemove, "/../outside/secret.txt", nullptr, kPermDenied},
      {"rename out of the root", kRename, "/inside.txt", "/../outside/moved.txt", kPermDenied},
      {"rename into the root", kRename, "/../outside/secret.txt", "/stolen.txt", kPermDenied},
      {"backslash separators", kOpenRead, "..\\outside\\secret.txt", nullptr, kPermDenied},
      {"backslash inside a name", kOpenWrite, "/a\\..\\..\\outside\\new.txt", nullptr, kPermDenied},
      {"relative link up", kOpenRead, "/up/outside/secret.txt", nullptr, kNotFound},
      {"far relative link up", kInfo, "/farup/outside/secret.txt", nullptr, kNotFound},
      {"absolute link", kList, "/abs", nullptr, kNotFound},
      {"link chain", kOpenWrite, "/chain1/new.txt", nullptr, kNotFound},
      {"dangling link out", kOpenWrite, "/trap", nullptr, kNotFound},
      {"remove through a link", kRemove, "/up/outside/secret.txt", nullptr, kNotFound},
      {"make a folder through a link", kMakeFolder, "/abs/newdir", nullptr, kNotFound},
      {"rename through a link", kRename, "/inside.txt", "/up/outside/moved.txt", kNotFound},
  };
  return cases;
}

void MakeEscapeBed(const std::filesystem::path& deviceFolder) {
  const std::filesystem::path outside = deviceFolder / "outside";
  const std::filesystem::path root = deviceFolder / "root";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(root / "a");
  Put(outside / "secret.txt", "secret");
  Put(root / "inside.txt", "inside");
  std::filesystem::create_directory_symlink("../..", root / "up");
  std::filesystem::create_directory_symlink("../../../../../../../../..", root / "farup");
  std::filesystem::create_directory_symlink(std::filesystem::absolute(outside), root / "abs");
  std::filesystem::create_directory_symlink("chain2", root / "chain1");
  std::filesystem::create_directory_symlink("../outside", root / "chain2");
  std::filesystem::create_symlink("../outside/created.txt", root / "trap");
  std::filesystem::create_directory_symlink("/", root / "rootlink");
}

std::map<std::string, std::string> SnapshotOutsideRoot(const std::filesystem::path& deviceFolder) {
  std::map<std::string, std::string> snapshot;
  for (auto it = std::filesystem::recursive_directory_iterator(deviceFolder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::filesystem::path relative = it->path().lexically_relative(deviceFolder);
    if (relative == "root") {
      it.disable_recursion_pending();
      continue;
    }
    std::string content = it->is_directory() ? "<folder>" : "";
    if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    snapshot.emplace(relative.string(), std::move(content));
  }
  return snapshot;
}

}  // namespace simtest
