#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "imaging/bridge_register_port.h"

namespace vxcam::test {

// What a chip on the serial bus looks like from the bus: one row per sensor type (and one for
// the EEPROM).
struct ChipModel {
    const char* name = "";
    uint8_t address = 0;        // 7-bit serial address
    uint8_t registerBits = 8;   // 8 or 16
    uint32_t registerCount = 0;
    std::vector<std::pair<uint16_t, uint16_t>> identification;  // register, value
    std::vector<std::pair<uint16_t, uint16_t>> powerOn;  // further non-zero power-on values
    std::vector<std::pair<uint16_t, uint16_t>> readOnly;  // register, bits writes cannot change
    // Identification registers read as 0 unless this register holds `idPage` (-1: no page).
    int32_t pageRegister = -1;
    uint16_t idPage = 0;
};

// A chip's register file. A write transfer sets the register pointer from its first byte and
// stores the data from there (8-bit: a byte per register; 16-bit: high then low byte per
// register); a read returns bytes from the pointer the same way. The pointer advances per
// register. Registers past the count ignore writes and read as 0. Every access is logged.
class FakeChip {
public:
    struct Access {
        bool write = false;
        uint16_t reg = 0;
        uint16_t value = 0;
        bool operator==(const Access&) const = default;
    };

    explicit FakeChip(const ChipModel& model) : model_(model), regs_(model.registerCount, 0) {
        for (const auto& [r, v] : model.powerOn) regs_.at(r) = v;
        for (const auto& [r, v] : model.identification) regs_.at(r) = v;
    }

    uint8_t address() const { return model_.address; }

    // False when the chip is absent (no acknowledge).
    bool write(std::span<const uint8_t> bytes) {
        if (!present || bytes.empty()) return false;
        pointer_ = bytes[0];
        lowByteNext_ = false;
        const uint32_t step = model_.registerBits / 8;
        for (size_t i = 1; i + step <= bytes.size(); i += step) {
            const uint16_t v = step == 2 ? uint16_t(bytes[i] << 8 | bytes[i + 1]) : bytes[i];
            store(pointer_++, v);
        }
        return true;
    }

    bool read(std::span<uint8_t> out) {
        if (!present) return false;
        for (size_t i = 0; i < out.size(); ++i) {
            const uint16_t v = load(pointer_);
            if (model_.registerBits == 16) {
                if (!lowByteNext_) {
                    out[i] = uint8_t(v >> 8);
                    lowByteNext_ = true;
                    continue;
                }
                out[i] = uint8_t(v & 0xFF);
                lowByteNext_ = false;
            } else {
                out[i] = uint8_t(v);
            }
            log.push_back({false, pointer_, v});
            ++pointer_;
        }
        return true;
    }

    uint16_t reg(uint16_t r) const { return r < regs_.size() ? regs_[r] : 0; }
    // Test set-up: ignores read-only bits.
    void setReg(uint16_t r, uint16_t v) { regs_.at(r) = uint16_t(v & widthMask()); }

    // The writes logged, as (register, value).
    std::vector<std::pair<uint16_t, uint16_t>> writes() const {
        std::vector<std::pair<uint16_t, uint16_t>> w;
        for (const Access& a : log) {
            if (a.write) w.emplace_back(a.reg, a.value);
        }
        return w;
    }

    bool present = true;
    std::vector<Access> log;

private:
    void store(uint16_t r, uint16_t v) {
        log.push_back({true, r, v});
        if (r >= regs_.size()) return;
        uint16_t keep = 0;
        for (const auto& [reg, mask] : model_.readOnly) {
            if (reg == r) keep = mask;
        }
        regs_[r] = uint16_t(((regs_[r] & keep) | (v & ~keep)) & widthMask());
    }

    uint16_t widthMask() const { return model_.registerBits == 16 ? 0xFFFF : 0xFF; }

    uint16_t load(uint16_t r) const {
        if (r >= regs_.size()) return 0;
        for (const auto& [reg, value] : model_.identification) {
            if (reg == r && model_.pageRegister >= 0 &&
                regs_[uint32_t(model_.pageRegister)] != model_.idPage) {
                return 0;
            }
        }
        return regs_[r];
    }

