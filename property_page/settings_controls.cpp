/*
 * Holds the page's constant tables: one row per trackbar and per check box, linking a control id
 * to its camera property, position range, scale, starting cache value and display. The page looks
 * rows up by control id through trackbar, and walks all of them through trackbars and checkBoxes
 * when it fills its cache. valueText turns a property value or a thumb position into the text
 * shown beside a trackbar.
 */
#include "property_page/settings_controls.h"

#include <cstdio>
#include <iterator>

#include "property_page/settings_dialog.h"
#include "vxcam/camera_property_set.h"

namespace vxprop {
namespace {

namespace c = control;
namespace p = vxcam::camera_set;

// Columns follow TrackbarControl. For example, contrast positions 100 to 200 times scale 100 give
// values 10000 to 20000, shown as "1.00" to "2.00". Hue positions 0 to 360 times 10000 are shown
// as -180 to 180.
constexpr TrackbarControl kTrackbars[] = {
    {c::kBrightness, c::kBrightnessText, p::kBrightness, 0, 63, 1, ValueText::Value, 0, false},
    {c::kContrast, c::kContrastText, p::kContrast, 100, 200, 100, ValueText::Hundredths, 10000, false},
    {c::kGamma, c::kGammaText, p::kGamma, 0, 100, 100, ValueText::Hundredths, 6400, false},
    {c::kHue, c::kHueText, p::kHue, 0, 360, 10000, ValueText::HueDegrees, 180, false},
    {c::kSaturation, c::kSaturationText, p::kSaturation, 0, 299, 100, ValueText::Hundredths, 14000, false},
    {c::kSharpness, c::kSharpnessText, p::kSharpness, 0, 799, 100, ValueText::Hundredths, 30000, false},
    {c::kSnapSize, c::kSnapSizeText, p::kSnapshotSize, 0, 3, 1, ValueText::SnapSize, 0, false},
    {c::kZoom, c::kZoomText, p::kDigitalZoom, 0, 64, 1, ValueText::Position, 0, true},
    {c::kBandwidth, c::kBandwidthText, p::kBandwidth, 1, 8, 1, ValueText::Value, 8, true},
    {c::kExposure, c::kExposureText, p::kExposure, 0, 255, 10000, ValueText::TenThousands, 60, true},
    {c::kRed, c::kRedText, p::kRedGain, kColourAutoMin, kColourAutoMax, 100, ValueText::Hundredths, 0, false},
    {c::kGreen, c::kGreenText, p::kGreenGain, kColourAutoMin, kColourAutoMax, 100, ValueText::Hundredths, 0,
     false},
    {c::kBlue, c::kBlueText, p::kBlueGain, kColourAutoMin, kColourAutoMax, 100, ValueText::Hundredths, 0, false},
};

// Starting cache values: the bandwidth, exposure and white-balance automatic modes are on, every
// other switch is off.
constexpr CheckControl kChecks[] = {
    {c::kMirror, p::kMirror, 0},           {c::kFlip, p::kFlip, 0},
    {c::kBandwidthAuto, p::kBandwidthAuto, 1}, {c::kExposureAuto, p::kExposureAuto, 1},
    {c::kWhiteBalanceAuto, p::kWhiteBalanceAuto, 1}, {c::kBacklight, p::kBacklight, 0},
    {c::kLowLight, p::kLowLight, 0},       {c::kMonochrome, p::kMonochrome, 0},
};

}  // namespace

std::span<const TrackbarControl> trackbars() { return kTrackbars; }
std::span<const CheckControl> checkBoxes() { return kChecks; }

// A linear search that returns null for an id that is not a trackbar, such as a check box; scroll
// checks for that null.
const TrackbarControl* trackbar(int32_t id) {
    for (const TrackbarControl& control : kTrackbars) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

std::string valueText(const TrackbarControl& control, int32_t value, int32_t position) {
    static constexpr const char* kSnapSizes[] = {"VGA", "SVGA", "XGA", "SXGA"};
    char text[32];
    switch (control.text) {
    case ValueText::Value:
        std::snprintf(text, sizeof text, "%d", value);
        break;
    case ValueText::Hundredths:
        // For example, 14000 gives 1.4, shown as "1.40".
        std::snprintf(text, sizeof text, "%.2f", value * 0.0001);
        break;
    case ValueText::HueDegrees:
        // For example, position 200 times 10000 gives 2000000, and 200 - 180 shows "20".
        std::snprintf(text, sizeof text, "%d", value / 10000 - 180);
        break;
    case ValueText::SnapSize:
        // A value the driver should never report is shown as what it is.
        if (value >= 0 && value < static_cast<int32_t>(std::size(kSnapSizes))) {
            return kSnapSizes[value];
        }
        std::snprintf(text, sizeof text, "%d", value);
        break;
    case ValueText::Position:
        // Shows the thumb position rather than the value, so scroll can show it during a drag
        // before anything is sent.
        std::snprintf(text, sizeof text, "%d", position);
        break;
    case ValueText::TenThousands:
        // For example, exposure position 6 times 10000 gives 60000, shown as "6"; a value below
        // 10000 shows "0".
        std::snprintf(text, sizeof text, "%d", value / 10000);
        break;
    }
    return text;
}

}  // namespace vxprop
