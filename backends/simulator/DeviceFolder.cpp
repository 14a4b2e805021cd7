#include "backends/simulator/DeviceFolder.h"

#include <algorithm>

#include <charconv>
#include <fstream>

namespace simulator {
namespace {

std::string_view Trim(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool FlagOf(const KeyValues& values, std::string_view key, bool fallback) {
  const auto found = values.find(key);
  if (found == values.end()) return fallback;
  return found->second == "1" || found->second == "true" || found->second == "yes";
}

// The app of apps/<bundleId>/ as its manifest describes it.
backends::InstalledApp AppOf(const std::filesystem::path& appFolder, const std::string& bundleId) {
  const KeyValues manifest = ReadKeyValueFile(appFolder / kAppManifestFile);
  backends::InstalledApp app;
  app.bundleId = bundleId;
  if (const auto found = manifest.find("CFBundleDisplayName"); found != manifest.end())
    app.displayName = found->second;
  if (const auto found = manifest.find("CFBundleName"); found != manifest.end())
    app.name = found->second;
  app.sharesFiles = FlagOf(manifest, "UIFileSharingEnabled", false);
  return app;
}

}  // namespace

KeyValues ReadKeyValueFile(const std::filesystem::path& file) {
  KeyValues values;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view text = Trim(line);
    const std::size_t equals = text.find('=');
    if (text.empty() || text.front() == '#' || equals == std::string_view::npos) continue;
    // A value is everything after the first '=', so it may hold '=' itself.
    values.insert_or_assign(std::string(Trim(text.substr(0, equals))),
                            std::string(text.substr(equals + 1)));
  }
  return values;
}

KeyValues ReadIdentity(const std::filesystem::path& folder) {
  return ReadKeyValueFile(folder / kIdentityFile);
}

DeviceFlags ReadFlags(const std::filesystem::path& folder) {
  const KeyValues values = ReadKeyValueFile(folder / kFlagsFile);
  DeviceFlags flags;
  flags.paired = FlagOf(values, "paired", flags.paired);
  flags.pairingValid = FlagOf(values, "pairing_valid", flags.pairingValid);
  flags.offersAfc2 = FlagOf(values, "afc2", flags.offersAfc2);
  flags.faultKnobs = FlagOf(values, "fault_knobs", flags.faultKnobs);
  if (const auto found = values.find("pair_answers"); found != values.end()) {
    flags.pairAnswers.clear();
    std::string_view rest = found->second;
    while (!rest.empty()) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      flags.pairAnswers.emplace_back(Trim(rest.substr(0, comma)));
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
  }
  if (const auto found = values.find("product_id"); found != values.end()) {
    const std::string_view text = Trim(found->second);
    std::from_chars(text.data(), text.data() + text.size(), flags.productId);
  }
  return flags;
}

bool IsValidBundleId(std::string_view bundleId) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  };
  return !bundleId.empty() && bundleId.front() != '.' &&
         bundleId.find("..") == std::string_view::npos &&
         std::all_of(bundleId.begin(), bundleId.end(), allowed);
}

std::vector<backends::InstalledApp> ReadApps(const std::filesystem::path& folder) {
  std::vector<backends::InstalledApp> apps;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder / kAppsFolder, error)) {
    const std::u8string name = entry.path().filename().u8string();
    const std::string bundleId(name.begin(), name.end());
    if (!IsValidBundleId(bundleId) || !entry.is_directory(error)) continue;
    apps.push_back(AppOf(entry.path(), bundleId));
  }
  std::sort(apps.begin(), apps.end(),
            [](const auto& a, const auto& b) { return a.bundleId < b.bundleId; });
  return apps;
}

std::filesystem::path AppContainer(const std::filesystem::path& folder, std::string_view bundleId) {
  if (!IsValidBundleId(bundleId)) return {};
  std::filesystem::path container =
      folder / kAppsFolder / std::string(bundleId) / kAppContainerFolder;
  std::error_code error;
  return std::filesystem::is_directory(container, error) ? container : std::filesystem::path();
}

bool AppSharesDocuments(const std::filesystem::path& folder, std::string_view bundleId) {
  if (!IsValidBundleId(bundleId)) return false;
  const std::string id(bundleId);
  return AppOf(folder / kAppsFolder / id, id).sharesFiles;
}

std::string UdidOf(const std::filesystem::path& folder, const KeyValues& identity) {
  const auto found = identity.find(kUdidKey);
  if (found != identity.end() && !found->second.empty()) return found->second;
  return folder.filename().string();
}

}  // namespace simulator
