#pragma once

#include <vector>

#include "com/com_ptr.h"
#include "media/filter_interfaces.h"

// A filter's pins as a list of references, in the filter's enumeration order.
namespace media {

std::vector<com::ComPtr<IPin>> pinsOf(IBaseFilter* filter);
// Only the pins of one direction.
std::vector<com::ComPtr<IPin>> pinsOf(IBaseFilter* filter, PIN_DIRECTION direction);

}  // namespace media
