#pragma once

#include <cstdint>

#include "effects/picture_limits.h"
#include "effects/resample_inset.h"

// The picture buffers the effect module works in. There is one set for the whole driver
// (the module's state is driver-wide); the overlay and the picture effects share them as
// scratch, so their uses are interleaved by the rules below.
namespace vxcam::effects {

struct EffectBuffers {
    // The pixels of one inflated stored frame (640 x 480, from byte 0), or scratch of the
    // relief, edge and zoom-blur effects. Whoever uses it as scratch calls clobberImage().
    alignas(64) uint8_t image[kPictureBufferSize];
    // The magnified inset of stored frame 9; scratch of several effects.
    alignas(64) uint8_t inset[kPictureBufferSize];
    // The 24-bit copy of an I420 picture while an effect runs on it.
    alignas(64) uint8_t conversion[kPictureBufferSize];
    // Output of the effects that do not work in place; the snapshot grid keeps its tiles here
    // between frames.
    alignas(64) uint8_t work[kPictureBufferSize];

    // The inset resampler's working rows.
    ResampleScratch resample;

    // Stored frame whose pixels `image` holds (-1: none), and the picture width it was
    // inflated for.
    int32_t cachedFrameIndex = -1;
    int32_t cachedFrameWidth = -1;

    // `image` was used as scratch: the next stored frame is inflated again.
    void clobberImage() { cachedFrameIndex = -1; }
};

}  // namespace vxcam::effects
