// Where a file command acts: a device's own file system, or with --app that
// app's Documents folder, opened through its own connection.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "cli/DeviceLocation.h"

class TAMoblieDevice;
struct TCommandContext;

// `Operands` as device places ("/path" too when `BarePathAllowed`); nothing,
// with the operand told, when one is not.
[[nodiscard]] std::optional<std::vector<TDeviceLocation>> DeviceLocations(
    TCommandContext& Context, const std::vector<std::string>& Operands, bool BarePathAllowed);

class TWorkPlace {
 public:
  // The device `Locations` name (all the same one), or the only one; with
  // `App`, its Documents. Holds the exit status instead when there is none.
  [[nodiscard]] static std::variant<TWorkPlace, int> Open(
      TCommandContext& Context, const std::vector<TDeviceLocation>& Locations);
  // `Device` itself, or with the context's --app that app's Documents.
  [[nodiscard]] static std::variant<TWorkPlace, int> OpenOn(TCommandContext& Context,
                                                            TAMoblieDevice& Device);

  TWorkPlace(TWorkPlace&&) noexcept = default;
  TWorkPlace& operator=(TWorkPlace&&) noexcept = default;
  ~TWorkPlace();

  // What file calls go to.
  [[nodiscard]] TAMoblieDevice& Files() const;
  // The device itself.
  [[nodiscard]] TAMoblieDevice& Device() const { return *FDevice; }
  // The path in `Files()` of a path the user gave ("/" is the Documents folder of an app).
  [[nodiscard]] std::string PathOf(const std::string& Path) const;
  // Whether the device may still be asked anything.
  [[nodiscard]] bool Reachable() const;

 private:
  TWorkPlace(TAMoblieDevice& Device, std::unique_ptr<TAMoblieDevice> Documents);

  TAMoblieDevice* FDevice;
  std::unique_ptr<TAMoblieDevice> FDocuments;
};
