/*
 * Hands the installation data to the system registry's seeding, which keeps values already
 * present.
 */
#include "host/camera_installation.h"

#include "install/installation.h"
#include "registry/system_registry.h"

namespace vxcam::host {

bool installCamera(std::string* error) {
    return install::seedRegistry(registry::systemRegistry(), error);
}

}  // namespace vxcam::host
