/*
 * Loads a CoreFoundation library from the fixture folder by its full path, looks up exports in it,
 * and checks the paths that must be refused and the file names built for each platform.
 */
#include <gtest/gtest.h>

#include "platform/DynamicLibrary.h"
#include "platform/TextCodec.h"

namespace {

std::u16string FixtureLibrary() {
  return platform::Utf8ToUtf16(AFCDESK_FIXTURE_ROOT "/complete/Apple/Apple Application Support/") +
         platform::LibraryFileName(u"CoreFoundation");
}

}  // namespace

TEST(DynamicLibrary, LoadsByExactPathAndResolvesExports) {
  const platform::ModuleHandle module = platform::LoadLibraryAt(FixtureLibrary());
  // The lookups below need a loaded module, so a failed load ends the test here.
  ASSERT_NE(module, 0u);
  EXPECT_NE(platform::FindEntry(module, "CFStringCreateWithCString"), nullptr);
  // A name the library doesn't export gives null, not an error.
  EXPECT_EQ(platform::FindEntry(module, "AMDeviceConnect"), nullptr);
  platform::FreeLibraryModule(module);
}

TEST(DynamicLibrary, RefusesMissingFilesAndBareNames) {
  EXPECT_EQ(
      platform::LoadLibraryAt(u"/nonexistent/" + platform::LibraryFileName(u"CoreFoundation")), 0u);
  EXPECT_EQ(platform::LoadLibraryAt(u""), 0u);
  // A bare name would make the loader search the system's folders.
#ifdef _WIN32
  EXPECT_EQ(platform::LoadLibraryAt(u"kernel32.dll"), 0u);
#else
  EXPECT_EQ(platform::LoadLibraryAt(u"libc.so.6"), 0u);
#endif
  // Handle 0 is what a failed load returns, so a lookup on it must give null too.
  EXPECT_EQ(platform::FindEntry(0, "anything"), nullptr);
}

TEST(DynamicLibrary, FileNameCarriesThePlatformSuffixWithoutPrefix) {
#ifdef _WIN32
  EXPECT_EQ(platform::LibraryFileName(u"CoreFoundation"), u"CoreFoundation.dll");
#else
  EXPECT_EQ(platform::LibraryFileName(u"CoreFoundation"), u"CoreFoundation.so");
#endif
}
