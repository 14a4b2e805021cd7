#include "device/AMoblieDeviceFuncModule.h"

TAMoblieDeviceFuncModule* DeviceFuncs = nullptr;
