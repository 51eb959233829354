#pragma once

#include <cstdint>
#include <vector>

#include "imaging/bridge_register_port.h"

namespace vxcam::test {

// Bridge registers with a working serial-bus master and one 8-bit-addressed slave (an
// EEPROM of 256 bytes). Writing register 0x0F with bit 4 set runs a transfer from registers
// 0x08..0x0E: byte count in 0x08 bits 6..4, read when 0x08 bit 1 is set, slave in 0x09. A write
// sends the address then the data; a read returns bytes from the slave's address pointer,
// right-aligned in the five-byte window 0x0A..0x0E.
class FakeSerialBridge : public BridgeRegisterPort {
public:
    struct Transfer {
        bool read;
        uint8_t slave;
        uint32_t count;
        uint8_t address;  // writes only
    };

    uint8_t slaveAddress = 0x50;
    uint8_t memory[256] = {};
    std::vector<Transfer> transfers;
    uint32_t requests = 0;
    int failReadTransfer = -1;  // the index (among read transfers) whose data is not delivered

    bool bridgeAccess(uint8_t code, uint32_t length, uint16_t reg, uint8_t* buffer) override {
        ++requests;
        const uint32_t count = length - 1;
        if (!(code & 1)) {
            if (failNextBlockRead_ && reg == 0x0A) {
                failNextBlockRead_ = false;
                return false;
            }
            for (uint32_t i = 0; i < count; ++i) {
                buffer[i] = regs_[reg + i];
            }
            return true;
        }
        for (uint32_t i = 0; i < count; ++i) {
            regs_[reg + i] = buffer[i];
            if (reg + i == 0x0F && (buffer[i] & 0x10)) {
                run();
            }
        }
        return true;
    }

    uint8_t reg(uint16_t r) const { return regs_[r]; }
    void setReg(uint16_t r, uint8_t v) { regs_[r] = v; }

private:
    void run() {
        const bool read = (regs_[0x08] & 0x02) != 0;
        const uint32_t count = (regs_[0x08] >> 4) & 7;
        const uint8_t slave = regs_[0x09] & 0x7F;
        transfers.push_back({read, slave, count, read ? uint8_t(0) : regs_[0x0A]});
        if (slave != slaveAddress || count == 0 || count > 5) {
            return;
        }
        if (read) {
            if (int(readTransfers_++) == failReadTransfer) {
                failNextBlockRead_ = true;
                return;
            }
            for (uint32_t i = 0; i < count; ++i) {
                regs_[0x0A + 5 - count + i] = memory[pointer_++];
            }
        } else {
            pointer_ = regs_[0x0A];
            for (uint32_t i = 1; i < count; ++i) {
                memory[pointer_++] = regs_[0x0A + i];
            }
        }
    }

    uint8_t regs_[384] = {};
    uint8_t pointer_ = 0;
    uint32_t readTransfers_ = 0;
    bool failNextBlockRead_ = false;
};

}  // namespace vxcam::test
