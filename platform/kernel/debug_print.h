#pragma once

#include <cstdio>
#include <cstdlib>

namespace kernel {

// The kernel debugger's print: the text goes to standard error when VXCAM_DEBUG_PRINT is set
// in the environment, and nowhere otherwise.
inline void debugPrint(const char* text) {
    static const bool enabled = std::getenv("VXCAM_DEBUG_PRINT") != nullptr;
    if (enabled && text != nullptr) {
        std::fputs(text, stderr);
    }
}

}  // namespace kernel
