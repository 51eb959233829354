/*
 * Installs the property page module: maps its name to VXCAM_VXPROP_MODULE, registers both classes
 * as served by it, then lists the page for the camera and the handler for the settings set.
 */
#include "host/property_page_module.h"

#include "com/com_runtime.h"
#include "com/module_registry.h"
#include "core/property_sets.h"
#include "ks/camera_pages.h"
#include "property_page/page_classes.h"

namespace vxcam::host {

void registerPropertyPageModule() {
    com::registerModule(vxprop::kModuleName, VXCAM_VXPROP_MODULE);
    com::registerServerClass(vxprop::CLSID_SettingsPage, vxprop::kModuleName);
    com::registerServerClass(vxprop::CLSID_SettingsHandler, vxprop::kModuleName);
    ks::registerCameraPropertyPage(vxprop::CLSID_SettingsPage);
    ks::registerPropertyHandler(PROPSETID_CAMERA_SETTINGS, vxprop::CLSID_SettingsHandler);
}

}  // namespace vxcam::host
