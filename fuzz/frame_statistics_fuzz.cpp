// Fuzz target: the 56-byte statistics trailer at the end of every compressed frame.
// Any length other than 56 must be refused without reading; a 56-byte trailer always parses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "imaging/frame_statistics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vxcam::FrameStatistics stats{};
    bool parsed = stats.Parse(std::span<const uint8_t>(data, size));
    if (parsed != (size == 56)) {
        std::abort();
    }
    return 0;
}
