#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "serial_slave.h"

namespace vxcam::sim {

// A defective sensor pixel as the EEPROM lists it.
struct DefectPixel {
    uint16_t column = 0;
    uint16_t row = 0;
    bool operator==(const DefectPixel&) const = default;
};

// What the camera module's EEPROM holds and how it misbehaves.
struct EepromOptions {
    enum class Content : uint8_t {
        DefectList,    // signature, count and the entries of `defects`
        Blank,         // every byte 0xFF (never programmed)
        BadSignature,  // as DefectList, but the last signature byte is 0x35
    };
    Content content = Content::DefectList;
    // More than kEntriesThatFit entries: the count says how many were meant (at most 127),
    // only the first kEntriesThatFit are stored.
    std::vector<DefectPixel> defects = {};
    // Read transfers answered before every later one is refused; none: never refused.
    std::optional<uint32_t> readsBeforeFailure = {};
};

// The serial EEPROM of the camera module: 256 bytes at slave address 0x50. The address
// pointer is one byte and wraps from 0xFF to 0x00 on reads and writes alike; a write sets it
// from its first byte and stores the data bytes from there.
//
// Layout: bytes 0..3 signature 01 12 23 34; byte 9 bits 7..1 the number of entries (bit 0
// unused); entry i at 12 + 4i: column low, column high, row low, row high. Entries 0..60
// fill the memory up to byte 255 exactly; a later entry would overwrite the signature.
class SimEeprom final : public SerialSlave {
public:
    static constexpr uint8_t kAddress = 0x50;
    static constexpr uint32_t kSize = 256;
    static constexpr std::array<uint8_t, 4> kSignature = {0x01, 0x12, 0x23, 0x34};
    static constexpr uint32_t kCountByte = 9;
    static constexpr uint32_t kFirstEntry = 12;
    static constexpr uint32_t kEntriesThatFit = (kSize - kFirstEntry) / 4;  // 61
    static constexpr uint32_t kMaxListed = 127;

    explicit SimEeprom(const EepromOptions& options = {});

    // Reprograms the whole memory (all other bytes 0) and the read-failure plan.
    void program(const EepromOptions& options);

    const std::array<uint8_t, kSize>& content() const { return memory_; }
    void setByte(uint8_t address, uint8_t value) { memory_[address] = value; }
    uint8_t pointer() const { return pointer_; }
    uint32_t readTransfers() const { return reads_; }  // answered or refused

    // SerialSlave
    uint8_t address() const override { return kAddress; }
    bool write(std::span<const uint8_t> bytes) override;
    bool read(std::span<uint8_t> out) override;

private:
    std::array<uint8_t, kSize> memory_{};
    uint8_t pointer_ = 0;
    uint32_t reads_ = 0;
    std::optional<uint32_t> readsBeforeFailure_;
};

}  // namespace vxcam::sim
