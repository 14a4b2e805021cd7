// The commands on a device's files: listing, deleting, new folders, moving.
#include <algorithm>
#include <ctime>
#include <variant>
#include <vector>

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "cli/WorkPlace.h"
#include "device/AMobileDevice.h"
#include "engine/devices/DeviceNames.h"
#include "engine/texts/Messages.h"
#include "engine/transfer/Leftovers.h"
#include "engine/transfer/LocalNames.h"

namespace {

// The work place the operands name, or the exit status.
std::variant<TWorkPlace, int> PlaceOf(
    TCommandContext& Context, const std::optional<std::vector<TDeviceLocation>>& Locations) {
  // Missing locations become ExitUsage; otherwise Open's answer is passed on. Callers look for the
  // int first and return it, and only then take the work place.
  if (!Locations) return ExitUsage;
  return TWorkPlace::Open(Context, *Locations);
}

std::string_view TypeName(const TDeviceEntry& Entry) {
  // Links are tested first, so a link is called "link" whatever IsDirectory says of it.
  if (Entry.Type == dftLink) return "link";
  if (Entry.IsDirectory) return "folder";
  return Entry.Type == dftRegular ? "file" : "other";
}

// "2026-12-17 08:12", local time; blanks when the device didn't tell.
std::string LocalTime(std::int64_t ModifiedNs) {
  // Sixteen blanks are as wide as the formatted time, which keeps the names of a long listing in
  // one column.
  if (ModifiedNs == 0) return std::string(16, ' ');
  const std::time_t seconds = static_cast<std::time_t>(ModifiedNs / 1'000'000'000);
  std::tm local{};
#ifdef _WIN32
  // The two systems' functions take their arguments in opposite order.
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

void WriteEntries(TCommandContext& Context, const std::vector<TDeviceEntry>& Entries) {
  if (Context.Options.Json) {
    TJsonWriter json(Context.Out);
    json.BeginArray();
    for (const TDeviceEntry& entry : Entries) {
      json.BeginObject();
      json.Key("name").String(entry.Name);
      json.Key("type").String(TypeName(entry));
      json.Key("size").Number(entry.Size);
      json.Key("modified");
      // Whole seconds, the nanoseconds cut off: 1'500'000'000 gives 1. Zero means the device
      // didn't tell, and is written as null rather than as a time.
      if (entry.ModifiedNs != 0)
        json.Number(entry.ModifiedNs / 1'000'000'000);
      else
        json.Null();
      json.Key("link_target");
      if (entry.Type == dftLink)
        json.String(entry.LinkTarget);
      else
        json.Null();
      json.EndObject();
    }
    json.EndArray();
    Context.Out << '\n';
    return;
  }
  for (const TDeviceEntry& entry : Entries) {
    if (Context.Options.Long) {
      const char kind = entry.Type == dftLink ? 'l' : entry.IsDirectory ? 'd' : '-';
      // Room for any 64-bit value: at most 20 characters with the sign, and the closing zero. The
      // width of 12 is a minimum, so larger sizes widen the column and aren't cut.
      char size[24];
      std::snprintf(size, sizeof size, "%12lld", static_cast<long long>(entry.Size));
      Context.Out << kind << ' ' << size << ' ' << LocalTime(entry.ModifiedNs) << ' ';
    }
    Context.Out << entry.Name;
    if (Context.Options.Long && entry.Type == dftLink) Context.Out << " -> " << entry.LinkTarget;
    Context.Out << '\n';
  }
}

// A name that makes one entry of the folder it is put in, on the device.
bool IsDeviceEntryName(std::string_view Name) {
  // The POSIX rules hold whatever system this program runs on, because the name is made on the
  // device.
  return IsPlainFileName(Utf16(Name), TNameRules::Posix);
}

}  // namespace

int RunLs(TCommandContext& Context) {
  const std::vector<std::string>& operands = Context.Options.Operands;
  // Without an operand the top folder "/" is listed.
  const auto locations =
      DeviceLocations(Context, operands.empty() ? std::vector<std::string>{"/"} : operands, true);
  auto opened = PlaceOf(Context, locations);
  if (const int* status = std::get_if<int>(&opened)) return *status;
  // Refers into the variant, so `opened` must outlive every use of the place.
  const TWorkPlace& place = std::get<TWorkPlace>(opened);
  TAMoblieDevice& files = place.Files();
  const std::string path = place.PathOf(locations->front().Path);
  // A file is listed alone, from its folder's listing.
  const bool folder = files.IsDirectory(path);
  // Something that is neither a folder nor of a known type counts as not there.
  if (!folder && files.GetFileType(path) == dftUnknown) {
    WriteLine(Context.Err, texts::NoSuchEntry(Utf16(path)));
    return ExitSomeFailed;
  }
  const std::string listed = folder ? path : ParentPath(path);
  const std::string only = folder ? std::string() : LastName(path);
  std::vector<TDeviceEntry> entries;
  // Answering false asks the listing to stop, which is how Ctrl+C gets through. Upload leftovers
  // are hidden even when named directly. For "/a/b.txt" the folder "/a" is gone through and only
  // "b.txt" is kept.
  const bool whole = files.ForEachEntry(listed, [&](const TDeviceEntry& Entry) {
    if (!IsUploadLeftover(Entry) && (only.empty() || Entry.Name == only)) entries.push_back(Entry);
    return !Context.Interrupt.Interrupted();
  });
  // Entries got before a failure or an interrupt are sorted and written too; the status and the
  // line after them tell that the list is not whole.
  std::ranges::sort(entries, {}, &TDeviceEntry::Name);
  WriteEntries(Context, entries);
  if (whole) return ExitDone;
  // Asked before the failure texts, because a listing stopped by the user is no device error.
  // After that, Reachable tells a device error, shown with its code, from a device that has left.
  if (Context.Interrupt.Interrupted()) {
    WriteLine(Context.Err, texts::ListingStopped(Utf16(listed)));
    return ExitInterrupted;
  }
  WriteLine(Context.Err,
            place.Reachable()
                ? texts::ListingFailed(Utf16(listed), files.LastErrCode())
                : texts::ListingCutByDeparture(Utf16(listed), DeviceLabel(place.Device())));
  return ExitSomeFailed;
}

int RunRm(TCommandContext& Context) {
  const auto locations = DeviceLocations(Context, Context.Options.Operands, true);
  auto opened = PlaceOf(Context, locations);
  if (const int* status = std::get_if<int>(&opened)) return *status;
  const TWorkPlace& place = std::get<TWorkPlace>(opened);
  TAMoblieDevice& files = place.Files();
  std::size_t deleted = 0;
  std::size_t failed = 0;
  // Each operand stands alone: a failure is told and counted, and the next one is still tried.
  for (const TDeviceLocation& location : *locations) {
    const std::string path = place.PathOf(location.Path);
    const std::u16string shown = Utf16(path);
    const TDeviceFileType type = files.GetFileType(path);
    std::u16string problem;
    // The path as the user gave it is tested, not the one PathOf made of it, so the top of the
    // work place is refused whatever it stands for, even with -r. This must stay ahead of the
    // branches that delete.
    if (location.Path == "/")
      problem = texts::BadName(u"/");
    else if (type == dftUnknown)
      problem = texts::NoSuchEntry(shown);
    else if (type == dftDirectory && !Context.Options.Recursive)
      problem = texts::IsAFolder(shown);
    else if (type == dftDirectory)
      files.DeleteDirectory(path, true);
    else if (!files.DeleteFile(path))
      problem = std::u16string(texts::DeleteFailed) + u" " + shown + u"（错误 " +
                texts::Status(files.LastErrCode()) + u"）";
    // DeleteDirectory's result isn't used above; a folder counts as deleted when it no longer
    // exists.
    if (problem.empty() && type == dftDirectory && files.Exists(path))
      problem = texts::DeleteFolderFailed(shown);
    if (problem.empty()) {
      ++deleted;
    } else {
      ++failed;
      WriteLine(Context.Err, problem);
    }
  }
  // Goes to the error stream, also when all went well.
  WriteLine(Context.Err, texts::DeleteSummary(deleted, failed));
  return failed == 0 ? ExitDone : ExitSomeFailed;
}

int RunMkdir(TCommandContext& Context) {
  const auto locations = DeviceLocations(Context, Context.Options.Operands, true);
  auto opened = PlaceOf(Context, locations);
  if (const int* status = std::get_if<int>(&opened)) return *status;
  const TWorkPlace& place = std::get<TWorkPlace>(opened);
  TAMoblieDevice& files = place.Files();
  int result = ExitDone;
  for (const TDeviceLocation& location : *locations) {
    const std::string path = place.PathOf(location.Path);
    const std::u16string shown = Utf16(path);
    std::u16string problem;
    // An existing entry is an error unless -p was given and it is a folder. So "mkdir -p /a"
    // succeeds when the folder "/a" is there, but not when "/a" is a file.
    if (files.Exists(path)) {
      if (!Context.Options.Parents || !files.IsDirectory(path)) problem = texts::NameTaken(shown);
    } else if (!IsDeviceEntryName(LastName(location.Path))) {
      problem = texts::BadName(Utf16(LastName(location.Path)));
    } else if (!Context.Options.Parents &&
               !files.IsDirectory(place.PathOf(ParentPath(location.Path)))) {
      // Only reached without -p. With it the parent isn't tested, and CreateDirectory gets the
      // full path.
      problem = texts::NoSuchEntry(Utf16(place.PathOf(ParentPath(location.Path))));
    } else if (!files.CreateDirectory(path)) {
      problem = texts::CreateFolderFailed(shown, files.LastErrCode());
    }
    if (!problem.empty()) {
      WriteLine(Context.Err, problem);
      result = ExitSomeFailed;
    }
  }
  return result;
}

int RunMv(TCommandContext& Context) {
  const auto locations = DeviceLocations(Context, Context.Options.Operands, true);
  if (!locations) return ExitUsage;
  // The target may leave out its device: it is the source's.
  std::vector<TDeviceLocation> both = *locations;
  // Counts on exactly two operands, source first. "Phone:/a" and "/b" become two places on
  // "Phone"; a device named in the target is left as it is.
  if (both[1].Device.empty()) both[1].Device = both[0].Device;
  auto opened = TWorkPlace::Open(Context, both);
  if (const int* status = std::get_if<int>(&opened)) return *status;
  const TWorkPlace& place = std::get<TWorkPlace>(opened);
  TAMoblieDevice& files = place.Files();
  const std::string from = place.PathOf(both[0].Path);
  // May still change below: moving "/a/x.txt" to the folder "/b" makes this "/b/x.txt". The checks
  // that follow must therefore use the final value.
  std::string to = place.PathOf(both[1].Path);
  // Into a folder that is there, under its own name.
  if (both[1].Path == "/" || files.IsDirectory(to)) to = ChildPath(to, LastName(from));
  // The first check that fails decides the message, and Rename runs only when all have passed.
  // Moving a file onto its own path ends as NameTaken, since the target exists.
  std::u16string problem;
  if (both[0].Path == "/")
    problem = texts::BadName(u"/");
  else if (files.GetFileType(from) == dftUnknown)
    problem = texts::NoSuchEntry(Utf16(from));
  else if (!IsDeviceEntryName(LastName(to)))
    problem = texts::BadName(Utf16(LastName(to)));
  else if (files.Exists(to))
    // A rename over an existing entry would replace it: nothing is lost here.
    problem = texts::NameTaken(Utf16(to));
  else if (!files.Rename(from, to))
    problem = texts::RenameFailed(Utf16(from), files.LastErrCode());
  if (problem.empty()) return ExitDone;
  WriteLine(Context.Err, problem);
  return ExitSomeFailed;
}
