// Where the library holding this code was loaded from, and loading another
// library beside it.
#pragma once

#include <filesystem>

namespace backends {

std::filesystem::path ThisLibraryFile();

// A library loaded by its path for the object's lifetime.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::filesystem::path& file);
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  // The exported entry `name`; null when missing or nothing loaded.
  void* Find(const char* name) const;

 private:
  void* module_ = nullptr;
};

}  // namespace backends
