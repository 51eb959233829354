/*
 * Hashes a slot into 64 bits by hashing its leading header, its middle and its trailing header
 * separately, then folding them with the length through a bit mixer.
 */
#include "slot_hash.h"

namespace vxcam::sim {
namespace {

uint64_t mix(uint64_t x) {  // splitmix64's finaliser
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// Each byte is xored in and then multiplied by a fixed constant, wrapping mod 2^64; an empty span
// returns the start value.
uint64_t SlotHash::bytes(std::span<const uint8_t> data) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : data) {
        h = (h ^ b) * 0x100000001B3ull;
    }
    return h;
}

// The parts are folded in a fixed order, so swapping head and tail changes the result.
uint64_t SlotHash::combine(uint64_t head, uint64_t middle, uint64_t tail, uint64_t length) {
    uint64_t h = mix(head);
    h = mix(h ^ middle);
    h = mix(h ^ tail);
    return mix(h ^ length);
}

uint64_t SlotHash::of(std::span<const uint8_t> slot) {
    // Slots shorter than two headers are hashed whole; a slot exactly two headers long takes the
    // split path with an empty middle.
    if (slot.size() < 2 * kHeaderSize) {
        return combine(bytes(slot), 0, 0, slot.size());
    }
    return combine(bytes(slot.first(kHeaderSize)),
                   bytes(slot.subspan(kHeaderSize, slot.size() - 2 * kHeaderSize)),
                   bytes(slot.last(kHeaderSize)), slot.size());
}

}  // namespace vxcam::sim
