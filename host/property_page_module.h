#pragma once

// The camera's property page module ("vxprop.ax") as this build made it, installed as the
// camera's installation does: the module mapped to its file, its two classes registered as
// served by it, the page listed for the camera's capture filter and the handler class
// registered for the camera-settings property set.
namespace vxcam::host {

// Called again, it installs the same thing once.
void registerPropertyPageModule();

}  // namespace vxcam::host
