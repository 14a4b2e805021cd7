// A device library for loading tests: it exports the entries of one library
// (CoreFoundation or iTunesMobileDevice), the optional ones included, by their real names and
// forwards every call to a table that the test hands over, so that a manager which loaded it can be
// driven by the fake.
#include "device/AMoblieDeviceFuncModule.h"

#if defined(_WIN32)
#define FIXTURE_EXPORT __declspec(dllexport)
#else
#define FIXTURE_EXPORT __attribute__((visibility("default")))
#endif

namespace {
const TAMoblieDeviceFuncModule* gForwardTo = nullptr;
}

extern "C" FIXTURE_EXPORT void FixtureForwardTo(const TAMoblieDeviceFuncModule* table) {
  gForwardTo = table;
}

#define FORWARD(ret, name, params, args) \
  extern "C" FIXTURE_EXPORT ret AMD_CDECL name params { return gForwardTo->lpf_##name args; }

#ifdef FIXTURE_CORE_FOUNDATION
FORWARD(CFStringRef, CFStringCreateWithCString, (void* a, const char* d, uint32_t e), (a, d, e))
FORWARD(void*, CFPropertyListCreateFromXMLData, (void* a, void* x, uint32_t o, void* e),
        (a, x, o, e))
FORWARD(void*, CFPropertyListCreateXMLData, (void* a, void* p), (a, p))
#ifndef FIXTURE_OMIT_OPTIONAL_ENTRIES
FORWARD(CFTypeID, CFGetTypeID, (CFTypeRef c), (c))
FORWARD(CFTypeID, CFStringGetTypeID, (void), ())
FORWARD(CFIndex, CFStringGetLength, (CFStringRef s), (s))
FORWARD(Boolean, CFStringGetCString, (CFStringRef s, char* b, CFIndex n, CFStringEncoding e),
        (s, b, n, e))
FORWARD(void, CFRelease, (CFTypeRef c), (c))
FORWARD(CFTypeID, CFDictionaryGetTypeID, (void), ())
FORWARD(CFIndex, CFDictionaryGetCount, (CFDictionaryRef d), (d))
FORWARD(void, CFDictionaryGetKeysAndValues, (CFDictionaryRef d, const void** k, const void** v),
        (d, k, v))
FORWARD(const void*, CFDictionaryGetValue, (CFDictionaryRef d, const void* k), (d, k))
FORWARD(CFTypeID, CFBooleanGetTypeID, (void), ())
FORWARD(Boolean, CFBooleanGetValue, (CFBooleanRef b), (b))
#endif
#else
FORWARD(afc_status, AMDeviceNotificationSubscribe,
        (am_device_notification_callback c, uint32_t a, uint32_t b, uint32_t d,
         p_am_device_notification* n),
        (c, a, b, d, n))
FORWARD(afc_status, AMDeviceNotificationUnsubscribe, (p_am_device_notification n), (n))
#ifndef FIXTURE_OMIT_OPTIONAL_ENTRIES
FORWARD(afc_status, AMDevicePair, (p_am_device d), (d))
FORWARD(afc_status, AMDeviceLookupApplications,
        (p_am_device d, CFDictionaryRef o, CFDictionaryRef* r), (d, o, r))
FORWARD(afc_status, AMDeviceStartHouseArrestService,
        (p_am_device d, CFStringRef i, CFDictionaryRef o, p_afc_connection* h, unsigned int* w),
        (d, i, o, h, w))
#endif
FORWARD(afc_status, AMDeviceConnect, (p_am_device d), (d))
FORWARD(afc_status, AMDeviceDisconnect, (p_am_device d), (d))
FORWARD(int32_t, AMDeviceIsPaired, (p_am_device d), (d))
FORWARD(afc_status, AMDeviceValidatePairing, (p_am_device d), (d))
FORWARD(afc_status, AMDeviceStartSession, (p_am_device d), (d))
FORWARD(afc_status, AMDeviceStopSession, (p_am_device d), (d))
FORWARD(afc_status, AMDeviceStartService,
        (p_am_device d, CFStringRef s, p_afc_connection* h, uint32_t* u), (d, s, h, u))
#ifndef FIXTURE_OMIT_COPY_VALUE
FORWARD(CFStringRef, AMDeviceCopyValue, (p_am_device d, uint32_t u, CFStringRef k), (d, u, k))
#endif
FORWARD(afc_status, AFCConnectionOpen, (p_afc_connection c, uint32_t t, p_afc_connection* p),
        (c, t, p))
FORWARD(afc_status, AFCConnectionClose, (p_afc_connection c), (c))
FORWARD(afc_status, AFCDirectoryOpen, (p_afc_connection c, const char* p, p_afc_directory* d),
        (c, p, d))
FORWARD(afc_status, AFCDirectoryRead, (p_afc_connection c, p_afc_directory d, char** e), (c, d, e))
FORWARD(afc_status, AFCDirectoryClose, (p_afc_connection c, p_afc_directory d), (c, d))
FORWARD(afc_status, AFCDirectoryCreate, (p_afc_connection c, const char* p), (c, p))
FORWARD(afc_status, AFCDeviceInfoOpen, (p_afc_connection c, p_afc_dictionary* d), (c, d))
FORWARD(afc_status, AFCFileInfoOpen, (p_afc_connection c, const char* p, p_afc_dictionary* d),
        (c, p, d))
FORWARD(afc_status, AFCKeyValueRead, (p_afc_dictionary d, char** k, char** v), (d, k, v))
FORWARD(afc_status, AFCKeyValueClose, (p_afc_dictionary d), (d))
FORWARD(afc_status, AFCRemovePath, (p_afc_connection c, const char* p), (c, p))
FORWARD(afc_status, AFCRenamePath, (p_afc_connection c, const char* o, const char* n), (c, o, n))
FORWARD(afc_status, AFCFileRefOpen,
        (p_afc_connection c, const char* p, uint32_t m, uint32_t u, afc_file_ref* h),
        (c, p, m, u, h))
FORWARD(afc_status, AFCFileRefClose, (p_afc_connection c, afc_file_ref h), (c, h))
FORWARD(afc_status, AFCFileRefRead, (p_afc_connection c, afc_file_ref h, void* b, uint32_t* l),
        (c, h, b, l))
FORWARD(afc_status, AFCFileRefWrite,
        (p_afc_connection c, afc_file_ref h, const void* b, uint32_t l), (c, h, b, l))
FORWARD(afc_status, AFCFlushData, (p_afc_connection c, afc_file_ref h), (c, h))
FORWARD(afc_status, AFCFileRefSeek, (p_afc_connection c, afc_file_ref h, int64_t p, uint32_t o),
        (c, h, p, o))
FORWARD(afc_status, AFCFileRefTell, (p_afc_connection c, afc_file_ref h, uint64_t* p), (c, h, p))
FORWARD(afc_status, AFCFileRefSetFileSize, (p_afc_connection c, afc_file_ref h, uint64_t s),
        (c, h, s))
#endif

#ifdef FIXTURE_IMPORTS_CORE_FOUNDATION
// Imports from a CoreFoundation DLL, as Apple's device library does: the
// loader refuses this library where that DLL is missing.
extern "C" __declspec(dllimport) CFStringRef AMD_CDECL
    CFStringCreateWithCString(void*, const char*, uint32_t);
extern "C" FIXTURE_EXPORT void* FixtureImportedEntry() {
  return reinterpret_cast<void*>(&CFStringCreateWithCString);
}
#endif
