#pragma once

#include <array>
#include <cstdint>

// The ten photo frames compiled into the driver: zlib streams that each inflate to a
// 640 x 480 24-bit picture (blue, green, red; bottom row first; 1,920 bytes a row). Pure
// blue marks where the live picture shows through; in frame 9 pure green marks the lens of
// the magnifying glass, where the magnified inset goes.
namespace vxcam::effects {

inline constexpr int32_t kStoredFrameWidth = 640;
inline constexpr int32_t kStoredFrameHeight = 480;
inline constexpr uint32_t kStoredFrameBytes = kStoredFrameWidth * kStoredFrameHeight * 3;
inline constexpr int32_t kStoredFrameCount = 10;

struct StoredFrame {
    uint32_t compressedSize;
    uint32_t present;  // 1 in every entry
    const uint8_t* data;
};

extern const std::array<StoredFrame, kStoredFrameCount> kStoredFrames;

}  // namespace vxcam::effects
