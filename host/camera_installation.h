#pragma once

#include <string>

// The camera's installation as the host performs it before a camera starts.
namespace vxcam::host {

// Seeds the machine's registry with the installation data (merging; values already there
// are kept). False, with `error` set, when the data cannot be seeded.
bool installCamera(std::string* error);

}  // namespace vxcam::host
