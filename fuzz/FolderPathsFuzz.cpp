// The simulator's folder file system: whatever path, operation and second
// path come in, nothing outside the device's root is listed, read, made,
// changed or removed. Built twice: with the kernel's confinement and with the
// hand-made walk.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "backends/simulator/FolderFileSystem.h"
#include "fuzz/FuzzInput.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSecret = "outside the root";

// The device folder: "root" is the device's "/", "outside" must stay as it is.
class Bed {
 public:
  Bed() : folder_(fs::temp_directory_path() / ("afcdesk-fuzz-" + std::to_string(::getpid()))) {
    fs::remove_all(folder_);
    fs::create_directories(Root());
    fs::create_directories(folder_ / "outside");
    std::ofstream(folder_ / "outside" / "secret.txt") << kSecret;
    MakeRoot();
    for (const fs::path& folder : {Root(), Root() / "dir"})
      for (const auto& entry : fs::directory_iterator(folder)) original_.insert(entry.path());
    files = folderfs::FolderFileSystem::Open(Root(), "Fuzz", nullptr);
    if (!files) std::abort();
  }

  fs::path Root() const { return folder_ / "root"; }

  // Aborts when anything outside the root changed; then puts the root back.
  void Check() {
    std::set<std::string> beside, outside;
    for (const auto& entry : fs::directory_iterator(folder_))
      beside.insert(entry.path().filename());
    for (const auto& entry : fs::directory_iterator(folder_ / "outside"))
      outside.insert(entry.path().filename());
    std::ifstream in(folder_ / "outside" / "secret.txt");
    const std::string secret{std::istreambuf_iterator<char>(in), {}};
    if (beside != std::set<std::string>{"outside", "root"} ||
        outside != std::set<std::string>{"secret.txt"} || secret != kSecret)
      std::abort();
    if (!Intact()) {
      for (const auto& entry : fs::directory_iterator(Root())) fs::remove_all(entry.path());
      MakeRoot();
    }
  }

  std::unique_ptr<folderfs::FolderFileSystem> files;

 private:
  void MakeRoot() const {
    fs::create_directory(Root() / "dir");
    std::ofstream(Root() / "file.txt") << "inside";
    std::ofstream(Root() / "dir" / "inner.txt") << "inside";
    fs::create_directory_symlink("..", Root() / "up");
    fs::create_directory_symlink("/", Root() / "top");
    fs::create_directory_symlink("../outside", Root() / "out");
    fs::create_symlink("../../outside/secret.txt", Root() / "dir" / "secret");
    fs::create_symlink("loop", Root() / "loop");
  }

  // Every entry of the bed there and nothing else in its two folders.
  bool Intact() const {
    std::set<fs::path> present;
    for (const fs::path& folder : {Root(), Root() / "dir"}) {
      std::error_code error;
      if (!fs::is_directory(fs::symlink_status(folder, error))) return false;
      for (const auto& entry : fs::directory_iterator(folder)) present.insert(entry.path());
    }
    return present == original_;
  }

  const fs::path folder_;
  std::set<fs::path> original_;
};

Bed& TheBed() {
  static Bed bed;
  return bed;
}

void Run(folderfs::FolderFileSystem& files, std::uint8_t operation, const std::string& path,
         const std::string& second) {
  switch (operation % 6) {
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
      const std::uint32_t mode = operation % 6 == 2 ? 1 : 1 + (operation >> 4) % 6;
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
