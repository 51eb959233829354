#pragma once

#include <array>
#include <cstdint>

namespace vxcam::sim {

// A pair of JPEG quantisation tables, 64 entries each in zigzag order, as the bridge keeps
// them (luma at registers 0x100..0x13F, chroma at 0x140..0x17F).
struct QuantTables {
    std::array<uint8_t, 64> luma{};
    std::array<uint8_t, 64> chroma{};
    bool operator==(const QuantTables&) const = default;
};

}  // namespace vxcam::sim
