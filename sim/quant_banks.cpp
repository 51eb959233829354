/*
 * Keeps two banks of quantisation tables, both seeded with the annex K tables at construction.
 * selectWritten copies the staged tables from the register file into a bank only when the select
 * bit changes.
 */
#include "quant_banks.h"

namespace vxcam::sim {
namespace {

// ITU T.81 annex K tables K.1 and K.2, zigzag order.
constexpr std::array<uint8_t, 64> kAnnexLuma = {
    16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40, 26, 24, 22, 22, 24, 49,
    35, 37, 29, 40, 58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56,
    80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
constexpr std::array<uint8_t, 64> kAnnexChroma = {
    17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

}  // namespace

QuantBanks::QuantBanks() {
    for (QuantTables& tables : banks_) {
        tables.luma = kAnnexLuma;
        tables.chroma = kAnnexChroma;
    }
}

void QuantBanks::selectWritten(uint8_t before, uint8_t after, const BridgeRegisterFile& file) {
    // A write that leaves bit 6 unchanged copies nothing, so tables staged without a toggle reach
    // neither bank.
    if (((before ^ after) & kSelectBit) == 0) {
        return;
    }
    // The new bit value picks the bank: after = 0x40 fills bank 1, after = 0x00 fills bank 0.
    QuantTables& target = banks_[(after & kSelectBit) != 0 ? 1 : 0];
    for (uint16_t k = 0; k < 64; ++k) {
        target.luma[k] = file.value(uint16_t(kLumaFirst + k));
        target.chroma[k] = file.value(uint16_t(kChromaFirst + k));
    }
}

}  // namespace vxcam::sim
