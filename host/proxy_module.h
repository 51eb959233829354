#pragma once

// The proxy module ("KsProxy.ax") as this build made it.
namespace vxcam::host {

// Maps "KsProxy.ax" to the built proxy module for com::loadModule. Called again, it maps the
// name to the same file.
void registerProxyModule();

}  // namespace vxcam::host
