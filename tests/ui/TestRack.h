// A simulator device rack in a folder of the test's own: device folders with
// identity values, flags, fault knobs, a "plugged" marker and a root/ tree.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class TTestRack {
 public:
  explicit TTestRack(std::filesystem::path folder);

  const std::filesystem::path& Folder() const { return FFolder; }

  // A device named `name` with every identity value but SIMStatus, plugged.
  void AddDevice(std::string_view device, std::string_view name, bool jailbroken);
  void Plug(std::string_view device) const;
  void Unplug(std::string_view device) const;
  // The flags file's text ("paired=0\n"); what it leaves out takes its default.
  void SetFlags(std::string_view device, std::string_view flags) const;
  // The fault knob file's text ("AFCFileRefRead=4@65536", "delay_ms=20").
  void SetFaults(std::string_view device, std::string_view knobs) const;

  // An app of the device; `shares` says whether it shares its documents.
  // An empty `name` leaves the app without a display name.
  void AddApp(std::string_view device, std::string_view bundleId, std::string_view name,
              bool shares) const;
  void RemoveApp(std::string_view device, std::string_view bundleId) const;

  // The host folder that is the device's "/".
  std::filesystem::path Root(std::string_view device) const;
  // The host folder that is an app's "/Documents".
  std::filesystem::path AppDocuments(std::string_view device, std::string_view bundleId) const;
  // A file `relative` to the device's root with `content`; folders made on the way.
  void WriteFile(std::string_view device, std::string_view relative,
                 std::string_view content) const;

 private:
  std::filesystem::path DeviceFolder(std::string_view device) const;

  std::filesystem::path FFolder;
};

// The bytes of a local file; empty when it can't be read.
std::string ReadWholeFile(const std::filesystem::path& file);
void WriteWholeFile(const std::filesystem::path& file, std::string_view content);
