#pragma once

#include "com/hresult.h"
#include "ui/window.h"

// Listing the machine's devices, and connecting and disconnecting one.
namespace vidflow {

com::HRESULT initialize();
void uninitialize();
com::HRESULT connectDevice(int index, ui::HWND owner);
com::HRESULT disconnectDevice(int index);

}  // namespace vidflow
