#pragma once

#include "com/hresult.h"
#include "ui/window.h"

// Property pages of the device and the objects around it, and the video compressor's state.
namespace vidflow {

com::HRESULT propertyExists(int index, int kind, int* exists);
com::HRESULT displayPropertyDialogs(int index, int kind, ui::HWND owner, const char* caption);
com::HRESULT setCompressorState(int apply, void* state, int index);

}  // namespace vidflow
