#pragma once

#include <cstddef>
#include <cstdint>

namespace vxcam::effects {

// The largest picture the stream offers (1280 x 960). Every buffer holds a 24-bit picture
// of that size, so every effect works at every offered size.
inline constexpr int32_t kMaxPictureWidth = 1280;
inline constexpr int32_t kMaxPictureHeight = 960;
inline constexpr size_t kPictureBufferSize = size_t(kMaxPictureWidth) * kMaxPictureHeight * 3;

}  // namespace vxcam::effects
