/*
 * Serves AFC operations on a local folder by turning each device path into plain names and handing
 * them to HostTree. An operation starts with BeginCall, which applies the configured delay and
 * looks up a fault rule, and host errors come back through StatusOf as AFC statuses. OpenFile puts
 * a HostFile in a table under a new reference, and later calls find it through FindFile until
 * CloseFile erases it. filesMutex_ guards the table alone, while each open file has its own mutex
 * for its position and byte count. The two kinds of lock are never held together, so slow work on
 * one file does not hold up the others.
 */
#include "backends/simulator/FolderFileSystem.h"

#include <algorithm>
#include <array>
#include <optional>
#include <thread>

#include "backends/simulator/FaultKnobs.h"
#include "backends/simulator/HostTree.h"

namespace folderfs {

using namespace afc_status;

// Shared by the table and by calls in progress, so the host file closes only when the last of them
// lets go. Hold `mutex` across the host call and the counter update, or two threads could both
// pass the same byte limit.
struct FolderFileSystem::OpenedFile {
  std::mutex mutex;
  std::unique_ptr<HostFile> file;
  // Reads and writes add to the same count, and seeking does not reset it. After 60 bytes read, a
  // write rule with afterBytes 100 lets 40 more through.
  std::uint64_t bytesMoved = 0;
};

namespace {

// Splits a device path into the names below the root. Null when the path
// climbs above the root, or holds a backslash, which some hosts take for a
// separator.
std::optional<std::vector<std::string>> SplitDevicePath(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> names;
  // "/a//./b/../c" gives {"a", "c"}. Both "" and "/" give an empty list, which stands for the root
  // itself.
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // ".." is settled on the text alone, before the host sees any link: "link/../x" is "x" in
      // the root wherever the link leads. "a/../../b" fails here at its second "..".
      if (names.empty()) return std::nullopt;
      names.pop_back();
      continue;
    }
    names.emplace_back(name);
  }
  return names;
}

// Several host errors share one status, and an error without an entry becomes kUnknownError.
AfcStatus StatusOf(std::error_code error) {
  struct Mapping {
    std::errc error;
    AfcStatus status;
  };
  // Some systems give not_supported and operation_not_supported the same number. A table takes
  // such duplicates, where a switch would not compile.
  static constexpr std::array kMappings{
      Mapping{std::errc::no_such_file_or_directory, kObjectNotFound},
      Mapping{std::errc::not_a_directory, kObjectNotFound},
      Mapping{std::errc::too_many_symbolic_link_levels, kObjectNotFound},
      Mapping{std::errc::is_a_directory, kObjectIsDir},
      Mapping{std::errc::permission_denied, kPermDenied},
      Mapping{std::errc::operation_not_permitted, kPermDenied},
      Mapping{std::errc::read_only_file_system, kPermDenied},
      Mapping{std::errc::cross_device_link, kPermDenied},
      Mapping{std::errc::file_exists, kObjectExists},
      Mapping{std::errc::directory_not_empty, kDirNotEmpty},
      Mapping{std::errc::device_or_resource_busy, kObjectBusy},
      Mapping{std::errc::text_file_busy, kObjectBusy},
      Mapping{std::errc::no_space_on_device, kNoSpaceLeft},
      Mapping{std::errc::invalid_argument, kInvalidArg},
      Mapping{std::errc::filename_too_long, kInvalidArg},
      Mapping{std::errc::file_too_large, kInvalidArg},
      Mapping{std::errc::value_too_large, kInvalidArg},
      Mapping{std::errc::not_supported, kOpNotSupported},
      Mapping{std::errc::operation_not_supported, kOpNotSupported},
      Mapping{std::errc::not_enough_memory, kNoMem},
      Mapping{std::errc::io_error, kIoError},
  };
  // Success has no entry in the table, so without this test it would end as kUnknownError.
  if (!error) return kSuccess;
  for (const Mapping& mapping : kMappings) {
    // Comparing with std::errc matches by meaning, so system-specific codes that map to the same
    // condition are found too.
    if (error == mapping.error) return mapping.status;
  }
  return kUnknownError;
}

