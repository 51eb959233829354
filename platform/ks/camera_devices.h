#pragma once

#include <cstddef>
#include <string>

#include "media/device_categories.h"

namespace sc {
class Adapter;
}

// Cameras in the machine's video input category: the host lists a camera once it is
// initialised, and every bind of its moniker makes a new CaptureFilter over it.
//
// Lifetime: a filter uses the camera's adapter as long as it lives. The host keeps the
// adapter, with its camera initialised, until it has unregistered the camera and every
// filter made from it has been released; unregisterCamera tells how many are still alive.
// A moniker that outlives the registration binds to nothing (E_FAIL).
namespace ks {

using media::DeviceId;

// Adds the camera behind `adapter` (initialised, initialisation complete) to
// CLSID_VideoInputDeviceCategory under `friendlyName`.
DeviceId registerCamera(sc::Adapter& adapter, std::u16string friendlyName);

// Takes the camera out of the category; binds from then on fail. The number of filters made
// from it that are still alive (0 once all are released). An unknown id does nothing.
size_t unregisterCamera(DeviceId id);

// Filters made from the camera and not yet released.
size_t liveFilters(DeviceId id);

}  // namespace ks
