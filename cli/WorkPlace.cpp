#include "cli/WorkPlace.h"

#include "cli/AttachedDevices.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "device/AMobileDevice.h"
#include "engine/devices/DeviceNames.h"
#include "engine/texts/Messages.h"

namespace {

constexpr std::string_view kDocuments = "/Documents";

}  // namespace

std::optional<std::vector<TDeviceLocation>> DeviceLocations(
    TCommandContext& Context, const std::vector<std::string>& Operands, bool BarePathAllowed) {
  std::vector<TDeviceLocation> locations;
  for (const std::string& operand : Operands) {
    std::optional<TDeviceLocation> location = ParseDeviceLocation(operand, BarePathAllowed);
    if (!location) {
      WriteLine(Context.Err, texts::NotADevicePath(Utf16(operand)));
      return std::nullopt;
    }
    locations.push_back(std::move(*location));
  }
  return locations;
}

TWorkPlace::TWorkPlace(TAMoblieDevice& Device, std::unique_ptr<TAMoblieDevice> Documents)
    : FDevice(&Device), FDocuments(std::move(Documents)) {}

TWorkPlace::~TWorkPlace() = default;

std::variant<TWorkPlace, int> TWorkPlace::Open(TCommandContext& Context,
                                               const std::vector<TDeviceLocation>& Locations) {
  const std::string wanted = Locations.empty() ? std::string() : Locations.front().Device;
  for (const TDeviceLocation& location : Locations)
    if (location.Device != wanted) {
      WriteLine(Context.Err, texts::OneDeviceAtATime);
      return ExitUsage;
    }
  Context.Devices.AwaitArrivals();
  TAMoblieDevice* const device = Context.Devices.Choose(wanted);
  if (device == nullptr) return ExitDeviceChoice;
  return OpenOn(Context, *device);
}

std::variant<TWorkPlace, int> TWorkPlace::OpenOn(TCommandContext& Context, TAMoblieDevice& Device) {
  if (!Context.Options.App) return TWorkPlace(Device, nullptr);
  if (!TAMoblieDevice::CanBrowseApps()) {
    WriteLine(Context.Err, texts::AppsRefused(DeviceLabel(Device), Device.LastErrCode()));
    return ExitSomeFailed;
  }
  std::unique_ptr<TAMoblieDevice> documents = Device.OpenAppDocuments(*Context.Options.App);
  if (documents == nullptr) {
    WriteLine(Context.Err,
              texts::AppDocumentsRefused(Utf16(*Context.Options.App), Device.LastErrCode()));
    return ExitSomeFailed;
  }
  return TWorkPlace(Device, std::move(documents));
}

TAMoblieDevice& TWorkPlace::Files() const { return FDocuments ? *FDocuments : *FDevice; }

std::string TWorkPlace::PathOf(const std::string& Path) const {
  if (!FDocuments) return Path;
  return Path == "/" ? std::string(kDocuments) : std::string(kDocuments) + Path;
}

bool TWorkPlace::Reachable() const {
  return FDevice->Connected() && (!FDocuments || FDocuments->Connected());
}
