#pragma once

#include <string>
#include <vector>

#include "canvas.h"

namespace vxcam::frame_art {

// Writes an 8-bit RGB PNG of width x height pixels given top row first. Returns false when
// the file cannot be written.
bool WritePng(const std::string& path, const std::vector<Rgb>& pixels, int width, int height);

}  // namespace vxcam::frame_art
