#include "tests/support/FakeDeviceLibrary.h"

#include <cstdio>
#include <cstring>

#include "device/AMoblieDeviceModuleDef.h"
#include "platform/TextCodec.h"

namespace {

FakeDeviceLibrary* gCurrent = nullptr;

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

template <typename T>
std::string ArgText(T value) {
  if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    return value ? Quoted(value) : "null";
  } else if constexpr (std::is_pointer_v<T>) {
    return FakeDeviceLibrary::Current().PointerText(reinterpret_cast<const void*>(value));
  } else {
    return std::to_string(value);
  }
}

template <typename Signature>
struct Trampoline;

template <typename R, typename... A>
struct Trampoline<R(A...)> {
  template <std::function<R(A...)> FakeDeviceLibrary::*Handler, const char* Name>
  static R Call(A... args) {
    FakeDeviceLibrary& fake = FakeDeviceLibrary::Current();
    fake.Record(Name, {ArgText(args)...});
    const auto& handler = fake.*Handler;
    if (handler) return handler(args...);
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

#define FAKE_ENTRY_NAME(library, name) constexpr char kName_##name[] = #name;
AMD_FOR_EACH_ANY_ENTRY(FAKE_ENTRY_NAME)
#undef FAKE_ENTRY_NAME

}  // namespace

std::string FakeCall::Text() const {
  std::string text = entry + "(";
  for (std::size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + args[i];
  return text + ")";
}

FakeDeviceLibrary::FakeDeviceLibrary() {
  gCurrent = this;
  CFStringCreateWithCString = [this](void*, const char* data, std::uint32_t) {
    return MakeValue(data ? data : "");
  };
  if (DeviceFuncs == nullptr) {
    FOwnTable = std::make_unique<TAMoblieDeviceFuncModule>();
    DeviceFuncs = FOwnTable.get();
  }
  Install(*DeviceFuncs);
}

FakeDeviceLibrary::~FakeDeviceLibrary() {
  if (FOwnTable && DeviceFuncs == FOwnTable.get()) DeviceFuncs = nullptr;
  if (gCurrent == this) gCurrent = nullptr;
}

#define FAKE_INSTALL(library, name)                                                               \
  table.lpf_##name =                                                                              \
      &Trampoline<std::remove_pointer_t<FunType_##name>>::template Call<&FakeDeviceLibrary::name, \
                                                                        kName_##name>;

void FakeDeviceLibrary::Install(TAMoblieDeviceFuncModule& table) const {
  AMD_FOR_EACH_ENTRY(FAKE_INSTALL)
}

void FakeDeviceLibrary::InstallOptionalEntries(TAMoblieDeviceFuncModule& table) const {
  AMD_FOR_EACH_OPTIONAL_ENTRY(FAKE_INSTALL)
}

void FakeDeviceLibrary::UseStringAccessors() {
  constexpr CFTypeID kStringType = 7, kNumberType = 22;
  InstallOptionalEntries(*DeviceFuncs);
  const auto textOf = [this](CFTypeRef value) -> const std::string* {
    std::lock_guard lock(FMutex);
    for (const auto& [object, text] : FAccessorTexts)
      if (object == value) return &text;
    return nullptr;
  };
  CFGetTypeID = [textOf](CFTypeRef value) { return textOf(value) ? kStringType : kNumberType; };
  CFStringGetTypeID = [] { return kStringType; };
  CFStringGetLength = [textOf](CFStringRef value) -> CFIndex {
    const std::u16string units = platform::Utf8ToUtf16(*textOf(value));
    return static_cast<CFIndex>(units.size());
  };
  CFStringGetCString = [textOf](CFStringRef value, char* buffer, CFIndex size,
                                CFStringEncoding encoding) -> Boolean {
    const std::string& text = *textOf(value);
    if (encoding != kCFStringEncodingUTF8 || size <= static_cast<CFIndex>(text.size())) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
  };
}

CFStringRef FakeDeviceLibrary::MakeAccessorValue(const std::string& text) {
  const CFStringRef value = MakeRawValue(0, "");
  std::lock_guard lock(FMutex);
  FAccessorTexts.emplace_back(value, text);
  return value;
}

FakeDeviceLibrary& FakeDeviceLibrary::Current() { return *gCurrent; }

void FakeDeviceLibrary::Record(const char* entry, std::vector<std::string> args) {
  std::lock_guard lock(FMutex);
  FCalls.push_back({entry, std::move(args)});
}

std::vector<FakeCall> FakeDeviceLibrary::Calls() const {
  std::lock_guard lock(FMutex);
  return FCalls;
}

std::vector<std::string> FakeDeviceLibrary::CallNames() const {
  std::vector<std::string> names;
  for (const FakeCall& call : Calls()) names.push_back(call.entry);
  return names;
}

std::vector<std::string> FakeDeviceLibrary::CallTexts() const {
  std::vector<std::string> texts;
  for (const FakeCall& call : Calls()) texts.push_back(call.Text());
  return texts;
}

void FakeDeviceLibrary::ClearCalls() {
  std::lock_guard lock(FMutex);
  FCalls.clear();
}

void FakeDeviceLibrary::NamePointer(const void* pointer, std::string name) {
  std::lock_guard lock(FMutex);
  FPointerNames.emplace_back(pointer, std::move(name));
}

std::string FakeDeviceLibrary::PointerText(const void* pointer) const {
  if (pointer == nullptr) return "null";
  std::lock_guard lock(FMutex);
  for (const auto& [known, name] : FPointerNames)
    if (known == pointer) return name;
  for (const auto& value : FValues)
    if (value.data() == pointer) return Quoted(TextOf(reinterpret_cast<CFStringRef>(pointer)));
  return "ptr";
}

CFStringRef FakeDeviceLibrary::MakeValue(const std::string& text) {
  return MakeRawValue(static_cast<std::uint8_t>(text.size()), text);
}

CFStringRef FakeDeviceLibrary::MakeRawValue(std::uint8_t length, const std::string& bytes) {
  std::vector<unsigned char> object(CF_VALUE_TEXT_OFFSET + bytes.size() + 1, 0);
  object[CF_VALUE_LENGTH_OFFSET] = length;
  std::memcpy(object.data() + CF_VALUE_TEXT_OFFSET, bytes.data(), bytes.size());
  std::lock_guard lock(FMutex);
  FValues.push_back(std::move(object));
  return reinterpret_cast<CFStringRef>(FValues.back().data());
}

std::string FakeDeviceLibrary::TextOf(CFStringRef value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(value);
  return std::string(reinterpret_cast<const char*>(bytes + CF_VALUE_TEXT_OFFSET),
                     bytes[CF_VALUE_LENGTH_OFFSET]);
}

am_device MakeDeviceRecord(std::uint32_t deviceId, std::uint32_t productId) {
  am_device device{};
  device.device_id = deviceId;
  device.product_id = productId;
  return device;
}