    const ChipModel& model_;
    std::vector<uint16_t> regs_;
    uint16_t pointer_ = 0;
    bool lowByteNext_ = false;
};

// The bridge's register file (384 bytes) with its serial-bus master and the chips on the
// bus. Writing register 0x0F with bit 4 set runs a transfer from registers 0x08..0x0E:
// count = 0x08 bits 6..4, read when 0x08 bit 1 is set, slave = 0x09 & 0x7F. A write sends
// window bytes 0..count-1; a read puts the bytes received in window bytes 5-count..4. Status:
// 0x08 bit 2 (done) is set after every transfer, bit 3 when no chip acknowledged; writes
// cannot change those two bits. Every transfer is logged; requests can be made to fail.
class FakeSerialBus : public BridgeRegisterPort {
public:
    struct Transfer {
        uint8_t control = 0;  // register 0x08 as written
        uint8_t slave = 0;
        bool read = false;
        uint8_t count = 0;
        uint8_t options = 0;  // register 0x0F bits 3..0
        bool acknowledged = false;
        std::array<uint8_t, 5> window{};  // write: as sent; read: afterwards
    };

    void attach(FakeChip& chip) { chips_.push_back(&chip); }

    bool bridgeAccess(uint8_t code, uint32_t length, uint16_t first, uint8_t* buffer) override {
        ++requests;
        const uint32_t count = length - 1;
        if (failAll || buffer == nullptr || first + count > regs_.size()) return false;
        if ((code & 1) == 0) {
            for (uint32_t i = 0; i < count; ++i) buffer[i] = regs_[first + i];
            return true;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t r = first + i;
            bridgeWrites.emplace_back(uint16_t(r), buffer[i]);
            if (r == 0x08) {
                written08_ = buffer[i];
                regs_[r] = uint8_t((buffer[i] & ~0x0C) | (regs_[r] & 0x0C));
            } else {
                regs_[r] = buffer[i];
            }
            if (r == 0x0F && (buffer[i] & 0x10)) run();
        }
        return true;
    }

    uint8_t reg(uint16_t r) const { return regs_[r]; }
    void setReg(uint16_t r, uint8_t v) { regs_[r] = v; }

    // Transfers to `slave` only.
    std::vector<Transfer> transfersTo(uint8_t slave) const {
        std::vector<Transfer> t;
        for (const Transfer& x : transfers) {
            if (x.slave == slave) t.push_back(x);
        }
        return t;
    }

    // Bytes written to `reg`, in order.
    std::vector<uint8_t> writesTo(uint16_t reg) const {
        std::vector<uint8_t> w;
        for (const auto& [r, v] : bridgeWrites) {
            if (r == reg) w.push_back(v);
        }
        return w;
    }

    std::vector<Transfer> transfers;
    std::vector<std::pair<uint16_t, uint8_t>> bridgeWrites;  // every register written
    uint32_t requests = 0;
    bool failAll = false;

private:
    void run() {
        Transfer t;
        t.control = written08_;
        t.read = (regs_[0x08] & 0x02) != 0;
        t.count = (regs_[0x08] >> 4) & 7;
        t.slave = regs_[0x09] & 0x7F;
        t.options = regs_[0x0F] & 0x0F;
        FakeChip* chip = nullptr;
        for (FakeChip* c : chips_) {
            if (c->address() == t.slave) chip = c;
        }
        if (chip != nullptr && t.count >= 1 && t.count <= 5) {
            if (t.read) {
                uint8_t in[5] = {};
                t.acknowledged = chip->read(std::span<uint8_t>(in, t.count));
                if (t.acknowledged) {
                    for (uint32_t i = 0; i < t.count; ++i) regs_[0x0A + 5 - t.count + i] = in[i];
                }
            } else {
                t.acknowledged = chip->write(std::span<const uint8_t>(&regs_[0x0A], t.count));
            }
        }
        for (uint32_t i = 0; i < 5; ++i) t.window[i] = regs_[0x0A + i];
        regs_[0x08] = uint8_t((regs_[0x08] & ~0x0C) | 0x04 | (t.acknowledged ? 0 : 0x08));
        regs_[0x0F] = uint8_t(regs_[0x0F] & ~0x10);
        transfers.push_back(t);
    }

    std::array<uint8_t, 384> regs_{};
    uint8_t written08_ = 0;
    std::vector<FakeChip*> chips_;  // not owned
};

}  // namespace vxcam::test
