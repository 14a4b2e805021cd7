#include "backends/simulator/FaultKnobs.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

namespace folderfs {
namespace {

constexpr std::string_view kDelayKey = "delay_ms";
// A link's round trip is well below a millisecond: benchmarks model it in microseconds.
constexpr std::string_view kDelayMicrosecondsKey = "delay_us";

std::string_view Trim(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  text = Trim(text);
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "status" or "status@bytes".
std::optional<FaultRule> ParseRule(std::string_view text) {
  const std::size_t at = text.find('@');
  const auto status = ParseNumber<std::uint32_t>(text.substr(0, at));
  if (!status) return std::nullopt;
  FaultRule rule{*status, std::nullopt};
  if (at != std::string_view::npos) {
    rule.afterBytes = ParseNumber<std::uint64_t>(text.substr(at + 1));
    if (!rule.afterBytes) return std::nullopt;
  }
  return rule;
}

std::string ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

const FaultRule* FaultSettings::Find(std::string_view entry) const {
  const auto found = rules.find(entry);
  return found == rules.end() ? nullptr : &found->second;
}

FaultSettings ParseFaultSettings(std::string_view text) {
  FaultSettings settings;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::size_t equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = line.substr(equals + 1);
    if (key == kDelayKey) {
      if (const auto delay = ParseNumber<std::uint32_t>(value))
        settings.callDelay = std::chrono::milliseconds(*delay);
    } else if (key == kDelayMicrosecondsKey) {
      if (const auto delay = ParseNumber<std::uint32_t>(value))
        settings.callDelay = std::chrono::microseconds(*delay);
    } else if (const auto rule = ParseRule(value)) {
      settings.rules.insert_or_assign(std::string(key), *rule);
    }
  }
  return settings;
}

FaultKnobs::FaultKnobs(std::filesystem::path file)
    : file_(std::move(file)), settings_(std::make_shared<const FaultSettings>()) {}

FaultKnobs::FileStamp FaultKnobs::StampNow() const {
  std::error_code error;
  FileStamp stamp;
  stamp.written = std::filesystem::last_write_time(file_, error);
  if (error) return {};
  stamp.size = std::filesystem::file_size(file_, error);
  stamp.exists = !error;
  return stamp;
}

std::shared_ptr<const FaultSettings> FaultKnobs::Current() {
  const FileStamp stamp = StampNow();
  std::lock_guard lock(mutex_);
  if (stamp != stamp_) {
    stamp_ = stamp;
    settings_ = std::make_shared<const FaultSettings>(
        stamp.exists ? ParseFaultSettings(ReadWholeFile(file_)) : FaultSettings{});
  }
  return settings_;
}

}  // namespace folderfs
