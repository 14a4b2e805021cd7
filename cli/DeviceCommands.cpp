// The commands about devices: the list, one device's identity, its apps, pairing.
#include <vector>

#include "cli/AttachedDevices.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "device/AMobileDevice.h"
#include "engine/devices/DeviceDetails.h"
#include "engine/devices/DeviceNames.h"
#include "engine/texts/Formatting.h"
#include "engine/texts/Messages.h"

namespace {

// Null covers two cases, a device that isn't connected and one whose state is jbsUnknown, so a
// reader can tell "not known" from false. The boolean is written only when both tests pass.
void WriteJailbreak(TJsonWriter& Json, const TAMoblieDevice& Device) {
  Json.Key("jailbroken");
  if (Device.Connected() && Device.JailBreakedStatus() != jbsUnknown)
    Json.Boolean(Device.JailBreakedStatus() == jbsTrue);
  else
    Json.Null();
}

// One device of the list, as the documented keys.
void WriteDeviceJson(TJsonWriter& Json, const TAMoblieDevice& Device) {
  const TDeviceDetailInfo& info = Device.DeviceDetailInfo();
  Json.BeginObject();
  Json.Key("udid").String(DeviceIdentity(Device));
  Json.Key("name").String(info.DeviceName);
  Json.Key("product_type").String(info.ProductType);
  Json.Key("product_version").String(info.ProductVersion);
  Json.Key("connected").Boolean(Device.Connected());
  WriteJailbreak(Json, Device);
  Json.EndObject();
}

// "UDID<TAB>name<TAB>product type<TAB>version<TAB>state".
std::string DeviceRow(const TAMoblieDevice& Device) {
  // The state starts as NotConnected and is replaced only for a connected device. There jbsTrue
  // alone gives Jailbroken, so jbsUnknown reads as NotJailbroken here, while the JSON form writes
  // null for it.
  const TDeviceDetailInfo& info = Device.DeviceDetailInfo();
  std::u16string state = std::u16string(texts::NotConnected);
  if (Device.Connected())
    state = Device.JailBreakedStatus() == jbsTrue ? texts::Jailbroken : texts::NotJailbroken;
  return DeviceIdentity(Device) + '\t' + info.DeviceName + '\t' + info.ProductType + '\t' +
         info.ProductVersion + '\t' + Utf8(state);
}

// devices --watch: each arrival and departure as it comes, until Ctrl+C.
int WatchDevices(TCommandContext& Context) {
  // Serves both the devices already there and the later changes, so the two come out in the same
  // form.
  const auto show = [&Context](TAMoblieDevice& Device, bool Arrived) {
    // Connect's result is dropped on purpose: a device that can't be connected is still shown,
    // with its state telling so. A departing device is not connected again.
    if (Arrived && !Device.Connected()) (void)Device.Connect();
    if (Context.Options.Json) {
      // A new writer for each event makes each line a JSON text of its own, with no array around
      // them. The flush lets a reader on a pipe see the event when it happens.
      TJsonWriter json(Context.Out);
      json.BeginObject();
      json.Key("event").String(Arrived ? "attached" : "detached");
      json.Key("device");
      WriteDeviceJson(json, Device);
      json.EndObject();
      Context.Out << '\n' << std::flush;
    } else {
      Context.Out << (Arrived ? "+\t" : "-\t") << DeviceRow(Device) << '\n' << std::flush;
    }
  };
  // Devices already present are shown as arrivals before the callback is set, so the starting list
  // comes out ahead of later changes.
  Context.Devices.AwaitArrivals();
  for (TAMoblieDevice* const device : Context.Devices.Present()) show(*device, true);
  Context.Devices.SetOnPresenceChange(show);
  // The body is empty because the callback does the printing. The hour is only the length of one
  // wait: the loop goes round again until Wait returns false.
  while (Context.Devices.Wait(std::chrono::hours(1))) {
  }
  // Taken out again so that no presence change prints once the command is over.
  Context.Devices.SetOnPresenceChange({});
  return ExitDone;
}

}  // namespace

int RunDevices(TCommandContext& Context) {
  if (Context.Options.Watch) return WatchDevices(Context);
  Context.Devices.AwaitArrivals();
  // Connecting comes before the listing because the state in both forms depends on Connected().
  Context.Devices.ConnectAll(false);
  const std::vector<TAMoblieDevice*>& devices = Context.Devices.Present();
  if (Context.Options.Json) {
    TJsonWriter json(Context.Out);
    json.BeginArray();
    for (const TAMoblieDevice* const device : devices) WriteDeviceJson(json, *device);
    json.EndArray();
    Context.Out << '\n';
  } else {
    for (const TAMoblieDevice* const device : devices) Context.Out << DeviceRow(*device) << '\n';
  }
  return ExitDone;
}

