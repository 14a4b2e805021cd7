// The lines the window writes while it asks a phone to trust this computer,
// as patterns: before the identity is read, a phone is named by its key.
#pragma once

#include <string>

namespace trust_lines {

inline const std::string Key = "[0-9A-F]{16}";
inline const std::string Pending = "设备 " + Key + "：请解锁设备，并在设备上点击\"信任\"";
inline const std::string Locked =
    "设备 " + Key + " 已锁定：请输入密码解锁设备，然后在设备上点击\"信任\"";
inline const std::string Denied =
    "设备 " + Key + " 上点击了\"不信任\"：要使用它，请重新插上设备，并在设备上点击\"信任\"";
inline const std::string TimedOut =
    "设备 " + Key + " 一分钟内没有回答是否信任这台电脑：请重新插上设备再试";
inline const std::string Stopped = "已停止等待设备 " + Key + " 的信任：请重新插上设备再试";

inline std::string Given(const std::string& deviceName) {
  return "设备 " + deviceName + " 已信任这台电脑";
}
inline std::string Connected(const std::string& deviceName) { return deviceName + " 已经连接!"; }

}  // namespace trust_lines
