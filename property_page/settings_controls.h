#pragma once

#include <cstdint>
#include <span>
#include <string>

// The page's controls and the camera properties behind them.
namespace vxprop {

// How a trackbar's value is shown beside it.
enum class ValueText {
    Value,        // "%d" of the value
    Hundredths,   // "%.2f" of value x 0.0001
    HueDegrees,   // "%d" of value / 10000 - 180
    SnapSize,     // "VGA", "SVGA", "XGA", "SXGA" by value
    Position,     // "%d" of the thumb's position
    TenThousands, // "%d" of value / 10000
};

struct TrackbarControl {
    int32_t id;
    int32_t textId;
    uint32_t property;
    int32_t min;
    int32_t max;
    int32_t scale;  // value = position x scale
    ValueText text;
    int32_t cacheDefault;
    // Sent only when the thumb is let go (not while it is dragged).
    bool sentOnRelease;
};

struct CheckControl {
    int32_t id;
    uint32_t property;
    int32_t cacheDefault;
};

// The colour gains' range while white balance is automatic, and otherwise.
inline constexpr int32_t kColourAutoMin = 80;
inline constexpr int32_t kColourAutoMax = 120;
inline constexpr int32_t kColourManualMin = 50;
inline constexpr int32_t kColourManualMax = 200;

std::span<const TrackbarControl> trackbars();
std::span<const CheckControl> checkBoxes();
const TrackbarControl* trackbar(int32_t id);

// The text beside a trackbar for `value` at `position`.
std::string valueText(const TrackbarControl& control, int32_t value, int32_t position);

}  // namespace vxprop
