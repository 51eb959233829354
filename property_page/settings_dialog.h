#pragma once

#include <cstdint>

#include "ui/dialog_template.h"
#include "ui/resources.h"

// The module's own resources, in English: dialog 101 (the page) and strings 101 (the name
// of the localized resource library) and 102 (the page's title). The control ids are the
// ones the page's code works with; a localized library's dialog must use the same ids.
namespace vxprop {

inline constexpr uint32_t kSettingsDialog = 101;
inline constexpr uint32_t kStringLibraryName = 101;
inline constexpr uint32_t kStringTitle = 102;

namespace control {
inline constexpr int32_t kBrightness = 3041, kContrast = 3042, kBrightnessText = 3044,
                         kContrastText = 3046, kGamma = 3047, kGammaText = 3049, kBandwidth = 3051,
                         kBandwidthAuto = 3053, kMirror = 3055, kFlip = 3056, kHue = 3057,
                         kHueText = 3059, kSaturation = 3060, kReset = 3063, kSaturationText = 3065,
                         kLowLight = 3066, kSharpness = 3069, kSharpnessText = 3071, kExposure = 3072,
                         kExposureAuto = 3074, kRed = 3075, kGreen = 3076, kBlue = 3077,
                         kWhiteBalanceAuto = 3078, kIndoor = 3083, kHz50 = 3084, kHz60 = 3085,
                         kSnapSizeText = 3086, kBandwidthText = 3087, kExposureText = 3088,
                         kSnapSize = 3090, kOutdoor = 3091, kRedText = 3093, kGreenText = 3094,
                         kBlueText = 3095, kLedGroup = 3096, kLedOff = 3098, kLedOn = 3099,
                         kLedAuto = 3100, kBacklight = 3101, kMonochrome = 3102, kZoom = 3104,
                         kZoomText = 3105, kSave = 2, kRestore = 3;
}  // namespace control

// The module's dialog and string tables, as a resource library exports them.
const ui::DialogResource* ownDialogs(size_t* count);
const ui::ResourceString* ownStrings(size_t* count);

}  // namespace vxprop
