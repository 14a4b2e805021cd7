// A fake device library for the device layer's tests: 33 trampolines that
// record every call with its arguments and answer from per-test handlers.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "device/AMoblieDeviceFuncModule.h"

struct FakeCall {
  std::string entry;
  std::vector<std::string> args;
  // "AMDeviceStartService(dev1, \"com.apple.afc2\", out, null)"-like text.
  std::string Text() const;
};

class FakeDeviceLibrary {
 public:
  // Fills DeviceFuncs with the trampolines; creates a table (and removes it
  // again on destruction) when none exists.
  FakeDeviceLibrary();
  ~FakeDeviceLibrary();
  FakeDeviceLibrary(const FakeDeviceLibrary&) = delete;
  FakeDeviceLibrary& operator=(const FakeDeviceLibrary&) = delete;

  // Points each of the 33 entries of `table` at this fake's trampolines; the
  // optional ones stay empty, as in a library that lacks them.
  void Install(TAMoblieDeviceFuncModule& table) const;
  // Points the optional entries of `table` at the trampolines as well.
  void InstallOptionalEntries(TAMoblieDeviceFuncModule& table) const;

  // One handler per entry; an unset handler answers 0 / nullptr.
  // CFStringCreateWithCString answers with a string object by default.
#define FAKE_DECLARE_HANDLER(library, name) \
  std::function<std::remove_pointer_t<FunType_##name>> name;
  AMD_FOR_EACH_ANY_ENTRY(FAKE_DECLARE_HANDLER)
#undef FAKE_DECLARE_HANDLER

  // Installs the optional entries and answers CoreFoundation's string
  // accessors for values made by MakeAccessorValue; other objects are numbers.
  void UseStringAccessors();
  // A string value that only the accessors read: its in-place layout is empty.
  CFStringRef MakeAccessorValue(const std::string& text);

  std::vector<FakeCall> Calls() const;
  std::vector<std::string> CallNames() const;
  // Call texts, e.g. "AMDeviceConnect(dev)"; pointers named by NamePointer.
  std::vector<std::string> CallTexts() const;
  void ClearCalls();

  // Gives a pointer a readable name in recorded arguments.
  void NamePointer(const void* pointer, std::string name);

  // A value object in the library's layout, owned by the fake.
  CFStringRef MakeValue(const std::string& text);
  // A value object whose length byte is `length` (for odd layouts).
  CFStringRef MakeRawValue(std::uint8_t length, const std::string& bytes);
  // The text of a string object made by the default CFStringCreateWithCString.
  static std::string TextOf(CFStringRef value);

  // The fake whose trampolines are installed; tests use one at a time.
  static FakeDeviceLibrary& Current();

  void Record(const char* entry, std::vector<std::string> args);
  std::string PointerText(const void* pointer) const;

 private:
  mutable std::mutex FMutex;
  std::vector<FakeCall> FCalls;
  std::vector<std::pair<const void*, std::string>> FPointerNames;
  std::deque<std::vector<unsigned char>> FValues;
  std::unique_ptr<TAMoblieDeviceFuncModule> FOwnTable;
  std::deque<std::pair<CFStringRef, std::string>> FAccessorTexts;
};

// A device record with the given ids.
am_device MakeDeviceRecord(std::uint32_t deviceId, std::uint32_t productId);
