#pragma once

#include <array>
#include <cstdint>

#include "bridge_register_file.h"
#include "quant_tables.h"

namespace vxcam::sim {

// The bridge's two banks of quantisation tables. Registers 0x100..0x17F hold the tables being
// written (luma 0x100..0x13F, chroma 0x140..0x17F, zigzag order); when the bank select (0x18
// bit 6) changes to b, they are copied into bank b. The compressor uses the bank selected at
// the start of a frame. Both banks power on with the annex K example tables.
class QuantBanks {
public:
    static constexpr uint16_t kSelectRegister = 0x18;
    static constexpr uint8_t kSelectBit = 0x40;
    static constexpr uint16_t kLumaFirst = 0x100;
    static constexpr uint16_t kChromaFirst = 0x140;

    QuantBanks();

    // Called for every bus write of register 0x18 with the value before and after it.
    void selectWritten(uint8_t before, uint8_t after, const BridgeRegisterFile& file);

    const QuantTables& bank(uint32_t index) const { return banks_[index & 1]; }
    static uint32_t selected(const BridgeRegisterFile& file) {
        return (file.value(kSelectRegister) & kSelectBit) != 0 ? 1 : 0;
    }

private:
    std::array<QuantTables, 2> banks_;
};

}  // namespace vxcam::sim