std::string_view TypeName(EntryKind kind) {
  switch (kind) {
    case EntryKind::kDirectory:
      return "S_IFDIR";
    case EntryKind::kRegular:
      return "S_IFREG";
    case EntryKind::kLink:
      return "S_IFLNK";
    case EntryKind::kCharDevice:
      return "S_IFCHR";
    case EntryKind::kBlockDevice:
      return "S_IFBLK";
    case EntryKind::kFifo:
      return "S_IFIFO";
    case EntryKind::kSocket:
      return "S_IFSOCK";
    // Leaves the switch for the fallback name below. With no default label, a compiler can warn
    // when a new EntryKind is not handled.
    case EntryKind::kOther:
      break;
  }
  return "S_IFMT";
}

// What the knobs say about one call, once its delay has passed. The rule
// points into `settings`, which the caller keeps for as long as it uses it.
struct CallFaults {
  std::shared_ptr<const FaultSettings> settings;
  const FaultRule* rule = nullptr;
};

CallFaults BeginCall(FaultKnobs* knobs, std::string_view entry) {
  // Without knobs there is no delay and both members stay null, so callers need to test only
  // `rule`.
  if (knobs == nullptr) return {};
  // Delay and rule come from this one snapshot, and returning it along with the rule keeps the
  // rule's memory alive.
  CallFaults faults{knobs->Current(), nullptr};
  // Callers take their locks only after this returns, so a delayed call does not block others on a
  // mutex.
  if (faults.settings->callDelay.count() > 0)
    std::this_thread::sleep_for(faults.settings->callDelay);
  faults.rule = faults.settings->Find(entry);
  return faults;
}

// How many of `wanted` bytes may move before a byte-counting rule fires; the
// rule's status once none may.
std::optional<AfcStatus> LimitBytes(const FaultRule* rule, std::uint64_t moved,
                                    std::size_t& wanted) {
  if (rule == nullptr) return std::nullopt;
  // A rule without a byte count fires at once. With one, this test also keeps the subtraction
  // below from wrapping.
  if (!rule->afterBytes || moved >= *rule->afterBytes) return rule->status;
  // With afterBytes 100, 60 moved and 64 wanted, `wanted` drops to 40. The minimum is taken in 64
  // bits and never exceeds the old `wanted`, so the cast loses nothing.
  wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, *rule->afterBytes - moved));
  return std::nullopt;
}

}  // namespace

std::unique_ptr<FolderFileSystem> FolderFileSystem::Open(const std::filesystem::path& root,
                                                         std::string model,
                                                         std::shared_ptr<FaultKnobs> faults) {
  std::unique_ptr<HostTree> tree = HostTree::Open(root);
  // Passing the failure on here means a file system made by Open has a tree, which the operations
  // use without a check.
  if (!tree) return nullptr;
  return std::make_unique<FolderFileSystem>(Opened{}, std::move(tree), std::move(model),
                                            std::move(faults));
}

FolderFileSystem::FolderFileSystem(Opened, std::unique_ptr<HostTree> tree, std::string model,
                                   std::shared_ptr<FaultKnobs> faults)
    : tree_(std::move(tree)), model_(std::move(model)), faults_(std::move(faults)) {}

// Defined here because the header only forward-declares HostTree and OpenedFile, and destroying
// the members needs the full types.
FolderFileSystem::~FolderFileSystem() = default;

AfcStatus FolderFileSystem::ReadDirectory(std::string_view path,
                                          std::vector<std::string>& names) const {
  const CallFaults faults = BeginCall(faults_.get(), "AFCDirectoryOpen");
  if (faults.rule) return faults.rule->status;
  const auto rooted = SplitDevicePath(path);
  if (!rooted) return kPermDenied;
  // ListFolder leaves out these two names and appends to what the list holds, so they have to go
  // in first.
  std::vector<std::string> entries{".", ".."};
  if (const auto error = tree_->ListFolder(*rooted, entries)) return StatusOf(error);
  // Handed over only on success: a listing that fails halfway leaves the caller's `names` as they
  // were.
  names = std::move(entries);
  return kSuccess;
}

