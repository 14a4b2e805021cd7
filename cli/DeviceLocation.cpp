/*
 * Splits a command's operand into a device text and a normalized absolute path, takes such paths
 * apart and joins them, and finds the devices a text may mean. The functions share no state.
 * Parsing comes first, and the path helpers rely on its result having no trailing slash except in
 * "/" itself. Matching returns every candidate of the first rule that hits, so deciding what
 * several hits mean is left to the caller.
 */
#include "cli/DeviceLocation.h"

#include "device/AMobileDevice.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace {

// "/a/./b/../c" -> "/a/c"; ".." at "/" stays at "/": as the device layer reads paths.
std::string Normalized(std::string_view path) {
  return TAMoblieDevice::FillPath("/", std::string(path));
}

// Texts of different length are unequal. The characters go through unsigned char because
// std::tolower is undefined for negative values.
bool SameUdid(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::vector<std::size_t> Matching(const std::vector<TDeviceCandidate>& candidates,
                                  const std::function<bool(const TDeviceCandidate&)>& test) {
  // Holds indexes into the candidates, in their order, not copies.
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (test(candidates[i])) found.push_back(i);
  return found;
}

}  // namespace

std::optional<TDeviceLocation> ParseDeviceLocation(std::string_view Operand, bool BarePathAllowed) {
  if (Operand.starts_with('/')) {
    if (!BarePathAllowed) return std::nullopt;
    return TDeviceLocation{{}, Normalized(Operand)};
  }
  // The first ":" that ends the text or is followed by "/" ends the device's
  // part, so a name may hold a colon elsewhere.
  for (std::size_t colon = Operand.find(':'); colon != std::string_view::npos;
       colon = Operand.find(':', colon + 1)) {
    // With "My:Phone:/a" the first colon is followed by "P" and passed over; the second gives
    // device "My:Phone" and path "/a".
    const std::string_view path = Operand.substr(colon + 1);
    if (path.empty() || path.starts_with('/'))
      return TDeviceLocation{std::string(Operand.substr(0, colon)), Normalized(path)};
  }
  return std::nullopt;
}

std::string ParentPath(std::string_view Path) {
  const std::size_t slash = Path.rfind('/');
  // "/a/b" gives "/a"; for "/a" the slash is at 0, and cutting there would leave an empty text.
  return slash == 0 || slash == std::string_view::npos ? "/" : std::string(Path.substr(0, slash));
}

std::string LastName(std::string_view Path) {
  const std::size_t slash = Path.rfind('/');
  return std::string(slash == std::string_view::npos ? Path : Path.substr(slash + 1));
}

std::string ChildPath(std::string_view Folder, std::string_view Name) {
  std::string path(Folder);
  if (!path.ends_with('/')) path += '/';
  return path += Name;
}

std::vector<std::size_t> MatchDevices(const std::vector<TDeviceCandidate>& Candidates,
                                      std::string_view Wanted) {
  // An empty text is a prefix of each UDID and would otherwise match them all.
  if (Wanted.empty()) return {};
  for (const auto& test : std::initializer_list<std::function<bool(const TDeviceCandidate&)>>{
           [&](const TDeviceCandidate& c) { return SameUdid(c.Udid, Wanted); },
           [&](const TDeviceCandidate& c) { return c.Name == Wanted; },
           [&](const TDeviceCandidate& c) {
             // Strictly longer, since a UDID of equal length was already compared by the first
             // test.
             return c.Udid.size() > Wanted.size() &&
                    SameUdid(c.Udid.substr(0, Wanted.size()), Wanted);
           }})
    if (std::vector<std::size_t> found = Matching(Candidates, test); !found.empty()) return found;
  return {};
}
