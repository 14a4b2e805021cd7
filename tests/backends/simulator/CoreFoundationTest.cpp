// The CoreFoundation library's dictionaries and booleans, as the device
// library makes them and the application reads and releases them: released
// and foreign objects find nothing, strings stay.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/backends/simulator/SimulatorLibrary.h"
#include "tests/backends/simulator/SimulatorTestSupport.h"

namespace {

using simtest::Simulator;
using simtest::StringObject;

TEST(CoreFoundation, DictionariesHoldTheirValuesUntilTheLastReleaseAndThenFindNothing) {
  const auto& cf = Simulator();
  CFMutableDictionaryRef outer = cf.CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
  CFMutableDictionaryRef inner = cf.CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(outer, inner);
  EXPECT_EQ(cf.CFGetTypeID(outer), cf.CFDictionaryGetTypeID());
  EXPECT_NE(cf.CFDictionaryGetTypeID(), cf.CFStringGetTypeID());
  EXPECT_NE(cf.CFBooleanGetTypeID(), cf.CFDictionaryGetTypeID());

  cf.CFDictionarySetValue(inner, StringObject("UIFileSharingEnabled"), backends::kTrueObject);
  cf.CFDictionarySetValue(outer, StringObject("com.example.notes"), inner);
  cf.CFDictionarySetValue(outer, StringObject("name"), StringObject("first"));
  // An equal key replaces, whichever object carries it.
  cf.CFDictionarySetValue(outer, StringObject("name"), StringObject("备忘录"));
  cf.CFRelease(inner);  // the outer one keeps it

  EXPECT_EQ(cf.CFDictionaryGetCount(outer), 2);
  std::vector<const void*> keys(2), values(2);
  cf.CFDictionaryGetKeysAndValues(outer, keys.data(), values.data());
  EXPECT_EQ(simtest::TextOf(static_cast<CFStringRef>(keys[0])), "com.example.notes");
  EXPECT_EQ(values[0], inner);
  EXPECT_EQ(simtest::TextOf(
                static_cast<CFStringRef>(cf.CFDictionaryGetValue(outer, StringObject("name")))),
            "备忘录");
  const auto* flag = static_cast<CFBooleanRef>(
      cf.CFDictionaryGetValue(inner, StringObject("UIFileSharingEnabled")));
  EXPECT_EQ(cf.CFGetTypeID(flag), cf.CFBooleanGetTypeID());
  EXPECT_EQ(cf.CFBooleanGetValue(flag), 1);
  EXPECT_EQ(cf.CFBooleanGetValue(backends::kFalseObject), 0);
  EXPECT_EQ(cf.CFDictionaryGetValue(outer, StringObject("missing")), nullptr);

  cf.CFRelease(outer);
  for (const CFDictionaryRef gone :
       {static_cast<CFDictionaryRef>(outer), static_cast<CFDictionaryRef>(inner)}) {
    EXPECT_EQ(cf.CFGetTypeID(gone), 0u);
    EXPECT_EQ(cf.CFDictionaryGetCount(gone), 0);
    EXPECT_EQ(cf.CFDictionaryGetValue(gone, StringObject("name")), nullptr);
    cf.CFRelease(gone);  // once more: nothing happens
  }
}

TEST(CoreFoundation, ForeignObjectsAndStringsAreNeverTakenForDictionaries) {
  const auto& cf = Simulator();
  const CFStringRef text = StringObject("com.example.notes");
  const auto never = reinterpret_cast<CFDictionaryRef>(std::uintptr_t{0x7FFFFFF1});
  for (const CFDictionaryRef foreign :
       {never, reinterpret_cast<CFDictionaryRef>(text), static_cast<CFDictionaryRef>(nullptr)}) {
    EXPECT_EQ(cf.CFDictionaryGetCount(foreign), 0);
    EXPECT_EQ(cf.CFDictionaryGetValue(foreign, text), nullptr);
    const void* untouched = &cf;
    cf.CFDictionaryGetKeysAndValues(foreign, &untouched, nullptr);
    EXPECT_EQ(untouched, &cf);
    cf.CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(foreign), text, text);
  }
  EXPECT_EQ(cf.CFGetTypeID(never), 0u);
  cf.CFRelease(never);
  // Strings are interned: a release leaves them readable.
  cf.CFRelease(text);
  EXPECT_EQ(cf.CFGetTypeID(text), cf.CFStringGetTypeID());
  EXPECT_EQ(simtest::TextOf(text), "com.example.notes");
}

}  // namespace
