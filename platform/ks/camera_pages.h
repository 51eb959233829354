#pragma once

#include <vector>

#include "com/com_ptr.h"
#include "com/guid.h"
#include "com/hresult.h"
#include "com/unknown.h"
#include "media/property_page_interfaces.h"

// What the camera's installation registers for its capture filter: property pages, which the
// filter lists (those whose class the component runtime can create, in the order they were
// registered), and property-set handlers, objects the filter creates aggregated with itself
// for each of the device's own property sets and keeps for its life.
namespace ks {

// Adds a page class (once; a repeat does nothing).
void registerCameraPropertyPage(const com::CLSID& page);
void unregisterCameraPropertyPage(const com::CLSID& page);

// The page list, in task memory; S_OK with no element when no page can be had.
com::HRESULT cameraPageList(media::CAUUID* pages);

// The handler class for a property set (a repeat replaces it).
void registerPropertyHandler(const com::GUID& set, const com::CLSID& handler);
void unregisterPropertyHandler(const com::GUID& set);
// Creates the handler of each registered set aggregated with `outer`, on a thread that has
// initialised the component runtime; a handler that cannot be created is left out.
std::vector<com::ComPtr<com::IUnknown>> createPropertyHandlers(com::IUnknown* outer);

}  // namespace ks
