// The identity values a face shows of a device, in the window's order: the
// label people read and a key for machine output.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "device/AMoblieDeviceModuleDef.h"

// One row ties a label and a key to a member of TDeviceDetailInfo, so a loop over the table can
// show a device's values without naming each one.
struct TDetailField {
  std::u16string_view Label;  // "设备名称："
  std::string_view Key;       // "name"
  // A pointer to member, not a value: `info.*Field` reads the string from a given record, so one
  // constant table serves every device.
  std::string TDeviceDetailInfo::*Field;
};

// Row order is display order and differs from the struct's: UDID is fourth here, last there. A new
// value needs its row and a larger count; a count above the rows given still compiles, leaving
// empty rows with a null Field.
inline constexpr std::array<TDetailField, 16> DeviceDetailFields = {{
    {u"设备名称：", "name", &TDeviceDetailInfo::DeviceName},
    {u"设备类型：", "device_class", &TDeviceDetailInfo::DeviceClass},
    {u"产品类型：", "product_type", &TDeviceDetailInfo::ProductType},
    {u"设备标识：", "udid", &TDeviceDetailInfo::UDID},
    {u"系统版本：", "product_version", &TDeviceDetailInfo::ProductVersion},
    {u"序 列 号：", "serial_number", &TDeviceDetailInfo::SerialNumber},
    {u"激活信息：", "activation_state", &TDeviceDetailInfo::ActivationState},
    {u"基带版本：", "baseband_version", &TDeviceDetailInfo::BasebandVersion},
    {u"产品版本：", "build_version", &TDeviceDetailInfo::BuildVersion},
    {u"固件版本：", "firmware_version", &TDeviceDetailInfo::FirmwareVersion},
    {u"IMEI：", "imei", &TDeviceDetailInfo::IMEI},
    {u"ICCID：", "iccid", &TDeviceDetailInfo::ICCID},
    {u"IMSI：", "imsi", &TDeviceDetailInfo::IMSI},
    {u"设备型号：", "model_number", &TDeviceDetailInfo::ModelNumber},
    {u"电话号码：", "phone_number", &TDeviceDetailInfo::PhoneNumber},
    {u"SIM卡状态：", "sim_status", &TDeviceDetailInfo::SIMStatus},
}};
