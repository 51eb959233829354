#pragma once

#include <cstdint>

namespace vxcam::effects {

// The effects' shared pseudo-random generator: x := 0x6AC690C5 x + i (mod 2^32) with i = 0
// on the first draw after construction and 1 on every later one; each draw yields the low
// 20 bits of the new state (0 .. 1,048,575).
class RandomGenerator {
public:
    static constexpr uint32_t kInitialState = 30903;
    static constexpr uint32_t kMultiplier = 0x6AC690C5u;
    static constexpr uint32_t kMask = 0xFFFFF;

    uint32_t Draw() {
        state_ = kMultiplier * state_ + increment_;
        increment_ = 1;
        return state_ & kMask;
    }

private:
    uint32_t state_ = kInitialState;
    uint32_t increment_ = 0;
};

}  // namespace vxcam::effects