AfcStatus FolderFileSystem::GetFileInfo(std::string_view path, KeyValueList& info) const {
  const CallFaults faults = BeginCall(faults_.get(), "AFCFileInfoOpen");
  if (faults.rule) return faults.rule->status;
  const auto rooted = SplitDevicePath(path);
  if (!rooted) return kPermDenied;
  EntryInfo entry;
  if (const auto error = tree_->Describe(*rooted, entry)) return StatusOf(error);
  // Replaces whatever the caller's list held. Numbers travel as decimal text.
  info = {{"st_size", std::to_string(entry.size)},
          {"st_blocks", std::to_string(entry.blocks)},
          {"st_nlink", std::to_string(entry.links)},
          {"st_ifmt", std::string(TypeName(entry.kind))},
          {"st_mtime", std::to_string(entry.modifiedNs)},
          {"st_birthtime", std::to_string(entry.bornNs)}};
  if (entry.kind == EntryKind::kLink) info.emplace_back("LinkTarget", entry.linkTarget);
  return kSuccess;
}

AfcStatus FolderFileSystem::GetDeviceInfo(KeyValueList& info) const {
  const CallFaults faults = BeginCall(faults_.get(), "AFCDeviceInfoOpen");
  if (faults.rule) return faults.rule->status;
  SpaceInfo space;
  if (const auto error = tree_->Space(space)) return StatusOf(error);
  info = {{"Model", model_},
          {"FSTotalBytes", std::to_string(space.totalBytes)},
          {"FSFreeBytes", std::to_string(space.freeBytes)},
          {"FSBlockSize", std::to_string(space.blockSize)}};
  return kSuccess;
}

AfcStatus FolderFileSystem::MakeDirectory(std::string_view path) {
  const CallFaults faults = BeginCall(faults_.get(), "AFCDirectoryCreate");
  if (faults.rule) return faults.rule->status;
  const auto rooted = SplitDevicePath(path);
  if (!rooted) return kPermDenied;
  // A view of the strings in `rooted`, which must stay alive as long as `names` is used.
  const RootedNames names = *rooted;
  // One look first: a path that exists, or that the tree refuses whole, is
  // answered without making anything.
  EntryInfo entry;
  // A final link is not followed, so a link at this path ends as kObjectExists even when it leads
  // to a folder.
  std::error_code error = tree_->Describe(names, entry);
  // Other errors make nothing. For "a/b" where "a" is a file, the host says not_a_directory, which
  // becomes kObjectNotFound.
  if (error == std::errc::no_such_file_or_directory) {
    error = tree_->MakeFolders(names);
    // Looks again because the first look failed and left no usable kind in `entry` for the check
    // at the end.
    if (!error) error = tree_->Describe(names, entry);
  }
  if (error) return StatusOf(error);
  // The last name may have been there already: fine if it is a folder.
  return entry.kind == EntryKind::kDirectory ? kSuccess : kObjectExists;
}

AfcStatus FolderFileSystem::RemovePath(std::string_view path) {
  const CallFaults faults = BeginCall(faults_.get(), "AFCRemovePath");
  if (faults.rule) return faults.rule->status;
  const auto rooted = SplitDevicePath(path);
  // An empty list is the root, reached by "/", "." or "a/..", and the root may not be removed.
  if (!rooted || rooted->empty()) return kPermDenied;
  return StatusOf(tree_->Remove(*rooted));
}

AfcStatus FolderFileSystem::RenamePath(std::string_view from, std::string_view to) {
  const CallFaults faults = BeginCall(faults_.get(), "AFCRenamePath");
  if (faults.rule) return faults.rule->status;
  const auto rootedFrom = SplitDevicePath(from);
  const auto rootedTo = SplitDevicePath(to);
  // Both paths are judged before the tree is touched, and the root can be neither moved nor
  // replaced.
  if (!rootedFrom || !rootedTo || rootedFrom->empty() || rootedTo->empty()) return kPermDenied;
  return StatusOf(tree_->Rename(*rootedFrom, *rootedTo));
}

AfcStatus FolderFileSystem::TruncatePath(std::string_view path, std::uint64_t size) {
  // Shares its rule with SetFileSize, so one knob fails both ways of resizing.
  const CallFaults faults = BeginCall(faults_.get(), "AFCFileRefSetFileSize");
  if (faults.rule) return faults.rule->status;
  const auto rooted = SplitDevicePath(path);
  if (!rooted) return kPermDenied;
  // Never enters the table, so it has no reference and closes on return.
  std::unique_ptr<HostFile> file;
  if (const auto error =
          tree_->OpenFile(*rooted, AfcOpenMode::kReadWrite, file, HostTree::Creation::kNever)) {
    return StatusOf(error);
  }
  return StatusOf(file->Truncate(size));
}

