/* Records, entry types and constants of the mobile device library.
 *
 * The first half is valid C as well as C++: the device libraries in backends/
 * implement the 33 entries against exactly these declarations. The C++ half
 * (below the __cplusplus guard) holds what only the application needs. */
#ifndef AMOBLIEDEVICEMODULEDEF_H
#define AMOBLIEDEVICEMODULEDEF_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define AMD_CDECL __cdecl
#else
#define AMD_CDECL
#endif

#ifdef __cplusplus
#define AMD_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define AMD_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#pragma pack(push, 1)
/* The library's device record. Only device_id and product_id are read. */
typedef struct am_device {
  unsigned char unknown0[16];
  uint32_t device_id;
  uint32_t product_id;
  unsigned char unknown1[129];
} am_device;
#pragma pack(pop)
typedef am_device* p_am_device;

AMD_STATIC_ASSERT(sizeof(am_device) == 153, "am_device is 153 bytes");
AMD_STATIC_ASSERT(offsetof(am_device, device_id) == 16, "device_id at 16");
AMD_STATIC_ASSERT(offsetof(am_device, product_id) == 20, "product_id at 20");

/* Message kinds of am_device_notification_callback_info.msg. */
enum { ADNCI_MSG_CONNECTED = 1, ADNCI_MSG_DISCONNECTED = 2, ADNCI_MSG_UNKNOWN = 3 };

/* dev, then msg: 8 bytes where pointers are 32-bit, 16 on 64-bit targets. */
typedef struct am_device_notification_callback_info {
  p_am_device dev;
  uint32_t msg;
} am_device_notification_callback_info;
typedef am_device_notification_callback_info* p_am_device_notification_callback_info;

AMD_STATIC_ASSERT(offsetof(am_device_notification_callback_info, dev) == 0, "dev at 0");
AMD_STATIC_ASSERT(offsetof(am_device_notification_callback_info, msg) == sizeof(p_am_device),
                  "msg follows dev");

/* Opaque handles: the application never reads them. */
typedef struct am_device_notification am_device_notification;
typedef am_device_notification* p_am_device_notification;
typedef struct afc_connection afc_connection;
typedef afc_connection* p_afc_connection;
typedef struct afc_dictionary afc_dictionary;
typedef afc_dictionary* p_afc_dictionary;
typedef struct afc_directory afc_directory;
typedef afc_directory* p_afc_directory;
typedef struct cf_object cf_object;
/* String objects and the values of AMDeviceCopyValue: 8 header bytes, the
 * text length N at offset 8, N bytes of text from offset 9. The application
 * reads values in place at these offsets. */
typedef const cf_object* CFStringRef;
#define CF_VALUE_LENGTH_OFFSET 8
#define CF_VALUE_TEXT_OFFSET 9
typedef uint64_t afc_file_ref;
typedef uint32_t afc_status;

/* Statuses of AMDeviceNotificationSubscribe that are our own, not Apple's:
 * our libimobiledevice library answers them when usbmuxd, through which it
 * sees phones, cannot be used. Our device libraries keep 0xE8020000 to
 * 0xE802FFFF for conditions of their own. */
#define AMD_STATUS_USBMUXD_UNREACHABLE 0xE8020101u /* not running, not installed */
#define AMD_STATUS_USBMUXD_NO_RIGHTS 0xE8020102u   /* its socket refuses this user */
/* Answers of AMDevicePair while the device can't say yes yet, or said no. */
#define AMD_STATUS_PAIRING_PENDING 0xE8020201u /* "Trust this computer?" is showing */
#define AMD_STATUS_PAIRING_DENIED 0xE8020202u  /* the user chose "Don't Trust" */
#define AMD_STATUS_PASSCODE_LOCKED 0xE8020203u /* locked: no question until unlocked */
/* Answers of AMDeviceStartHouseArrestService and AMDeviceLookupApplications. */
#define AMD_STATUS_APP_NOT_FOUND 0xE8020301u      /* no such app, or it shares no documents */
#define AMD_STATUS_NO_CORE_FOUNDATION 0xE8020302u /* no CoreFoundation beside the library */

