#pragma once

#include <string>
#include <string_view>

#include "registry/registry.h"

// The camera's installation data: the registry text (install/vxcam.reg, built into this
// library) that the set-up seeds into the machine's registry. The driver never seeds; a host
// calls seedRegistry once before the first camera starts.
namespace vxcam::install {

// install/vxcam.reg as registry export text.
std::string_view installationText();

// Seeds `reg` with the installation data, merging key by key: keys and values the registry
// lacks are added, values it already holds (a user's saved settings, a tuned value) are kept
// as they are, and keys and values the installation does not know are left alone. Seeding an
// empty registry therefore gives exactly the installation data, and seeding twice changes
// nothing the second time.
//
// The merged tree replaces the registry's in one step and, when a file is attached, is saved
// with one atomic file write. Seeding must not run while a driver uses the same registry.
// On failure `error` (when given) says why and the registry is unchanged, except when only
// the final save failed (then the merged tree is in memory and the error says so).
bool seedRegistry(registry::Registry& reg, std::string* error);

}  // namespace vxcam::install
