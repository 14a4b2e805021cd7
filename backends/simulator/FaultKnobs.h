// Per-device fault knobs: a small text file, re-read whenever it changes, that
// makes named entries fail and slows every AFC call down. Tests and benchmarks
// use it to play broken or slow devices.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace folderfs {

// One "Entry=status[@bytes]" line: the entry answers `status`; with `afterBytes`
// (file reads and writes only) a file reference first moves that many bytes.
struct FaultRule {
  std::uint32_t status = 0;
  std::optional<std::uint64_t> afterBytes;
};

struct FaultSettings {
  std::chrono::microseconds callDelay{0};
  std::map<std::string, FaultRule, std::less<>> rules;

  const FaultRule* Find(std::string_view entry) const;
};

// Parses the knob file's text; unknown or malformed lines are ignored so that a
// half-written file never breaks a running device.
FaultSettings ParseFaultSettings(std::string_view text);

class FaultKnobs {
 public:
  explicit FaultKnobs(std::filesystem::path file);

  // The settings as the file holds them now; empty while there is no file.
  std::shared_ptr<const FaultSettings> Current();

 private:
  struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};
    bool operator==(const FileStamp&) const = default;
  };
  FileStamp StampNow() const;

  const std::filesystem::path file_;
  std::mutex mutex_;
  FileStamp stamp_;
  std::shared_ptr<const FaultSettings> settings_;
};

}  // namespace folderfs