typedef void(AMD_CDECL* am_device_notification_callback)(
    p_am_device_notification_callback_info info);

/* AFC open modes and seek origins as the library understands them. */
enum {
  AFC_FOPEN_RDONLY = 1,
  AFC_FOPEN_RW = 2,
  AFC_FOPEN_WRONLY = 3,
  AFC_FOPEN_WR = 4,
  AFC_FOPEN_APPEND = 5,
  AFC_FOPEN_RDAPPEND = 6
};
enum { AFC_SEEK_SET = 0, AFC_SEEK_CUR = 1, AFC_SEEK_END = 2 };

/* The 33 entries, in table order. 1-3 come from CoreFoundation, 4-33 from
 * iTunesMobileDevice. Seek offsets, positions and sizes are 64-bit so that
 * files beyond 4 GiB and seeks back from the end can be expressed. */
typedef CFStringRef(AMD_CDECL* FunType_CFStringCreateWithCString)(void* allocator, const char* data,
                                                                  uint32_t encoding);
typedef void*(AMD_CDECL* FunType_CFPropertyListCreateFromXMLData)(void* allocator, void* xmlData,
                                                                  uint32_t optionFlags,
                                                                  void* errorString);
typedef void*(AMD_CDECL* FunType_CFPropertyListCreateXMLData)(void* allocator, void* propertyList);
typedef afc_status(AMD_CDECL* FunType_AMDeviceNotificationSubscribe)(
    am_device_notification_callback callback, uint32_t unused0, uint32_t unused1, uint32_t unused2,
    p_am_device_notification* notification);
typedef afc_status(AMD_CDECL* FunType_AMDeviceNotificationUnsubscribe)(
    p_am_device_notification notification);
typedef afc_status(AMD_CDECL* FunType_AMDeviceConnect)(p_am_device device);
typedef afc_status(AMD_CDECL* FunType_AMDeviceDisconnect)(p_am_device device);
typedef int32_t(AMD_CDECL* FunType_AMDeviceIsPaired)(p_am_device device);
typedef afc_status(AMD_CDECL* FunType_AMDeviceValidatePairing)(p_am_device device);
typedef afc_status(AMD_CDECL* FunType_AMDeviceStartSession)(p_am_device device);
typedef afc_status(AMD_CDECL* FunType_AMDeviceStopSession)(p_am_device device);
typedef afc_status(AMD_CDECL* FunType_AMDeviceStartService)(p_am_device device,
                                                            CFStringRef service_name,
                                                            p_afc_connection* handle,
                                                            uint32_t* unknown);
typedef CFStringRef(AMD_CDECL* FunType_AMDeviceCopyValue)(p_am_device device, uint32_t unknow,
                                                          CFStringRef cfstring);
typedef afc_status(AMD_CDECL* FunType_AFCConnectionOpen)(p_afc_connection conn, uint32_t io_timeout,
                                                         p_afc_connection* pconn);
typedef afc_status(AMD_CDECL* FunType_AFCConnectionClose)(p_afc_connection conn);
typedef afc_status(AMD_CDECL* FunType_AFCDirectoryOpen)(p_afc_connection conn, const char* path,
                                                        p_afc_directory* dir);
typedef afc_status(AMD_CDECL* FunType_AFCDirectoryRead)(p_afc_connection conn, p_afc_directory dir,
                                                        char** dirent);
typedef afc_status(AMD_CDECL* FunType_AFCDirectoryClose)(p_afc_connection conn,
                                                         p_afc_directory dir);
typedef afc_status(AMD_CDECL* FunType_AFCDirectoryCreate)(p_afc_connection conn, const char* path);
typedef afc_status(AMD_CDECL* FunType_AFCDeviceInfoOpen)(p_afc_connection conn,
                                                         p_afc_dictionary* dict);
