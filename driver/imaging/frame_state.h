#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vxcam {

// Which quantisation tables each of the bridge's two banks holds. The bridge compresses
// with the bank selected by field 61; a table is named by its quality level (the level's
// luma and chroma tables), so the record is the same on every host and holds no pointers.
struct BankRecord {
    static constexpr uint32_t kNotLoaded = 0xFFFFFFFF;  // the bank's tables are unknown

    std::array<uint32_t, 2> lumaTable{kNotLoaded, kNotLoaded};    // level of the luma table
    std::array<uint32_t, 2> chromaTable{kNotLoaded, kNotLoaded};  // level of the chroma table
    std::array<uint32_t, 2> level{kNotLoaded, kNotLoaded};
    uint32_t currentBank = 0;  // the bank the bridge was last switched to
    uint8_t bankConfirmed = 0;  // a frame compressed with currentBank has been seen
    uint8_t pad[3] = {};

    bool Loaded(uint32_t bank) const { return bank < 2 && level[bank] != kNotLoaded; }

    // The record in one word, as the frame-state block carries it: bits 7..0 the level of
    // bank 0, bits 15..8 that of bank 1 (0xFF: not loaded), bit 16 currentBank, bit 24
    // bankConfirmed. The table references follow from the levels.
    uint32_t Pack() const {
        const auto packLevel = [](uint32_t l) { return l == kNotLoaded ? 0xFFu : (l & 0xFFu); };
        return packLevel(level[0]) | packLevel(level[1]) << 8 | (currentBank & 1u) << 16 |
               uint32_t{bankConfirmed != 0 ? 1u : 0u} << 24;
    }

    static BankRecord Unpack(uint32_t word) {
        const auto unpackLevel = [](uint32_t b) { return b == 0xFFu ? kNotLoaded : b; };
        BankRecord r;
        for (uint32_t bank = 0; bank < 2; ++bank) {
            r.level[bank] = unpackLevel((word >> (8 * bank)) & 0xFFu);
            r.lumaTable[bank] = r.level[bank];
            r.chromaTable[bank] = r.level[bank];
        }
        r.currentBank = (word >> 16) & 1u;
        r.bankConfirmed = static_cast<uint8_t>((word >> 24) & 1u);
        return r;
    }

    bool operator==(const BankRecord&) const = default;
};
static_assert(sizeof(BankRecord) == 8 * sizeof(uint32_t));

// The 28-word block the controller publishes after every frame; the frame-processing
// thread copies it into the frame slot. Words 0..21 belong to the exposure loops, 22..27
// to the controller. Word 22 is the bank record packed into one word (BankRecord::Pack),
// a copy taken when the frame was processed.
struct FrameState {
    static constexpr size_t kWords = 28;

    double frameRateNow = 0.0;        // words 0, 1
    int32_t unitsPerHalfPeriod = 0;   // word 2
    uint32_t word3 = 0;
    double appliedGain = 0.0;         // words 4, 5
    double requestedGain = 0.0;       // words 6, 7
    uint32_t appliedExposure = 0;     // word 8
    uint32_t requestedExposure = 0;   // word 9
    uint32_t frameLengthSeen = 0;     // word 10
    uint32_t word11 = 0;
    double predictedY = 0.0;          // words 12, 13
    uint8_t skipOutput = 0;           // word 14, low byte
    uint8_t skipOutputPad[3] = {};
    uint32_t word15 = 0;
    std::array<double, 3> colourGains{};  // words 16..21: R, G, B
    uint32_t bankRecord = 0;          // word 22
    int32_t frameBudget = 0;          // word 23: bytes one frame may take
    int32_t frameTarget = 0;          // word 24: preferred size of one compressed frame
    int32_t frameRateStep = 0;        // word 25: 0..8
    uint8_t frameRateChanged = 0;     // word 26, low byte
    uint8_t frameRateChangedPad[3] = {};
    uint32_t reserved = 0;            // word 27

    // The block as 28 words, in word order.
    std::array<uint32_t, kWords> Words() const {
        std::array<uint32_t, kWords> w{};
        std::memcpy(w.data(), this, sizeof w);
        return w;
    }
};

static_assert(sizeof(FrameState) == FrameState::kWords * sizeof(uint32_t));
static_assert(offsetof(FrameState, unitsPerHalfPeriod) == 2 * 4);
static_assert(offsetof(FrameState, appliedGain) == 4 * 4);
static_assert(offsetof(FrameState, appliedExposure) == 8 * 4);
static_assert(offsetof(FrameState, predictedY) == 12 * 4);
static_assert(offsetof(FrameState, skipOutput) == 14 * 4);
static_assert(offsetof(FrameState, colourGains) == 16 * 4);
static_assert(offsetof(FrameState, bankRecord) == 22 * 4);
static_assert(offsetof(FrameState, frameRateChanged) == 26 * 4);
static_assert(offsetof(FrameState, reserved) == 27 * 4);

}  // namespace vxcam
