#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vxcam {

// Reads the entropy-coded segment of a scan most significant bit first (T.81 F.2.2.5). A byte
// FF followed by 00 is a data byte FF; FF followed by anything else is a marker: the reader
// stops before it and supplies 1-bits from then on, as it does at the end of the input. Those
// padding bits are counted, so that the caller can tell a scan that was used up exactly from
// one that ran short.
class BitReader {
public:
    void Start(const uint8_t* begin, const uint8_t* end) {
        begin_ = begin;
        position_ = begin;
        end_ = end;
        buffer_ = 0;
        count_ = 0;
        padding_ = 0;
        marker_ = false;
    }

    // Makes at least 32 bits available.
    void Fill() {
        if (count_ < 32) {
            Refill();
        }
    }

    // The next n bits (1..32), not consumed.
    uint32_t Peek(int n) const { return static_cast<uint32_t>(buffer_ >> (64 - n)); }
    void Skip(int n) {
        buffer_ <<= n;
        count_ -= n;
    }
    uint32_t Take(int n) {
        const uint32_t bits = Peek(n);
        Skip(n);
        return bits;
    }

    // True once a bit past the real data has been consumed.
    bool PaddingConsumed() const { return count_ < padding_; }
    // True when the next 16 bits (the longest code) reach past the real data.
    bool NearPadding() const { return count_ - padding_ < 16; }

    // Input bytes after the last one that supplied a consumed bit: the unused bits of the
    // current byte are dropped and whole prefetched bytes are given back (a stuffed FF 00
    // counts as one byte).
    size_t BytesLeft() const {
        const int unused = count_ - padding_;
        const uint8_t* p = position_;
        for (int bytes = unused > 0 ? unused / 8 : 0; bytes > 0 && p > begin_; --bytes) {
            p -= (p - begin_ >= 2 && p[-1] == 0x00 && p[-2] == 0xFF) ? 2 : 1;
        }
        return static_cast<size_t>(end_ - p);
    }

private:
    void Refill() {
        // Fast path: eight input bytes without an FF go in as one word.
        if (!marker_ && end_ - position_ >= 8) {
            uint64_t word;
            std::memcpy(&word, position_, 8);
            word = __builtin_bswap64(word);
            const uint64_t inverted = ~word;
            const bool hasFF = ((inverted - 0x0101010101010101ULL) & ~inverted &
                                0x8080808080808080ULL) != 0;
            if (!hasFF) {
                const int bytes = (64 - count_) >> 3;
                buffer_ |= (word >> (64 - 8 * bytes)) << (64 - count_ - 8 * bytes);
                position_ += bytes;
                count_ += 8 * bytes;
                return;
            }
        }
        while (count_ <= 56) {
            uint32_t byte = 0xFF;
            if (marker_ || position_ == end_) {
                padding_ += 8;
            } else if (*position_ != 0xFF) {
                byte = *position_++;
            } else if (end_ - position_ >= 2 && position_[1] == 0x00) {
                position_ += 2;
            } else {
                marker_ = true;  // left for the marker reader
                padding_ += 8;
            }
            buffer_ |= static_cast<uint64_t>(byte) << (56 - count_);
            count_ += 8;
        }
    }

    const uint8_t* begin_ = nullptr;
    const uint8_t* position_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint64_t buffer_ = 0;  // valid bits at the top
    int count_ = 0;        // valid bits
    int padding_ = 0;      // of which supplied past the data (the lowest ones)
    bool marker_ = false;
};

}  // namespace vxcam