typedef afc_status(AMD_CDECL* FunType_AFCFileInfoOpen)(p_afc_connection conn, const char* path,
                                                       p_afc_dictionary* dict);
typedef afc_status(AMD_CDECL* FunType_AFCKeyValueRead)(p_afc_dictionary dict, char** key,
                                                       char** val);
typedef afc_status(AMD_CDECL* FunType_AFCKeyValueClose)(p_afc_dictionary dict);
typedef afc_status(AMD_CDECL* FunType_AFCRemovePath)(p_afc_connection conn, const char* path);
typedef afc_status(AMD_CDECL* FunType_AFCRenamePath)(p_afc_connection conn, const char* old_path,
                                                     const char* new_path);
typedef afc_status(AMD_CDECL* FunType_AFCFileRefOpen)(p_afc_connection conn, const char* path,
                                                      uint32_t mode, uint32_t unknow,
                                                      afc_file_ref* handle);
typedef afc_status(AMD_CDECL* FunType_AFCFileRefClose)(p_afc_connection conn, afc_file_ref handle);
typedef afc_status(AMD_CDECL* FunType_AFCFileRefRead)(p_afc_connection conn, afc_file_ref handle,
                                                      void* buffer, uint32_t* len);
typedef afc_status(AMD_CDECL* FunType_AFCFileRefWrite)(p_afc_connection conn, afc_file_ref handle,
                                                       const void* buffer, uint32_t len);
typedef afc_status(AMD_CDECL* FunType_AFCFlushData)(p_afc_connection conn, afc_file_ref handle);
typedef afc_status(AMD_CDECL* FunType_AFCFileRefSeek)(p_afc_connection conn, afc_file_ref handle,
                                                      int64_t pos, uint32_t origin);
typedef afc_status(AMD_CDECL* FunType_AFCFileRefTell)(p_afc_connection conn, afc_file_ref handle,
                                                      uint64_t* position);
typedef afc_status(AMD_CDECL* FunType_AFCFileRefSetFileSize)(p_afc_connection conn,
                                                             afc_file_ref handle, uint64_t size);

/* The entry list in table order, for code that handles every entry alike:
 * X(library, name) with library CF (CoreFoundation) or MD (iTunesMobileDevice). */
#define AMD_FOR_EACH_ENTRY(X)            \
  X(CF, CFStringCreateWithCString)       \
  X(CF, CFPropertyListCreateFromXMLData) \
  X(CF, CFPropertyListCreateXMLData)     \
  X(MD, AMDeviceNotificationSubscribe)   \
  X(MD, AMDeviceNotificationUnsubscribe) \
  X(MD, AMDeviceConnect)                 \
  X(MD, AMDeviceDisconnect)              \
  X(MD, AMDeviceIsPaired)                \
  X(MD, AMDeviceValidatePairing)         \
  X(MD, AMDeviceStartSession)            \
  X(MD, AMDeviceStopSession)             \
  X(MD, AMDeviceStartService)            \
  X(MD, AMDeviceCopyValue)               \
  X(MD, AFCConnectionOpen)               \
  X(MD, AFCConnectionClose)              \
  X(MD, AFCDirectoryOpen)                \
  X(MD, AFCDirectoryRead)                \
  X(MD, AFCDirectoryClose)               \
  X(MD, AFCDirectoryCreate)              \
  X(MD, AFCDeviceInfoOpen)               \
  X(MD, AFCFileInfoOpen)                 \
  X(MD, AFCKeyValueRead)                 \
  X(MD, AFCKeyValueClose)                \
  X(MD, AFCRemovePath)                   \
  X(MD, AFCRenamePath)                   \
  X(MD, AFCFileRefOpen)                  \
  X(MD, AFCFileRefClose)                 \
  X(MD, AFCFileRefRead)                  \
  X(MD, AFCFileRefWrite)                 \
  X(MD, AFCFlushData)                    \
  X(MD, AFCFileRefSeek)                  \
  X(MD, AFCFileRefTell)                  \
  X(MD, AFCFileRefSetFileSize)

