#pragma once

#include <cstdint>

// What the test's localized resource library (vxprop_localized) holds, for the test to
// compare with.
namespace vxcam::test {

inline constexpr char16_t kLocalizedTitle[] = u"Einstellungen";
// Dialog 101's size in dialog units: 300 x 200, so 450 x 325 pixels.
inline constexpr int32_t kLocalizedDialogCx = 300;
inline constexpr int32_t kLocalizedDialogCy = 200;

}  // namespace vxcam::test
