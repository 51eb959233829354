/*
 * Holds the register bytes with read-only masks and per-register hooks; bus reads and writes go
 * through masks and hooks, while the device side reads and writes bytes directly.
 */
#include "bridge_register_file.h"

#include "bridge_colour_registers.h"

namespace vxcam::sim {

BridgeRegisterFile::BridgeRegisterFile() {
    readOnly_[0x00] = 0xFF;  // chip identification
    readOnly_[0x01] = 0x10;  // bit 4: status
    readOnly_[0x08] = 0x0C;  // bit 2: serial transfer done, bit 3: serial acknowledge missing
    readOnly_[0x0F] = 0x80;
    readOnly_[0x11] = 0x7E;  // bits 1..6
    // `store` uses `set`, so the power-on colour values go in even where a mask would keep bits.
    BridgeColourRegisters::powerOn().store(*this);
}

uint8_t BridgeRegisterFile::read(uint16_t reg) const {
    return readHooks_[reg] ? readHooks_[reg](*this, reg) : values_[reg];
}

void BridgeRegisterFile::write(uint16_t reg, uint8_t value) {
    const uint8_t keep = readOnly_[reg];
    // Masked bits keep their old value: with a mask of 0x10 and a stored 0x10, writing 0x00 leaves
    // 0x10.
    values_[reg] = uint8_t((values_[reg] & keep) | (value & ~keep));
    if (writeHooks_[reg]) {
        // The hook gets the byte as written, not as stored after masking.
        writeHooks_[reg](*this, reg, value);
    }
}

}  // namespace vxcam::sim
