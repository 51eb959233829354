/*
 * Converts the colour-processing registers between the raw bytes and the decoded fields. `read`
 * and `store` are inverses over the bits they cover, and both use the device-side accessors, so no
 * hook fires.
 */
#include "bridge_colour_registers.h"

#include "bridge_register_file.h"

namespace vxcam::sim {

BridgeColourRegisters BridgeColourRegisters::read(const BridgeRegisterFile& file) {
    BridgeColourRegisters r;
    for (uint16_t k = 0; k < r.gamma.size(); ++k) {
        r.gamma[k] = file.value(uint16_t(kGammaFirst + k));
    }
    for (uint16_t k = 0; k < r.matrix.size(); ++k) {
        // Only the low nibble of the high byte counts; for example, a high byte of 0x0F and a low
        // byte of 0xF6 give 0xFF6 = 4086, which is at least 0x800, so the result is 4086 - 4096 =
        // -10.
        const uint16_t low = file.value(uint16_t(kMatrixFirst + 2 * k));
        const uint16_t high = file.value(uint16_t(kMatrixFirst + 2 * k + 1)) & 0x0F;
        const int v = int((high << 8) | low);
        r.matrix[k] = int16_t(v >= 0x800 ? v - 0x1000 : v);
    }
    for (uint16_t k = 0; k < r.offset.size(); ++k) {
        // A 6-bit byte of 0x3E is 62, which is at least 0x20, so the offset is 62 - 64 = -2.
        const int v = file.value(uint16_t(kOffsetFirst + k)) & 0x3F;
        r.offset[k] = int8_t(v >= 0x20 ? v - 0x40 : v);
    }
    r.sharpness = file.value(kSharpness);
    return r;
}

BridgeColourRegisters BridgeColourRegisters::powerOn() {
    BridgeColourRegisters r;
    r.gamma = {0, 73, 100, 120, 136, 151, 164, 176, 186, 197, 206, 215, 224, 232, 240, 248, 255};
    r.matrix = {19, 37, 7, -10, -21, 32, 32, -26, -5};
    return r;
}

void BridgeColourRegisters::store(BridgeRegisterFile& file) const {
    for (uint16_t k = 0; k < gamma.size(); ++k) {
        file.set(uint16_t(kGammaFirst + k), gamma[k]);
    }
    for (uint16_t k = 0; k < matrix.size(); ++k) {
        // Masking to 12 bits turns -10 (0xFFF6) into 0xFF6, stored as low byte 0xF6 and high byte
        // 0x0F, which `read` turns back into -10.
        const uint16_t v = uint16_t(matrix[k]) & 0x0FFF;
        file.set(uint16_t(kMatrixFirst + 2 * k), uint8_t(v & 0xFF));
        file.set(uint16_t(kMatrixFirst + 2 * k + 1), uint8_t(v >> 8));
    }
    for (uint16_t k = 0; k < offset.size(); ++k) {
        // -2 & 0x3F stores 0x3E; the bits above bit 5 are written as zero.
        file.set(uint16_t(kOffsetFirst + k), uint8_t(offset[k] & 0x3F));
    }
    file.set(kSharpness, sharpness);
}

}  // namespace vxcam::sim
