#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "canvas.h"

// The driver's stored-frame data: a zlib stream (level 9) of a 640 x 480 picture, three bytes
// a pixel in blue, green, red order, 1,920 bytes a row, bottom row first.
namespace vxcam::frame_art {

inline constexpr size_t kFrameBytes = size_t(Canvas::kWidth) * Canvas::kHeight * 3;

// The lens of frame 9 must lie in these rows (storage order) and columns: the square the
// driver fills with the magnified inset.
inline constexpr int kLensRow0 = 52;
inline constexpr int kLensRow1 = 271;
inline constexpr int kLensColumn0 = 188;
inline constexpr int kLensColumn1 = 407;

// The picture (top row first) in storage order.
std::vector<uint8_t> StorageBytes(const std::vector<Rgb>& picture);

// Compresses and writes; returns the compressed size, or 0 when it could not be written.
size_t WriteFrameFile(const std::string& path, const std::vector<uint8_t>& bytes);

struct FrameCheck {
    bool ok = false;
    std::string problem;
    size_t keyPixels = 0;
    size_t lensPixels = 0;
};

// Reads a written frame back and checks what the driver relies on: it inflates to exactly
// kFrameBytes, has key pixels, and has lens pixels only in frame 9 and only inside the disc
// that fills the lens square.
FrameCheck CheckFrameFile(const std::string& path, int index);

}  // namespace vxcam::frame_art
