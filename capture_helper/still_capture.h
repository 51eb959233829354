#pragma once

#include "com/hresult.h"

namespace vidflow {

// Saves the still-capture filter's latest picture as a bitmap file: a 14-byte file header
// and the filter's picture (a BITMAPINFOHEADER and bottom-up 24-bit rows).
com::HRESULT captureStillToFile(int index, const char* path);

}  // namespace vidflow
