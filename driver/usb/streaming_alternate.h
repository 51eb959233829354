#pragma once

#include <cstdint>

namespace vxcam {

// The first alternate setting of interface 0 to try for streaming, out of `alternates`
// settings: with automatic bandwidth the highest one (one below it for bridge variants 1
// and 3), otherwise "USBBandWidth" when it names a setting from 1 up. The result always
// names a setting that exists (0 when there is none above it): "USBBandWidth" equal to
// the count stands for the highest setting, and a camera with one or two settings starts
// at the highest it has.
uint32_t firstStreamingAlternate(uint32_t alternates, bool bandwidthAuto, uint32_t usbBandWidth,
                                 uint32_t bridgeVariant);

}  // namespace vxcam
