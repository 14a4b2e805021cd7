#include "tests/backends/simulator/SimulatorLibrary.h"

#include <gtest/gtest.h>

#include "backends/common/cf_value_layout.h"
#include "platform/TextCodec.h"

namespace simtest {
namespace {

class LoadedSimulator : public ::testing::Environment {
 public:
  void SetUp() override {
    // CommonProgramFiles + sub-path + file name, joined as the manager joins them.
    const std::u16string common = platform::Utf8ToUtf16(AFCDESK_SIMULATOR_DIR);
    mobileDevice_ = platform::LoadLibraryAt(common + std::u16string(MobileDeviceSupportSubPath) +
                                            platform::LibraryFileName(u"iTunesMobileDevice"));
    coreFoundation_ = platform::LoadLibraryAt(common + std::u16string(ApplicationSupportSubPath) +
                                              platform::LibraryFileName(u"CoreFoundation"));
    ASSERT_NE(mobileDevice_, 0u);
    ASSERT_NE(coreFoundation_, 0u);
#define SIMTEST_RESOLVE(library, name)                                          \
  entries_.name = reinterpret_cast<FunType_##name>(platform::FindEntry(         \
      #library == std::string("CF") ? coreFoundation_ : mobileDevice_, #name)); \
  ASSERT_NE(entries_.name, nullptr) << #name;
    AMD_FOR_EACH_ANY_ENTRY(SIMTEST_RESOLVE)
    SIMTEST_RESOLVE(CF, CFDictionaryCreateMutable)
    SIMTEST_RESOLVE(CF, CFDictionarySetValue)
#undef SIMTEST_RESOLVE
  }

  void TearDown() override {
    platform::FreeLibraryModule(mobileDevice_);
    platform::FreeLibraryModule(coreFoundation_);
  }

  const Entries& entries() const { return entries_; }

 private:
  platform::ModuleHandle mobileDevice_ = 0;
  platform::ModuleHandle coreFoundation_ = 0;
  Entries entries_;
};

LoadedSimulator* const loaded =
    static_cast<LoadedSimulator*>(::testing::AddGlobalTestEnvironment(new LoadedSimulator));

}  // namespace

const Entries& Simulator() { return loaded->entries(); }

std::string TextOf(CFStringRef object) {
  if (object == nullptr) return {};
  const auto* layout = reinterpret_cast<const cf_value_layout*>(object);
  return std::string(layout->text, layout->length);
}

}  // namespace simtest
