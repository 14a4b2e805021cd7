// A fresh folder under the system's temporary folder, removed with everything
// in it; on POSIX and on Windows alike.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
      const std::filesystem::path folder =
          std::filesystem::temp_directory_path() / ("afcdesk-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(folder)) FPath = folder;
    }
    if (FPath.empty()) throw std::runtime_error("no fresh temporary folder");
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};