namespace {

// The first operand names the device; without operands Choose gets an empty text. The result may
// be null, and each caller must test it before use.
TAMoblieDevice* ChosenDevice(TCommandContext& Context) {
  const std::vector<std::string>& operands = Context.Options.Operands;
  Context.Devices.AwaitArrivals();
  return Context.Devices.Choose(operands.empty() ? std::string() : operands.front());
}

}  // namespace

int RunInfo(TCommandContext& Context) {
  TAMoblieDevice* const device = ChosenDevice(Context);
  if (device == nullptr) return ExitDeviceChoice;
  const TDeviceDetailInfo& info = device->DeviceDetailInfo();
  const std::u16string storageInfo = platform::AnsiToUtf16(device->GetDeviceInfo());
  // Empty when the device's text yields no storage figures: JSON then has "storage": null, and the
  // plain form leaves the line out.
  const std::optional<TStorage> storage = StorageOf(storageInfo);
  if (Context.Options.Json) {
    TJsonWriter json(Context.Out);
    json.BeginObject();
    // The table pairs a key and a label with a pointer to a member of the details. Both output
    // forms walk it, so a field added there appears in both, in the table's order.
    for (const TDetailField& field : DeviceDetailFields)
      json.Key(field.Key).String(info.*field.Field);
    WriteJailbreak(json, *device);
    json.Key("storage");
    if (storage) {
      json.BeginObject();
      json.Key("total_bytes").Number(static_cast<std::int64_t>(storage->Total));
      json.Key("free_bytes").Number(static_cast<std::int64_t>(storage->Free));
      json.EndObject();
    } else {
      json.Null();
    }
    json.EndObject();
    Context.Out << '\n';
    return ExitDone;
  }
  for (const TDetailField& field : DeviceDetailFields)
    WriteLine(Context.Out, std::u16string(field.Label) + Utf16(info.*field.Field));
  WriteLine(Context.Out,
            device->JailBreakedStatus() == jbsTrue ? texts::Jailbroken : texts::NotJailbroken);
  if (storage) WriteLine(Context.Out, StorageInWords(storageInfo));
  return ExitDone;
}

int RunApps(TCommandContext& Context) {
  TAMoblieDevice* const device = ChosenDevice(Context);
  if (device == nullptr) return ExitDeviceChoice;
  std::vector<TSharedApp> apps;
  // When browsing isn't possible at all, GetSharedApps is not called. Either case ends with the
  // same message and status.
  if (!TAMoblieDevice::CanBrowseApps() || !device->GetSharedApps(apps)) {
    WriteLine(Context.Err, texts::AppsRefused(DeviceLabel(*device), device->LastErrCode()));
    return ExitSomeFailed;
  }
  if (Context.Options.Json) {
    TJsonWriter json(Context.Out);
    json.BeginArray();
    for (const TSharedApp& app : apps) {
      json.BeginObject();
      json.Key("bundle_id").String(app.BundleId);
      json.Key("name").String(app.DisplayName);
      json.EndObject();
    }
    json.EndArray();
    Context.Out << '\n';
    return ExitDone;
  }
  // No apps is still a success. The note goes to the error stream, so standard output stays empty
  // for a script; the JSON form gives an empty array instead.
  if (apps.empty()) WriteLine(Context.Err, texts::NoSharedApps(DeviceLabel(*device)));
  for (const TSharedApp& app : apps) Context.Out << app.BundleId << '\t' << app.DisplayName << '\n';
  return ExitDone;
}

int RunPair(TCommandContext& Context) {
  TAMoblieDevice* const device = ChosenDevice(Context);
  // Without a chosen device the status depends on the list: ExitDeviceChoice when nothing is
  // attached, ExitSomeFailed when something is.
  if (device == nullptr)
    return Context.Devices.Present().empty() ? ExitDeviceChoice : ExitSomeFailed;
  // Nothing here pairs by itself: whatever pairing takes place happens while ChosenDevice picks
  // the device. TrustGiven is told only if the user was not asked to trust the device on the way.
  if (!Context.Devices.WasAskedToTrust(*device)) WriteLine(Context.Err, texts::TrustGiven(*device));
  return ExitDone;
}