AfcStatus FolderFileSystem::SetModificationTime(std::string_view path, std::uint64_t modifiedNs) {
  // No entry of its own among the knobs: only their delay applies.
  (void)BeginCall(faults_.get(), {});
  const auto rooted = SplitDevicePath(path);
  if (!rooted) return kPermDenied;
  // A larger value would turn negative in the cast below and set a time before 1970.
  if (modifiedNs > static_cast<std::uint64_t>(INT64_MAX)) return kInvalidArg;
  return StatusOf(tree_->SetModified(*rooted, static_cast<std::int64_t>(modifiedNs)));
}

AfcStatus FolderFileSystem::MakeLink(std::uint64_t kind, std::string_view target,
                                     std::string_view path) {
  (void)BeginCall(faults_.get(), {});
  if (kind == static_cast<std::uint64_t>(AfcLinkKind::kHard)) return kPermDenied;
  if (kind != static_cast<std::uint64_t>(AfcLinkKind::kSymbolic) || target.empty()) {
    return kInvalidArg;
  }
  const auto rooted = SplitDevicePath(path);
  if (!rooted || rooted->empty()) return kPermDenied;
  // Where the target leads, seen from the link's folder: never above the root.
  std::string seen(target);
  // For a link at "a/b/l", target "../../x" is seen as "a/b/../../x" and allowed, while
  // "../../../x" climbs above the root and is refused.
  if (!target.starts_with('/')) {
    seen.clear();
    // Stops before the last name, the link's own. `name + 1` is valid only because an empty list
    // was refused above.
    for (auto name = rooted->begin(); name + 1 != rooted->end(); ++name) seen.append(*name) += '/';
    seen.append(target);
  }
  // Only the verdict matters here. The link stores `target` as given, not the joined text.
  if (!SplitDevicePath(seen)) return kPermDenied;
  return StatusOf(tree_->MakeSymlink(*rooted, std::string(target)));
}

AfcStatus FolderFileSystem::OpenFile(std::string_view path, std::uint32_t mode, FileRef& ref) {
  const CallFaults faults = BeginCall(faults_.get(), "AFCFileRefOpen");
  if (faults.rule) return faults.rule->status;
  // Checked before the cast to AfcOpenMode, whose values run from 1 to 6 without a gap.
  if (mode < static_cast<std::uint32_t>(AfcOpenMode::kReadOnly) ||
      mode > static_cast<std::uint32_t>(AfcOpenMode::kReadAppend)) {
    return kInvalidArg;
  }
  const auto rooted = SplitDevicePath(path);
  if (!rooted) return kPermDenied;
  auto opened = std::make_shared<OpenedFile>();
  if (const auto error = tree_->OpenFile(*rooted, static_cast<AfcOpenMode>(mode), opened->file)) {
    return StatusOf(error);
  }
  // Taken only once the host file is open, so a slow open does not block calls on other files.
  std::lock_guard lock(filesMutex_);
  // References start at 1 and only count up, so one that was closed gets kInvalidArg instead of
  // reaching a newer file.
  ref = nextRef_++;
  files_.emplace(ref, std::move(opened));
  return kSuccess;
}

// Returns a shared owner, so a file that another thread closes meanwhile stays usable until the
// current call ends. Null for an unknown reference.
std::shared_ptr<FolderFileSystem::OpenedFile> FolderFileSystem::FindFile(FileRef ref) {
  std::lock_guard lock(filesMutex_);
  const auto found = files_.find(ref);
  return found == files_.end() ? nullptr : found->second;
}

