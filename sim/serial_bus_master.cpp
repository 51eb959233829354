/*
 * Runs the bridge's serial-bus master as hooks on a bridge register file. A start-bit write to
 * 0x0F makes start() take a snapshot of the control, slave and window registers and pass the bytes
 * to the slave attached at that address. It then writes any received bytes back, logs the transfer
 * and posts status in 0x08. Reads of 0x08 go through readControl(), which counts down the
 * completion delay before the done bit shows. Slaves are raw pointers, one per address, looked up
 * at each start.
 */
#include "serial_bus_master.h"

#include <algorithm>
#include <span>

namespace vxcam::sim {

SerialBusMaster::SerialBusMaster(BridgeRegisterFile& registers) : registers_(registers) {
    registers_.onWrite(kStartRegister, [this](BridgeRegisterFile&, uint16_t, uint8_t written) {
        if ((written & kStartBit) != 0) {
            start(written);
        }
    });
    registers_.onRead(kControlRegister,
                      [this](const BridgeRegisterFile& file, uint16_t) { return readControl(file); });
}

// The hooks capture this, so empty ones replace them before the master is destroyed.
SerialBusMaster::~SerialBusMaster() {
    registers_.onWrite(kStartRegister, {});
    registers_.onRead(kControlRegister, {});
}

void SerialBusMaster::attach(SerialSlave& slave) {
    detach(slave.address());
    slaves_.push_back(&slave);
}

void SerialBusMaster::detach(uint8_t address) {
    std::erase_if(slaves_, [address](const SerialSlave* s) { return s->address() == address; });
}

SerialSlave* SerialBusMaster::slaveAt(uint8_t address) const {
    auto it = std::find_if(slaves_.begin(), slaves_.end(),
                           [address](const SerialSlave* s) { return s->address() == address; });
    return it == slaves_.end() ? nullptr : *it;
}

void SerialBusMaster::start(uint8_t startValue) {
    const uint8_t control = registers_.value(kControlRegister);
    SerialTransfer transfer;
    transfer.slave = registers_.value(kSlaveRegister) & 0x7F;
    transfer.read = (control & kReadBit) != 0;
    transfer.count = (control >> 4) & 0x07;
    transfer.options = startValue & kOptionBits;
    std::array<uint8_t, kWindowBytes> window{};
    for (uint32_t i = 0; i < kWindowBytes; ++i) {
        window[i] = registers_.value(uint16_t(kWindowRegister + i));
    }

    SerialSlave* slave = slaveAt(transfer.slave);
    const uint32_t count = transfer.count;
    // A count of 0, 6 or 7, or an address with no slave, skips the slave call, so acknowledged
    // stays false and the no-acknowledge bit is set.
    if (slave != nullptr && count >= 1 && count <= kWindowBytes) {
        if (transfer.read) {
            // Bytes land in a scratch array first, so a refused read leaves the window registers
            // as they were.
            std::array<uint8_t, kWindowBytes> received{};
            transfer.acknowledged = slave->read(std::span(received.data(), count));
            if (transfer.acknowledged) {
                // Right-aligned: a 2-byte read fills window bytes 3 and 4, registers 0x0D and
                // 0x0E.
                std::copy_n(received.begin(), count, window.begin() + (kWindowBytes - count));
                for (uint32_t i = 0; i < kWindowBytes; ++i) {
                    registers_.set(uint16_t(kWindowRegister + i), window[i]);
                }
            }
        } else {
            transfer.acknowledged = slave->write(std::span<const uint8_t>(window.data(), count));
        }
    }
    transfer.window = window;
    log_.push_back(transfer);

    registers_.set(kStartRegister, uint8_t(registers_.value(kStartRegister) & ~kStartBit));
    uint8_t status = uint8_t(control & ~(kDoneBit | kNoAcknowledgeBit));
    if (!transfer.acknowledged) {
        status |= kNoAcknowledgeBit;
    }
    pendingReads_ = completionDelay_;
    if (pendingReads_ == 0) {
        status |= kDoneBit;
    }
    registers_.set(kControlRegister, status);
}

uint8_t SerialBusMaster::readControl(const BridgeRegisterFile& file) {
    const uint8_t value = file.value(kControlRegister);
    if (pendingReads_ == 0 || pendingReads_ == kNeverDone) {
        return value;
    }
    // With a delay of 2, the first read after a start brings the count to 1. The second brings it
    // to 0 and sets done, but still returns it clear. The third sees done.
    if (--pendingReads_ == 0) {
        registers_.set(kControlRegister, uint8_t(value | kDoneBit));  // seen from the next read on
    }
    return value;
}

}  // namespace vxcam::sim
