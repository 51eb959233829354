#pragma once

#include <array>
#include <cstdint>

#include "imaging/asic_model.h"
#include "imaging/register_field.h"

namespace vxcam {

// The camera module's serial EEPROM (slave 0x50 on the bridge's serial bus), which holds the
// sensor's defect-pixel list. Same pattern as the bridge model: a field table over the
// EEPROM's byte addresses and a shadow of every byte; reads and writes travel as serial
// transfers through the bridge's serial-bus registers.
//
// Layout: bytes 0..3 signature 01 12 23 34; byte 9 bits 7..1 the entry count; entry i at
// 12 + 4i: column (low byte first), then row. Byte addresses travel as one byte, so an entry
// that would start at 256 or above would wrap onto the signature: the list keeps only the
// entries that fit below 256.
class EepromModel {
public:
    static constexpr uint32_t kFieldCount = 523;
    static constexpr uint32_t kRegisterCount = 524;
    static constexpr uint32_t kMaxDefects = 128;
    // Entries 0..60 lie wholly below byte 256.
    static constexpr uint32_t kAddressableDefects = (256 - 12) / 4;
    static constexpr uint16_t kSlaveAddress = 0x50;

    explicit EepromModel(AsicModel& bridge);
    EepromModel(const EepromModel&) = delete;
    EepromModel& operator=(const EepromModel&) = delete;

    // Byte address of `field`; 0xFFFFFFFF for an index out of range.
    uint32_t RegisterOf(uint32_t field) const;
    // The field's cached value; with `fromChip` its byte is read from the EEPROM first.
    // False for an index out of range or a failed read.
    bool ReadField(uint32_t field, uint16_t& out, bool fromChip);
    // Reads `count` bytes from `start` (in 5-byte chunks from the chip when `fromChip`) into
    // the shadow, and copies them to `out` when given. False for a range error or a failed
    // transfer (the shadow then keeps what it had).
    bool ReadRegisters(uint32_t start, uint16_t* out, uint32_t count, bool fromChip);
    // Writes `count` bytes from `start` in transfers of up to four data bytes; a count of 0
    // sends the address alone (sets the EEPROM's address pointer).
    bool WriteRegisters(uint32_t start, const uint16_t* values, uint32_t count);

    // Reads the defect list, once the bridge's serial clock is enabled: signature, count,
    // entries. An absent, blank or foreign EEPROM gives an empty list; a failed read ends the
    // list at the entries read so far. The bridge's slave address is restored afterwards.
    void Load();

    // The model's own arrays, valid for its lifetime.
    void GetDefectList(int32_t& count, const uint16_t*& x, const uint16_t*& y) const;

private:
    bool writeTransfer(uint32_t address, const uint16_t* data, uint32_t dataBytes);
    bool readTransfer(uint32_t byteCount, uint16_t (&window)[5]);

    AsicModel& bridge_;
    std::array<RegisterField, kFieldCount> fields_{};
    std::array<uint16_t, kRegisterCount> shadow_{};
    std::array<uint16_t, kRegisterCount> scratch_{};
    int32_t defectCount_ = 0;
    std::array<uint16_t, kMaxDefects> defectX_{};
    std::array<uint16_t, kMaxDefects> defectY_{};
};

}  // namespace vxcam