/* Optional entries: named and typed as Apple's libraries export them, resolved
 * by name like the 33 but allowed to be missing; what they serve is then off.
 * CoreFoundation's integer types are pointer-sized (64-bit on Win64 too). */
typedef const void* CFTypeRef;
typedef uintptr_t CFTypeID;
typedef intptr_t CFIndex;
typedef unsigned char Boolean;
typedef uint32_t CFStringEncoding;
#define kCFStringEncodingUTF8 0x08000100u

typedef CFTypeID(AMD_CDECL* FunType_CFGetTypeID)(CFTypeRef cf);
typedef CFTypeID(AMD_CDECL* FunType_CFStringGetTypeID)(void);
typedef CFIndex(AMD_CDECL* FunType_CFStringGetLength)(CFStringRef theString);
typedef Boolean(AMD_CDECL* FunType_CFStringGetCString)(CFStringRef theString, char* buffer,
                                                       CFIndex bufferSize,
                                                       CFStringEncoding encoding);
/* Asks the device to trust this computer; the device shows its question. */
typedef afc_status(AMD_CDECL* FunType_AMDevicePair)(p_am_device device);

/* Objects that AMDeviceLookupApplications hands out and the caller releases
 * with CFRelease; read with the dictionary and boolean accessors. */
typedef const struct cf_dictionary* CFDictionaryRef;
typedef const struct cf_boolean* CFBooleanRef;
typedef void(AMD_CDECL* FunType_CFRelease)(CFTypeRef cf);
typedef CFTypeID(AMD_CDECL* FunType_CFDictionaryGetTypeID)(void);
typedef CFIndex(AMD_CDECL* FunType_CFDictionaryGetCount)(CFDictionaryRef theDict);
typedef void(AMD_CDECL* FunType_CFDictionaryGetKeysAndValues)(CFDictionaryRef theDict,
                                                              const void** keys,
                                                              const void** values);
typedef const void*(AMD_CDECL* FunType_CFDictionaryGetValue)(CFDictionaryRef theDict,
                                                             const void* key);
typedef CFTypeID(AMD_CDECL* FunType_CFBooleanGetTypeID)(void);
typedef Boolean(AMD_CDECL* FunType_CFBooleanGetValue)(CFBooleanRef boolean);
/* The installed apps: a dictionary keyed by bundle id, each value a dictionary
 * of the app's Info.plist keys (CFBundleIdentifier, CFBundleDisplayName,
 * CFBundleName, UIFileSharingEnabled, ApplicationType). `options` may be null.
 * The caller releases `result`. Needs a session. */
typedef afc_status(AMD_CDECL* FunType_AMDeviceLookupApplications)(p_am_device device,
                                                                  CFDictionaryRef options,
                                                                  CFDictionaryRef* result);
/* House arrest: a service on one app's container (its documents with
 * `options` null); `handle` goes to AFCConnectionOpen like AMDeviceStartService's.
 * `what` may be null. Needs a session. */
typedef afc_status(AMD_CDECL* FunType_AMDeviceStartHouseArrestService)(p_am_device device,
                                                                       CFStringRef identifier,
                                                                       CFDictionaryRef options,
                                                                       p_afc_connection* handle,
                                                                       unsigned int* what);

/* The optional entries, X(library, name) as above. */
#define AMD_FOR_EACH_OPTIONAL_ENTRY(X) \
  X(CF, CFGetTypeID)                   \
  X(CF, CFStringGetTypeID)             \
  X(CF, CFStringGetLength)             \
  X(CF, CFStringGetCString)            \
  X(CF, CFRelease)                     \
  X(CF, CFDictionaryGetTypeID)         \
  X(CF, CFDictionaryGetCount)          \
  X(CF, CFDictionaryGetKeysAndValues)  \
  X(CF, CFDictionaryGetValue)          \
  X(CF, CFBooleanGetTypeID)            \
  X(CF, CFBooleanGetValue)             \
  X(MD, AMDevicePair)                  \
  X(MD, AMDeviceLookupApplications)    \
  X(MD, AMDeviceStartHouseArrestService)

