// Folder and information references of the AFC service, closed on every path.
// Used on the manager's thread; each must go before its connection closes and
// before the manager, whose DeviceFuncs closes it.
#pragma once

#include <string>
#include <utility>

#include "device/AMoblieDeviceFuncModule.h"

// An information list (AFCFileInfoOpen, AFCDeviceInfoOpen). Closed when it goes
// out of scope, unless handed on with Release.
class TAFCKeyValueList {
 public:
  explicit TAFCKeyValueList(p_afc_dictionary dict) : FDict(dict) {}
  ~TAFCKeyValueList() {
    if (FDict != nullptr) DeviceFuncs->lpf_AFCKeyValueClose(FDict);
  }
  TAFCKeyValueList(const TAFCKeyValueList&) = delete;
  TAFCKeyValueList& operator=(const TAFCKeyValueList&) = delete;

  // The entry's information list; empty unless the open reported 0.
  static TAFCKeyValueList OpenFileInfo(p_afc_connection conn, const std::string& path,
                                       afc_status& status) {
    p_afc_dictionary dict = nullptr;
    status = DeviceFuncs->lpf_AFCFileInfoOpen(conn, path.c_str(), &dict);
    return TAFCKeyValueList(status == 0 ? dict : nullptr);
  }

  p_afc_dictionary Get() const { return FDict; }
  p_afc_dictionary Release() { return std::exchange(FDict, nullptr); }

 private:
  p_afc_dictionary FDict = nullptr;
};

// An open folder (AFCDirectoryOpen). Close reports the status of the close;
// the destructor closes a folder that is still open.
class TAFCFolder {
 public:
  TAFCFolder(p_afc_connection conn, const std::string& path) : FConn(conn) {
    FOpenStatus = DeviceFuncs->lpf_AFCDirectoryOpen(conn, path.c_str(), &FDir);
  }
  ~TAFCFolder() {
    if (IsOpen()) Close();
  }
  TAFCFolder(const TAFCFolder&) = delete;
  TAFCFolder& operator=(const TAFCFolder&) = delete;

  afc_status OpenStatus() const { return FOpenStatus; }
  bool IsOpen() const { return FOpenStatus == 0 && !FClosed; }

  // The next name, or null after the last; `status` receives the read's status.
  const char* ReadName(afc_status& status) {
    char* name = nullptr;
    status = DeviceFuncs->lpf_AFCDirectoryRead(FConn, FDir, &name);
    return name;
  }

  afc_status Close() {
    FClosed = true;
    return DeviceFuncs->lpf_AFCDirectoryClose(FConn, FDir);
  }

 private:
  p_afc_connection FConn;
  p_afc_directory FDir = nullptr;
  afc_status FOpenStatus = 0;
  bool FClosed = false;
};
