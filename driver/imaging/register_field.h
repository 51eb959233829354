#pragma once

#include <array>
#include <cstdint>

namespace vxcam {

// Right-aligned masks by field width: kFieldMask[w] = 2^w - 1 for w = 0..16.
inline constexpr std::array<uint16_t, 17> kFieldMask = [] {
    std::array<uint16_t, 17> masks{};
    for (uint32_t w = 0; w < masks.size(); ++w) {
        masks[w] = static_cast<uint16_t>((uint32_t{1} << w) - 1);
    }
    return masks;
}();

enum class FieldAccess : int32_t { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };

// One bit field of a device register with its cached value. The register models of the
// bridge, the sensor and the EEPROM keep a table of these next to a shadow of every
// register; the field keeps the shadow entry of its register in step with its value.
struct RegisterField {
    static constexpr uint16_t kEmpty = 0xFFFF;  // address of an unused table entry

    uint16_t address = kEmpty;
    uint8_t shift = 0;
    uint8_t width = 0;  // 1..16 bits
    uint16_t value = 0;  // right-aligned, already masked
    FieldAccess access = FieldAccess::ReadWrite;

    constexpr bool Used() const { return address != kEmpty; }
    constexpr uint16_t Mask() const { return kFieldMask[width < kFieldMask.size() ? width : 0]; }
    constexpr bool Readable() const { return access != FieldAccess::WriteOnly; }
    constexpr bool Writable() const { return access != FieldAccess::ReadOnly; }

    // Caches `v & mask` and puts it into the field's bits of `shadowEntry`, other bits kept.
    constexpr void Store(uint16_t v, uint16_t& shadowEntry) {
        const uint16_t mask = Mask();
        value = static_cast<uint16_t>(v & mask);
        shadowEntry = static_cast<uint16_t>((shadowEntry & ~(mask << shift)) | (value << shift));
    }

    // Takes the field's bits out of a register value read from the device.
    constexpr void Refresh(uint16_t registerValue, uint16_t& shadowEntry) {
        Store(static_cast<uint16_t>(registerValue >> shift), shadowEntry);
    }

    // The field's bits of a register value, right-aligned.
    constexpr uint16_t Extract(uint16_t registerValue) const {
        return static_cast<uint16_t>((registerValue >> shift) & Mask());
    }
};

}  // namespace vxcam