AfcStatus FolderFileSystem::ReadFile(FileRef ref, std::span<std::byte> buffer,
                                     std::size_t& delivered) {
  // The rule is not applied at once as elsewhere: LimitBytes needs the file's count, so an unknown
  // reference is reported before any fault.
  const CallFaults faults = BeginCall(faults_.get(), "AFCFileRefRead");
  const auto opened = FindFile(ref);
  if (!opened) return kInvalidArg;
  std::lock_guard lock(opened->mutex);
  std::size_t wanted = buffer.size();
  // With afterBytes 10 and a 16-byte buffer, the first read succeeds with at most 10 bytes. Once
  // 10 have moved, the next one fails and leaves `delivered` untouched.
  if (const auto fault = LimitBytes(faults.rule, opened->bytesMoved, wanted)) return *fault;
  if (const auto error = opened->file->Read(buffer.first(wanted), delivered)) {
    return StatusOf(error);
  }
  // Counts what arrived, not what was asked for, so reads at the end of the file bring no rule
  // closer.
  opened->bytesMoved += delivered;
  return kSuccess;
}

AfcStatus FolderFileSystem::WriteFile(FileRef ref, std::span<const std::byte> data) {
  const CallFaults faults = BeginCall(faults_.get(), "AFCFileRefWrite");
  const auto opened = FindFile(ref);
  if (!opened) return kInvalidArg;
  std::lock_guard lock(opened->mutex);
  std::size_t allowed = data.size();
  if (const auto fault = LimitBytes(faults.rule, opened->bytesMoved, allowed)) return *fault;
  // The permitted part really reaches the file: with afterBytes 10 and 16 bytes of data, 10 are
  // written before the call reports the rule's status.
  if (const auto error = opened->file->Write(data.first(allowed))) return StatusOf(error);
  // Reached only after a full write of the allowed part. A host error leaves the count alone, even
  // if some bytes went out.
  opened->bytesMoved += allowed;
  // A rule that let only part of the data through fails the call after it.
  if (allowed < data.size()) return faults.rule->status;
  return kSuccess;
}

AfcStatus FolderFileSystem::SeekFile(FileRef ref, std::int64_t offset, std::uint32_t origin) {
  const CallFaults faults = BeginCall(faults_.get(), "AFCFileRefSeek");
  if (faults.rule) return faults.rule->status;
  // The origin is unsigned and kSet is 0, so the upper bound is the only one to check.
  if (origin > static_cast<std::uint32_t>(AfcSeekOrigin::kEnd)) return kInvalidArg;
  const auto opened = FindFile(ref);
  if (!opened) return kInvalidArg;
  std::lock_guard lock(opened->mutex);
  return StatusOf(opened->file->Seek(offset, static_cast<AfcSeekOrigin>(origin)));
}

AfcStatus FolderFileSystem::TellFile(FileRef ref, std::uint64_t& position) {
  const CallFaults faults = BeginCall(faults_.get(), "AFCFileRefTell");
  if (faults.rule) return faults.rule->status;
  const auto opened = FindFile(ref);
  if (!opened) return kInvalidArg;
  std::lock_guard lock(opened->mutex);
  return StatusOf(opened->file->Tell(position));
}

AfcStatus FolderFileSystem::SetFileSize(FileRef ref, std::uint64_t size) {
  const CallFaults faults = BeginCall(faults_.get(), "AFCFileRefSetFileSize");
  if (faults.rule) return faults.rule->status;
  const auto opened = FindFile(ref);
  if (!opened) return kInvalidArg;
  std::lock_guard lock(opened->mutex);
  // A file opened without write access gets operation_not_permitted from Truncate, which becomes
  // kPermDenied.
  return StatusOf(opened->file->Truncate(size));
}

AfcStatus FolderFileSystem::FlushFile(FileRef ref) {
  const CallFaults faults = BeginCall(faults_.get(), "AFCFlushData");
  if (faults.rule) return faults.rule->status;
  const auto opened = FindFile(ref);
  if (!opened) return kInvalidArg;
  std::lock_guard lock(opened->mutex);
  return StatusOf(opened->file->Flush());
}

AfcStatus FolderFileSystem::CloseFile(FileRef ref) {
  const CallFaults faults = BeginCall(faults_.get(), "AFCFileRefClose");
  // A fault here leaves the file in the table, so the reference still works and can be closed
  // later.
  if (faults.rule) return faults.rule->status;
  std::lock_guard lock(filesMutex_);
  // Erasing drops only the table's share, and a read or write still running finishes first. An
  // unknown or already closed reference erases nothing and gives kInvalidArg.
  return files_.erase(ref) == 1 ? kSuccess : kInvalidArg;
}

}  // namespace folderfs
