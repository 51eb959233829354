/*
 * Registers the proxy module's name with the module registry, mapped to VXCAM_KSPROXY_MODULE.
 */
#include "host/proxy_module.h"

#include "com/module_registry.h"
#include "ks/device_control.h"

namespace vxcam::host {

void registerProxyModule() { com::registerModule(ks::kKsProxyModule, VXCAM_KSPROXY_MODULE); }

}  // namespace vxcam::host