/* Every entry, the 33 first. */
#define AMD_FOR_EACH_ANY_ENTRY(X) \
  AMD_FOR_EACH_ENTRY(X)           \
  AMD_FOR_EACH_OPTIONAL_ENTRY(X)

#ifdef __cplusplus
} /* extern "C" */

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

enum TJailBreakedStatus : std::uint8_t { jbsUnknown = 0, jbsTrue = 1, jbsFalse = 2 };

// The 16 lockdown identity values, as the library delivered their bytes.
struct TDeviceDetailInfo {
  std::string DeviceName;
  std::string DeviceClass;
  std::string ProductType;
  std::string ProductVersion;
  std::string SerialNumber;
  std::string ActivationState;
  std::string BasebandVersion;
  std::string BuildVersion;
  std::string FirmwareVersion;
  std::string IMEI;
  std::string ICCID;
  std::string IMSI;
  std::string ModelNumber;
  std::string PhoneNumber;
  std::string SIMStatus;
  std::string UDID;
};

inline constexpr std::string_view AMSVC_AFC = "com.apple.afc";
inline constexpr std::string_view AMSVC_AFC2 = "com.apple.afc2";
inline constexpr std::string_view AMSVC_BACKUP = "com.apple.mobilebackup";
inline constexpr std::string_view AMSVC_CRASH_REPORT_COPY = "com.apple.crashreportcopy";
inline constexpr std::string_view AMSVC_DEBUG_IMAGE_MOUNT = "com.apple.mobile.debug_image_mount";
inline constexpr std::string_view AMSVC_NOTIFICATION_PROXY = "com.apple.mobile.notification_proxy";
inline constexpr std::string_view AMSVC_PURPLE_TEST = "com.apple.purpletestr";
inline constexpr std::string_view AMSVC_SOFTWARE_UPDATE = "com.apple.mobile.software_update";
inline constexpr std::string_view AMSVC_SYNC = "com.apple.mobilesync";
inline constexpr std::string_view AMSVC_SCREENSHOT = "com.apple.screenshotr";
inline constexpr std::string_view AMSVC_SYSLOG_RELAY = "com.apple.syslog_relay";
inline constexpr std::string_view AMSVC_SYSTEM_PROFILER = "com.apple.mobile.system_profiler";

inline constexpr std::array<std::string_view, 12> AMServiceNames = {AMSVC_AFC,
                                                                    AMSVC_AFC2,
                                                                    AMSVC_BACKUP,
                                                                    AMSVC_CRASH_REPORT_COPY,
                                                                    AMSVC_DEBUG_IMAGE_MOUNT,
                                                                    AMSVC_NOTIFICATION_PROXY,
                                                                    AMSVC_PURPLE_TEST,
                                                                    AMSVC_SOFTWARE_UPDATE,
                                                                    AMSVC_SYNC,
                                                                    AMSVC_SCREENSHOT,
                                                                    AMSVC_SYSLOG_RELAY,
                                                                    AMSVC_SYSTEM_PROFILER};

// Install sub-paths below the common program files folder. They begin and end
// with the platform's separator so that they join the folder unchanged.
#ifdef _WIN32
inline constexpr std::u16string_view ApplicationSupportSubPath =
    u"\\Apple\\Apple Application Support\\";
inline constexpr std::u16string_view MobileDeviceSupportSubPath =
    u"\\Apple\\Mobile Device Support\\";
#else
inline constexpr std::u16string_view ApplicationSupportSubPath =
    u"/Apple/Apple Application Support/";
inline constexpr std::u16string_view MobileDeviceSupportSubPath = u"/Apple/Mobile Device Support/";
#endif

#endif /* __cplusplus */

#endif /* AMOBLIEDEVICEMODULEDEF_H */
