#pragma once

#include <cstdint>
#include <span>

namespace vxcam::sim {

// The 64-bit hash by which the picture stream's record names a frame slot's bytes (leading
// header, scan, trailing header). A slot of at least 112 bytes is hashed as its first 56
// bytes, the middle and its last 56 bytes, combined with the length, so that a sender can
// hash a scan it resends once; shorter ones as a whole with the length.
class SlotHash {
public:
    static constexpr size_t kHeaderSize = 56;

    static uint64_t of(std::span<const uint8_t> slot);
    // The hash of head + middle + tail, given FNV-1a hashes of the three parts.
    static uint64_t combine(uint64_t head, uint64_t middle, uint64_t tail, uint64_t length);
    // 64-bit FNV-1a.
    static uint64_t bytes(std::span<const uint8_t> data);
};

}  // namespace vxcam::sim
