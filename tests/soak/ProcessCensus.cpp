/*
 * Gathers a process's figures from its folder in /proc: resident size from status, descriptors
 * from fd, threads from task and mappings from maps. They are read one after another while the
 * process may be running, so they don't belong to a single instant. SameCounts leaves out resident
 * size and mappings, which may differ between equal states.
 */
#include "tests/soak/ProcessCensus.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace {

std::filesystem::path ProcFolder(pid_t Pid) { return "/proc/" + std::to_string(Pid); }

// Skips the six characters of the label; stol then passes over the blanks and stops before the
// unit, so "VmRSS:   20480 kB" gives 20480. A process that has exited but isn't reaped yet has no
// such line, and that throws.
long ResidentKiB(const std::filesystem::path& Folder) {
  std::ifstream status(Folder / "status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  throw std::runtime_error("no VmRSS in " + (Folder / "status").string());
}

// A folder that is gone throws filesystem_error, which is a std::runtime_error as well.
int CountEntries(const std::filesystem::path& Folder) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Folder)) ++count;
  return count;
}

void CountDescriptors(const std::filesystem::path& Folder, TCensus& Census) {
  const std::filesystem::path fds = Folder / "fd";
  // When the census is of this very process, the iterator's own descriptor links to this folder;
  // for another process nothing matches and nothing is left out.
  const std::filesystem::path fdsItself = std::filesystem::canonical(fds);
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    std::error_code gone;  // closed while we looked
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), gone);
    if (gone) continue;
    // The listing of our own descriptors holds one open itself.
    if (target == fdsItself) continue;
    ++Census.Descriptors;
    // The link of a socket reads "socket:[number]" instead of a path.
    if (target.native().starts_with("socket:")) ++Census.Sockets;
  }
}

void CountMappings(const std::filesystem::path& Folder, TCensus& Census) {
  std::ifstream maps(Folder / "maps");
  std::set<std::string> sharedObjects;
  for (std::string line; std::getline(maps, line);) {
    ++Census.Mappings;
    // The path is the last field of a line and the fields before it hold no slash. Anonymous
    // memory and entries such as [stack] have none.
    const std::size_t path = line.find('/');
    if (path == std::string::npos) continue;
    const std::string_view file = std::string_view(line).substr(path);
    // Accepts both "libx.so" and "libx.so.6". A library is mapped in several pieces, one line
    // each, and the set counts it once.
    if (file.ends_with(".so") || file.find(".so.") != std::string_view::npos)
      sharedObjects.emplace(file);
  }
  Census.SharedObjects = static_cast<int>(sharedObjects.size());
}

}  // namespace

TCensus TakeCensus(pid_t Pid) {
  const std::filesystem::path folder = ProcFolder(Pid);
  TCensus census;
  census.RssKiB = ResidentKiB(folder);
  CountDescriptors(folder, census);
  census.Threads = CountEntries(folder / "task");
  CountMappings(folder, census);
  return census;
}

bool SameCounts(const TCensus& A, const TCensus& B) {
  return A.Descriptors == B.Descriptors && A.Sockets == B.Sockets && A.Threads == B.Threads &&
         A.SharedObjects == B.SharedObjects;
}
