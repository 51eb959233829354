#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The values of the camera's "Effect" setting as vxcap names them.
namespace vxcap {

struct EffectName {
    uint32_t value;
    const char* name;
    const char* alias;  // another accepted spelling, or null
    const char* description;
};

// Every value that does something, in the order of the camera's cycle, then the frame file
// and the cycle itself.
std::span<const EffectName> effectNames();
// The first kCycleEntries of effectNames() are the camera's cycle, in its order.
inline constexpr int kCycleEntries = 28;
const EffectName* effectByValue(uint32_t value);
// A name, an alias or a number 0..255 (case ignored); nullopt otherwise.
std::optional<uint32_t> parseEffect(std::string_view text);

inline constexpr uint32_t kEffectFrameFileValue = 254;
inline constexpr uint32_t kEffectCycleValue = 255;

}  // namespace vxcap
