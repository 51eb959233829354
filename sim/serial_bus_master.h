#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bridge_register_file.h"
#include "serial_slave.h"

namespace vxcam::sim {

// One transfer as the bridge's serial master ran it.
struct SerialTransfer {
    uint8_t slave = 0;     // 7-bit address (register 0x09)
    bool read = false;     // register 0x08 bit 1
    uint8_t count = 0;     // register 0x08 bits 6..4
    uint8_t options = 0;   // register 0x0F bits 3..0, as written
    bool acknowledged = false;
    // Write: the window as sent (sub-address, then data). Read: the window afterwards, the
    // bytes received right-aligned.
    std::array<uint8_t, 5> window{};

    bool operator==(const SerialTransfer&) const = default;
};

// The bridge's serial-bus master on registers 0x08..0x0F of a bridge register file.
//
// Writing register 0x0F with bit 4 set starts a transfer from what registers 0x08..0x0E
// hold at that moment (a block write stores them first): byte count c = 0x08 bits 6..4,
// read when 0x08 bit 1 is set, slave = 0x09 & 0x7F. A write sends window bytes 0..c-1
// (0x0A..); a read places the c bytes received in window bytes 5-c..4 and leaves the others
// alone. The start bit clears itself.
//
// Status in register 0x08: bit 2 "done" is cleared when a transfer starts and set when it
// finishes — at once unless a completion delay is set; bit 3 is set when no slave
// acknowledged (no device at the address, a refusing device, or a count outside 1..5),
// and cleared at the next start. Such a transfer still finishes, and leaves the window as
// it was. The option bits (0x0F bits 3..0) have no effect on the bus; they are recorded.
//
// The master installs hooks on registers 0x08 and 0x0F of `registers`, which must outlive
// it. It has no lock: the owner of the register file serialises access.
class SerialBusMaster {
public:
    static constexpr uint16_t kControlRegister = 0x08;
    static constexpr uint16_t kSlaveRegister = 0x09;
    static constexpr uint16_t kWindowRegister = 0x0A;  // five bytes, 0x0A..0x0E
    static constexpr uint16_t kStartRegister = 0x0F;
    static constexpr uint8_t kReadBit = 0x02;
    static constexpr uint8_t kDoneBit = 0x04;
    static constexpr uint8_t kNoAcknowledgeBit = 0x08;
    static constexpr uint8_t kStartBit = 0x10;
    static constexpr uint8_t kOptionBits = 0x0F;
    static constexpr uint32_t kWindowBytes = 5;
    static constexpr uint32_t kNeverDone = UINT32_MAX;

    explicit SerialBusMaster(BridgeRegisterFile& registers);
    ~SerialBusMaster();
    SerialBusMaster(const SerialBusMaster&) = delete;
    SerialBusMaster& operator=(const SerialBusMaster&) = delete;

    // Puts `slave` on the bus (it must outlive its attachment), replacing any slave at the
    // same address.
    void attach(SerialSlave& slave);
    void detach(uint8_t address);
    SerialSlave* slaveAt(uint8_t address) const;

    // From the next start on, the first `reads` reads of register 0x08 after a start still
    // see the transfer running (bit 2 clear); kNeverDone keeps it running for good. 0 (the
    // default): done at once.
    void setCompletionDelay(uint32_t reads) { completionDelay_ = reads; }

    const std::vector<SerialTransfer>& log() const { return log_; }
    void clearLog() { log_.clear(); }

private:
    void start(uint8_t startValue);
    uint8_t readControl(const BridgeRegisterFile& file);

    BridgeRegisterFile& registers_;
    std::vector<SerialSlave*> slaves_;  // not owned
    uint32_t completionDelay_ = 0;
    uint32_t pendingReads_ = 0;  // reads of 0x08 still to see the running transfer
    std::vector<SerialTransfer> log_;
};

}  // namespace vxcam::sim
