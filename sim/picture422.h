#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxcam::sim {

// A YCbCr 4:2:2 picture (full range, as JPEG codes it): Y width x height, Cb and Cr
// (width + 1) / 2 x height, tight rows.
struct Picture422 {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> y;
    std::vector<uint8_t> cb;
    std::vector<uint8_t> cr;

    uint32_t ChromaWidth() const { return (width + 1) / 2; }
    // Sizes the planes for `w` x `h` (contents unspecified).
    void Resize(uint32_t w, uint32_t h) {
        width = w;
        height = h;
        y.resize(size_t{w} * h);
        cb.resize(size_t{ChromaWidth()} * h);
        cr.resize(cb.size());
    }
};

}  // namespace vxcam::sim
