/*
 * Picks the alternate setting that streaming starts from, using the setting count, the bandwidth
 * mode and the bridge variant.
 */
#include "usb/streaming_alternate.h"

namespace vxcam {

uint32_t firstStreamingAlternate(uint32_t alternates, bool bandwidthAuto, uint32_t usbBandWidth,
                                 uint32_t bridgeVariant) {
    if (alternates == 0) {
        return 0;
    }
    const uint32_t highest = alternates - 1;
    if (bandwidthAuto) {
        const bool oneBelow = bridgeVariant == 1 || bridgeVariant == 3;
        // With a single setting, highest is 0, so the guard keeps variants 1 and 3 at 0 instead of
        // wrapping below it.
        return oneBelow && highest >= 1 ? highest - 1 : highest;
    }
    // Example: with 4 settings, USBBandWidth 4 gives 3 (the highest), and 2 gives 2.
    if (usbBandWidth >= 1 && usbBandWidth <= alternates) {
        return usbBandWidth < highest ? usbBandWidth : highest;
    }
    return 0;
}

}  // namespace vxcam
