#include "backends/common/CoreFoundationLink.h"

#include "backends/common/InternedStrings.h"
#include "backends/common/ModulePath.h"

namespace backends {
namespace {

std::filesystem::path CoreFoundationBeside() {
#ifdef _WIN32
  constexpr const char* kFile = "CoreFoundation.dll";
#else
  constexpr const char* kFile = "CoreFoundation.so";
#endif
  // ".../Apple/Mobile Device Support/<this>" -> ".../Apple/Apple Application Support/<kFile>"
  return ThisLibraryFile().parent_path().parent_path() / "Apple Application Support" / kFile;
}

// Texts live as long as this library: the dictionaries that hold them are
// released before it goes.
InternedStrings& Texts() {
  static InternedStrings texts;
  return texts;
}

}  // namespace

struct CoreFoundationLink::Loaded {
  Loaded() {
    link.create_ = reinterpret_cast<FunType_CFDictionaryCreateMutable>(
        library.Find("CFDictionaryCreateMutable"));
    link.set_ =
        reinterpret_cast<FunType_CFDictionarySetValue>(library.Find("CFDictionarySetValue"));
    link.release_ = reinterpret_cast<FunType_CFRelease>(library.Find("CFRelease"));
  }
  bool Complete() const { return link.create_ && link.set_ && link.release_; }

  LoadedLibrary library{CoreFoundationBeside()};
  CoreFoundationLink link;
};

const CoreFoundationLink* CoreFoundationLink::Beside() {
  static const Loaded loaded;
  return loaded.Complete() ? &loaded.link : nullptr;
}

CFStringRef CoreFoundationLink::Text(std::string_view text) {
  return AsStringObject(Texts().Intern(text));
}

CoreFoundationLink::Owned CoreFoundationLink::NewDictionary() const {
  return Owned(create_(nullptr, 0, nullptr, nullptr), Releaser{this});
}

void CoreFoundationLink::Set(const Owned& dictionary, std::string_view key, CFTypeRef value) const {
  set_(Mutable(dictionary), Text(key), value);
}

CFMutableDictionaryRef CoreFoundationLink::Mutable(const Owned& dictionary) {
  return static_cast<CFMutableDictionaryRef>(const_cast<void*>(dictionary.get()));
}

}  // namespace backends
