#pragma once

#include <cstdint>

#include "effects/effect_buffers.h"
#include "effects/picture_effects.h"
#include "kernel/mutex.h"

// The picture-effect module: every delivered picture passes through it with the low byte of
// the camera's "Effect" setting. 0 is none; 1..16 and 48 are picture effects; 17..26 lay one
// of the ten stored photo frames over the picture; 254 lays the user's frame file over it
// with its colour keys; 255 runs through all of them in turn. Other values change nothing.
//
// The module has one set of state for the whole driver and takes no lock of its own: every
// call must hold overlayMutex(), which all cameras share, so that cameras streaming at once
// are serialised and a frame file is never replaced while a picture is being drawn.
namespace vxcam::effects {

// A colour key of the frame file: a frame-file pixel of exactly this colour covers the
// picture with `weight` (0 lets the picture show through, 255 covers it, between blends).
struct KeyEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t spare = 0;
    int32_t weight = 0;
};
static_assert(sizeof(KeyEntry) == 8);

inline constexpr uint8_t kEffectNone = 0;
inline constexpr uint8_t kEffectOilPaint = 48;
inline constexpr uint8_t kEffectFirstStoredFrame = 17;
inline constexpr uint8_t kEffectLastStoredFrame = 26;
inline constexpr uint8_t kEffectFrameFile = 254;
inline constexpr uint8_t kEffectCycle = 255;

// The cycle: 0, 1..16, 48, 17..26, each entry for kCycleCalls calls.
inline constexpr int32_t kCycleLength = 28;
inline constexpr int32_t kCycleCalls = 90;
extern const uint8_t kCycleList[kCycleLength];

// The largest frame file read, in bytes; a larger file is refused.
inline constexpr uint32_t kFrameFileLimit = 1'536'000;
inline constexpr int32_t kFrameFileMaxWidth = 640;
inline constexpr int32_t kFrameFileMaxHeight = 480;

class EffectModule {
public:
    EffectModule() = default;
    EffectModule(const EffectModule&) = delete;
    EffectModule& operator=(const EffectModule&) = delete;

    // A 24-bit picture (blue, green, red; bottom row first; rows of width x 3 bytes), changed
    // in place. Pictures larger than kMaxPictureWidth x kMaxPictureHeight, or empty, are left
    // as they are.
    void ApplyEffect(uint8_t* picture, int32_t width, int32_t height, uint8_t effect);
    // An I420 picture: converted to 24 bits, through ApplyEffect and back, for every effect
    // value but 0 (which returns at once without touching the cycle).
    void ApplyEffectI420(uint8_t* picture, int32_t planeWidth, int32_t width,
                         int32_t planeHeight, int32_t height, uint8_t effect);
    // Reads the frame file at the kernel path `path` ("\DosDevices\C:\...") and, when it is
    // a usable bitmap, takes the default weight (outside 0..255: 255) and the keys (a count
    // outside 0..255: none). 1 when loaded; 0 when not, with the weight and keys unchanged
    // and no frame file loaded.
    int32_t LoadFrameFile(const char* path, int32_t defaultWeight, int32_t keyCount,
                          const KeyEntry* keys);

    // For tests and tools: what the module holds now.
    bool FrameFileLoaded() const { return frameFileLoaded_ != 0; }
    int32_t LastEffect() const { return lastEffect_; }
    int32_t CycleIndex() const { return cycleIndex_; }
    int32_t CachedFrameIndex() const { return buffers_.cachedFrameIndex; }
    // Stored frames inflated since construction.
    uint32_t Inflations() const { return inflations_; }
    PictureEffects& Effects() { return effects_; }

    // Memory for zlib while a stored frame is inflated.
    struct InflateArena {
        alignas(16) uint8_t bytes[64 * 1024];
        size_t used = 0;
    };

private:
    // Inflates stored frame `index` into buffers_.image; false unless it gave a whole frame.
    bool InflateStoredFrame(int32_t index);
    int32_t ReadFrameFile(const char* path);
    int32_t KeyWeight(const uint8_t* pixel) const;
    void BlendFrameFile(int32_t width, int32_t height, uint8_t* picture);
    void DrawStoredFrame(int32_t width, int32_t height, uint8_t* picture, int32_t index);
    void RunPictureEffect(int32_t effect, int32_t width, int32_t height, uint8_t* picture);

    EffectBuffers buffers_;
    PictureEffects effects_{buffers_};
    // The frame file as read: header at byte 0, pixels from frameFileOffset_ in rows of
    // frameFileStride_ bytes. It has a buffer of its own, so that scratch use of the other
    // buffers never overwrites it.
    alignas(64) uint8_t frameFile_[kFrameFileLimit];
    int32_t frameFileLoaded_ = 0;
    int32_t frameFileWidth_ = 0;
    int32_t frameFileHeight_ = 0;
    uint32_t frameFileOffset_ = 0;
    uint32_t frameFileStride_ = 0;
    int32_t defaultWeight_ = 255;
    int32_t keyCount_ = 0;
    KeyEntry keyTable_[256] = {};

    int32_t lastEffect_ = 0;
    int32_t cycleCount_ = 0;
    int32_t cycleIndex_ = 0;
    uint32_t inflations_ = 0;
    InflateArena inflateArena_;
    // Column offsets of a picture's pixels into the frame being laid over it.
    uint32_t columnOffset_[kMaxPictureWidth] = {};
};

// The driver's module and the mutex every call into it holds (waited for at most
// kOverlayWaitMs by the driver's callers, which skip their call when it does not come).
EffectModule& driverEffectModule();
kernel::Mutex& overlayMutex();
inline constexpr int64_t kOverlayWaitMs = 1000;

}  // namespace vxcam::effects
