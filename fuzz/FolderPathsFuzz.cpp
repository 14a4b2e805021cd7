// The simulator's folder file system: whatever path, operation and second
// path come in, nothing outside the device's root is listed, read, made,
// changed or removed. Built twice: with the kernel's confinement and with the
// hand-made walk.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <tuple>

#include "backends/simulator/FolderFileSystem.h"
#include "fuzz/FuzzInput.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSecret = "outside the root";

// What changes whenever an entry is written, truncated, touched, renamed,
// replaced, or gains or loses a name in it.
using Stamp = std::tuple<ino_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, off_t>;

Stamp StampOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return {};
  return {status.st_ino,         status.st_mtim.tv_sec,  status.st_mtim.tv_nsec,
          status.st_ctim.tv_sec, status.st_ctim.tv_nsec, status.st_size};
}

// The device folder: "root" is the device's "/", "outside" must stay as it is.
class Bed {
 public:
  Bed() : folder_(fs::temp_directory_path() / ("afcdesk-fuzz-" + std::to_string(::getpid()))) {
    fs::remove_all(folder_);
    fs::create_directories(Root());
    fs::create_directories(folder_ / "outside");
    std::ofstream(folder_ / "outside" / "secret.txt") << kSecret;
    MakeRoot();
    outside_ = StampsOutside();
    files = folderfs::FolderFileSystem::Open(Root(), "Fuzz", nullptr);
    if (!files) std::abort();
  }

  fs::path Root() const { return folder_ / "root"; }

  // Aborts when anything outside the root changed; then puts the root back.
  void Check() {
    if (StampsOutside() != outside_) std::abort();
    if (StampsInside() != inside_) {
      for (const auto& entry : fs::directory_iterator(Root())) fs::remove_all(entry.path());
      MakeRoot();
    }
  }

  std::unique_ptr<folderfs::FolderFileSystem> files;

 private:
  void MakeRoot() {
    fs::create_directory(Root() / "dir");
    std::ofstream(Root() / "file.txt") << "inside";
    std::ofstream(Root() / "dir" / "inner.txt") << "inside";
    fs::create_directory_symlink("..", Root() / "up");
    fs::create_directory_symlink("/", Root() / "top");
    fs::create_directory_symlink("../outside", Root() / "out");
    fs::create_symlink("../../outside/secret.txt", Root() / "dir" / "secret");
    fs::create_symlink("loop", Root() / "loop");
    inside_ = StampsInside();
  }

  // The bed's folder, the outside folder and its file: a change to any of
  // them, or to what they hold, moves a stamp.
  std::vector<Stamp> StampsOutside() const {
    return {StampOf(folder_), StampOf(folder_ / "outside"),
            StampOf(folder_ / "outside" / "secret.txt")};
  }

  // The root's two folders: an entry made, removed or renamed there moves one.
  std::vector<Stamp> StampsInside() const { return {StampOf(Root()), StampOf(Root() / "dir")}; }

  const fs::path folder_;
  std::vector<Stamp> outside_;
  std::vector<Stamp> inside_;
};

// Where a link made at `path` (a device path) with `target` leads, lexically,
// from the root: absolute targets start at the device's "/". Empty when the
// way climbs above the root.
std::optional<fs::path> LinkDestination(const std::string& path, const std::string& target) {
  const fs::path from = target.starts_with('/') ? fs::path("/") : fs::path(path).parent_path();
  fs::path at = "/";
  for (const fs::path& name : from / target) {
    if (name == "..") {
      if (at == "/") return std::nullopt;
      at = at.parent_path();
    } else if (name != "." && name != "/" && !name.empty()) {
      at /= name;
    }
  }
  return at;
}

Bed& TheBed() {
  static Bed bed;
  return bed;
}

void Run(folderfs::FolderFileSystem& files, std::uint8_t operation, const std::string& path,
         const std::string& second) {
  switch (operation % 9) {
    case 0: {
      std::vector<std::string> names;
      if (files.ReadDirectory(path, names) == 0)
        for (const std::string& name : names)
          if (name == "secret.txt" || name == "outside") std::abort();
      break;
    }
    case 1: {
      folderfs::KeyValueList info;
      files.GetFileInfo(path, info);
      break;
    }
    case 2:
    case 3: {
      folderfs::FileRef ref = 0;
      const std::uint32_t mode = operation % 9 == 2 ? 1 : 1 + (operation >> 4) % 6;
      if (files.OpenFile(path, mode, ref) != 0) break;
      std::string buffer(64, '\0');
      std::size_t delivered = 0;
      if (files.ReadFile(ref, std::as_writable_bytes(std::span(buffer)), delivered) == 0 &&
          buffer.substr(0, delivered) == kSecret)
        std::abort();
      files.WriteFile(ref, std::as_bytes(std::span(std::string_view("fuzz"))));
      files.CloseFile(ref);
      break;
    }
    case 4:
      files.MakeDirectory(path);
      break;
    case 5:
      if (operation & 0x80)
        files.RemovePath(path);
      else
        files.RenamePath(path, second);
      break;
    case 6:
      files.TruncatePath(path, operation >> 4);
      break;
    case 7:
      files.SetModificationTime(path, std::uint64_t{operation} << 56);
      break;
    case 8: {
      const auto kind =
          operation & 0x80 ? folderfs::AfcLinkKind::kHard : folderfs::AfcLinkKind::kSymbolic;
      if (files.MakeLink(static_cast<std::uint64_t>(kind), second, path) == 0 &&
          (kind == folderfs::AfcLinkKind::kHard || !LinkDestination(path, second)))
        std::abort();
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::vector<std::string> pieces = fuzz::SplitAt(fuzz::AsText(data + 1, size - 1), '\x01');
  Bed& bed = TheBed();
  Run(*bed.files, data[0], pieces[0], pieces.size() > 1 ? pieces[1] : std::string());
  bed.Check();
  return 0;
}
