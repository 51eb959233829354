/*
 * Models the serial EEPROM behind the bridge. The constructor maps one field to each byte address.
 * Writes update the field table and the shadow, then go out as serial transfers of up to four
 * bytes. Reads first set the EEPROM's address pointer with an address-only write and then fetch at
 * most five bytes per transfer. Load uses these to check the signature, read the entry count and
 * decode the defect coordinates, switching the bridge's serial slave address for the duration. The
 * defect arrays are overwritten in place, so pointers from GetDefectList see each later load.
 */
#include "imaging/eeprom_model.h"

#include "imaging/asic_field_table.h"
#include "imaging/field_write_list.h"

namespace vxcam {
namespace {

using namespace asic_field;

constexpr uint16_t kSignature[4] = {0x01, 0x12, 0x23, 0x34};
// Shares byte 9 with field 9, which covers bit 0 alone.
constexpr uint32_t kCountField = 10;  // byte 9 bits 7..1
constexpr uint32_t kFirstEntry = 12;
// Largest read per serial transfer, matching the five-entry receive window.
constexpr uint32_t kChunk = 5;

}  // namespace

EepromModel::EepromModel(AsicModel& bridge) : bridge_(bridge) {
    for (uint32_t i = 0; i < kFieldCount; ++i) {
        RegisterField& f = fields_[i];
        f.access = FieldAccess::ReadWrite;
        f.width = 8;
        if (i <= 8) {
            f.address = uint16_t(i);
        } else if (i == 9) {
            f.address = 9;
            f.width = 1;
        } else if (i == kCountField) {
            f.address = 9;
            f.shift = 1;
            f.width = 7;
        } else {
            // Fields 11 and up skip bytes 10 and 11, so field 11 maps to byte 12, where the first
            // defect entry starts.
            f.address = uint16_t(i + 1);  // bytes 12..523; 10 and 11 have no field
        }
    }
}

uint32_t EepromModel::RegisterOf(uint32_t field) const {
    return field < kFieldCount ? fields_[field].address : 0xFFFFFFFFu;
}

bool EepromModel::ReadField(uint32_t field, uint16_t& out, bool fromChip) {
    if (field >= kFieldCount) {
        return false;
    }
    // Without fromChip this only range-checks and returns true, so `out` is the field's cached
    // value.
    bool ok = ReadRegisters(fields_[field].address, nullptr, 1, fromChip);
    out = fields_[field].value;
    return ok;
}

bool EepromModel::writeTransfer(uint32_t address, const uint16_t* data, uint32_t dataBytes) {
    uint8_t bytes[4] = {};
    // Only the low byte of each word is sent. Anything past four bytes is dropped from the buffer,
    // though dataBytes still goes to the bridge.
    for (uint32_t i = 0; i < dataBytes && i < 4; ++i) {
        bytes[i] = uint8_t(data[i] & 0xFF);
    }
    return bridge_.SerialWrite(address, bytes, dataBytes);
}

bool EepromModel::readTransfer(uint32_t byteCount, uint16_t (&window)[5]) {
    return bridge_.SerialRead(byteCount, window);
}

bool EepromModel::WriteRegisters(uint32_t start, const uint16_t* values, uint32_t count) {
    // The second test catches unsigned wrap-around. Null values are allowed only for a zero count.
    if (start + count > kRegisterCount || start + count < start || (count > 0 && !values)) {
        return false;
    }
    // The model is updated before any transfer, so a failed transfer still leaves the new values
    // in the shadow.
    for (RegisterField& f : fields_) {
        if (f.Writable() && f.address >= start && f.address < start + count) {
            f.Store(uint16_t(values[f.address - start] >> f.shift), shadow_[f.address]);
        }
    }
    // Example: a count of 6 sends one 4-byte transfer at start and then a 2-byte transfer at start
    // + 4.
    const uint32_t groups = count / 4;
    for (uint32_t i = 0; i < groups; ++i) {
        if (!writeTransfer(start + 4 * i, values + 4 * i, 4)) {
            return false;
        }
    }
    const uint32_t rest = count % 4;
    // With a count of 0 both tests fail, and the final call sends the address with no data;
    // ReadRegisters relies on this to position the pointer.
    if (groups > 0 && rest == 0) {
        return true;
    }
    return writeTransfer(start + 4 * groups, values ? values + 4 * groups : nullptr, rest);
}

bool EepromModel::ReadRegisters(uint32_t start, uint16_t* out, uint32_t count, bool fromChip) {
    if (start + count > kRegisterCount || start + count < start) {
        return false;
    }
    if (fromChip && count > 0) {
        // Example: a count of 7 gives two chunks of 5 and 2 bytes.
        const uint32_t chunks = (count + kChunk - 1) / kChunk;
        for (uint32_t i = 0; i < chunks; ++i) {
            const uint32_t bytes = i + 1 < chunks ? kChunk : count - kChunk * (chunks - 1);
            uint16_t window[5] = {};
            if (!WriteRegisters(start + kChunk * i, nullptr, 0) || !readTransfer(bytes, window)) {
                return false;
            }
            // The bytes received are the last `bytes` of the five.
            for (uint32_t j = 0; j < bytes; ++j) {
                // With bytes = 2, the received bytes are window[3] and window[4].
                scratch_[kChunk * i + j] = window[kChunk - bytes + j];
            }
        }
        // Fields are refreshed only after every chunk succeeded; on failure the function returns
        // early and the shadow is untouched.
        for (RegisterField& f : fields_) {
            if (f.Readable() && f.address >= start && f.address < start + count) {
                f.Refresh(scratch_[f.address - start], shadow_[f.address]);
            }
        }
    }
    if (out != nullptr) {
        for (uint32_t j = 0; j < count; ++j) {
            out[j] = shadow_[start + j];
        }
    }
    return true;
}

void EepromModel::Load() {
    // With no serial clock the previous defect count is kept.
    if (bridge_.GetSettings().serialClock == 0) {
        return;
    }
    uint16_t saved = 0;
    bridge_.ReadField(kSerialSlave, saved, true);
    bridge_.WriteField(kSerialSlave, kSlaveAddress);

    bool signature = true;
    // Stops at the first byte that fails to read or differs from the signature.
    for (uint32_t i = 0; i < 4 && signature; ++i) {
        uint16_t byte = 0;
        signature = ReadField(i, byte, true) && byte == kSignature[i];
    }
    uint16_t listed = 0;
    int32_t count = 0;
    if (signature && ReadField(kCountField, listed, true)) {
        // Counts above 61 are capped, so no entry address wraps past byte 255.
        const uint32_t wanted = listed < kAddressableDefects ? listed : kAddressableDefects;
        for (uint32_t i = 0; i < wanted; ++i) {
            uint16_t v[4];
            if (!ReadRegisters(kFirstEntry + 4 * i, v, 4, true)) {
                break;  // keep the entries read so far, never a stale one
            }
            // The low byte comes first: v[0] = 0x34 and v[1] = 0x01 give 0x0134.
            defectX_[i] = uint16_t((v[1] & 0xFF) << 8 | (v[0] & 0xFF));
            defectY_[i] = uint16_t((v[3] & 0xFF) << 8 | (v[2] & 0xFF));
            count = int32_t(i + 1);
        }
    }
    defectCount_ = count;
    bridge_.WriteField(kSerialSlave, saved);
}

void EepromModel::GetDefectList(int32_t& count, const uint16_t*& x, const uint16_t*& y) const {
    count = defectCount_;
    x = defectX_.data();
    y = defectY_.data();
}

}  // namespace vxcam
