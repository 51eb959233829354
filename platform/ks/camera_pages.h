#pragma once

#include "com/guid.h"
#include "com/hresult.h"
#include "media/property_page_interfaces.h"

// The property pages the camera's installation registers for its capture filter: the
// filter lists those whose class the component runtime can create, in the order they were
// registered.
namespace ks {

// Adds a page class (once; a repeat does nothing).
void registerCameraPropertyPage(const com::CLSID& page);
void unregisterCameraPropertyPage(const com::CLSID& page);

// The page list, in task memory; S_OK with no element when no page can be had.
com::HRESULT cameraPageList(media::CAUUID* pages);

}  // namespace ks
