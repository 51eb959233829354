#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "imaging/jpeg_tables.h"

namespace vxcam {

// Decode tables of one Huffman table (T.81 annex C and figure F.16), built at compile time.
// The next kLookBits bits of the stream index two lookups: `lookup` gives the symbol and its
// code length; for AC tables `fastAc` also gives, when the code and its extra bits fit in the
// lookahead, the zero run, the sign-extended coefficient and the bits they take together.
// Longer codes are decoded from the canonical code limits (maxCode / valueOffset).
class HuffmanTable {
public:
    static constexpr int kLookBits = 10;
    static constexpr int kLookSize = 1 << kLookBits;

    constexpr HuffmanTable(const jpeg::HuffmanSpec& spec, bool ac);

    // (code length << 8) | symbol; length 0 when the code is longer than kLookBits.
    std::array<uint16_t, kLookSize> lookup{};
    // (coefficient << 16) | (run << 8) | bits; 0 when the symbol is not decoded here
    // (end of block, zero run of 16, longer codes or extra bits beyond the lookahead).
    std::array<int32_t, kLookSize> fastAc{};

    // Decodes the code at the top of `code16` (the next 16 bits, MSB first) whose length is
    // above kLookBits: (length << 8) | symbol, or 0 when no code of the table matches.
    constexpr uint32_t DecodeLong(uint32_t code16) const {
        for (int length = kLookBits + 1; length <= 16; ++length) {
            const int32_t code = static_cast<int32_t>(code16 >> (16 - length));
            if (code <= maxCode_[length]) {
                return static_cast<uint32_t>(length) << 8 |
                       symbols_[static_cast<std::size_t>(code + valueOffset_[length])];
            }
        }
        return 0;
    }

private:
    std::array<int32_t, 18> maxCode_{};      // largest code of each length, -1 when none
    std::array<int32_t, 18> valueOffset_{};  // symbol index minus code, per length
    std::array<uint8_t, 256> symbols_{};
};

// Value of `bits` (s bits, s >= 1) as the signed amplitude of T.81 figure F.12.
constexpr int32_t ExtendAmplitude(uint32_t bits, int s) {
    const int32_t value = static_cast<int32_t>(bits);
    return value < (1 << (s - 1)) ? value - (1 << s) + 1 : value;
}

constexpr HuffmanTable::HuffmanTable(const jpeg::HuffmanSpec& spec, bool ac) {
    int index = 0;
    int32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = spec.counts[static_cast<std::size_t>(length - 1)];
        maxCode_[static_cast<std::size_t>(length)] = count == 0 ? -1 : code + count - 1;
        valueOffset_[static_cast<std::size_t>(length)] = index - code;
        for (int i = 0; i < count; ++i, ++index, ++code) {
            const uint8_t symbol = spec.symbols[index];
            symbols_[static_cast<std::size_t>(index)] = symbol;
            if (length > kLookBits) {
                continue;
            }
            const int spare = kLookBits - length;
            const int first = code << spare;
            for (int entry = first; entry < first + (1 << spare); ++entry) {
                lookup[static_cast<std::size_t>(entry)] =
                    static_cast<uint16_t>(length << 8 | symbol);
                const int run = symbol >> 4;
                const int size = symbol & 15;
                if (ac && size != 0 && length + size <= kLookBits) {
                    const uint32_t extra = static_cast<uint32_t>(entry >> (spare - size)) &
                                           ((1U << size) - 1U);
                    fastAc[static_cast<std::size_t>(entry)] =
                        ExtendAmplitude(extra, size) * 65536 | run << 8 | (length + size);
                }
            }
        }
        code <<= 1;
    }
    maxCode_[17] = 0x7FFFFFFF;  // never reached: DecodeLong stops at 16
}

// The four tables of annex K, the only ones the decoder uses.
extern const HuffmanTable kDcLuminanceTable;
extern const HuffmanTable kDcChrominanceTable;
extern const HuffmanTable kAcLuminanceTable;
extern const HuffmanTable kAcChrominanceTable;

}  // namespace vxcam
