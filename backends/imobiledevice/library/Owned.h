// Owning handles for what libimobiledevice hands out.
#pragma once

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <memory>
#include <type_traits>

namespace imd {

struct IdeviceFree {
  void operator()(idevice_t device) const { idevice_free(device); }
};
struct LockdownClientFree {
  void operator()(lockdownd_client_t client) const { lockdownd_client_free(client); }
};
struct ServiceDescriptorFree {
  void operator()(lockdownd_service_descriptor_t service) const {
    lockdownd_service_descriptor_free(service);
  }
};

// Shared: the AFC connections opened over a device connection keep it alive.
using SharedIdevice = std::shared_ptr<std::remove_pointer_t<idevice_t>>;
using LockdownClient =
    std::unique_ptr<std::remove_pointer_t<lockdownd_client_t>, LockdownClientFree>;
using ServiceDescriptor =
    std::unique_ptr<std::remove_pointer_t<lockdownd_service_descriptor_t>, ServiceDescriptorFree>;

}  // namespace imd
