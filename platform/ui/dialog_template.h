#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/window.h"

// A dialog as its resource describes it: sizes and positions in dialog units, which scale
// with the dialog's font. The model has one font metric, that of "MS Sans Serif" at 8
// points: base units of 6 x 13 pixels, so a horizontal dialog unit is 6/4 pixel and a vertical
// one 13/8 pixel, rounded down (toward minus infinity). A 265 x 350 DLU page is therefore
// 397 x 568 pixels.
namespace ui {

struct DialogControl {
    int32_t id = 0;
    std::string className;  // "BUTTON", "STATIC", "msctls_trackbar32", ...
    std::string text;       // ANSI bytes
    uint32_t style = 0;     // window style and the class's own style bits
    int32_t x = 0;
    int32_t y = 0;
    int32_t cx = 0;
    int32_t cy = 0;
};

struct DialogTemplate {
    int32_t id = 0;
    std::string title;
    std::string fontName = "MS Sans Serif";
    int32_t pointSize = 8;
    uint32_t style = 0;
    int32_t cx = 0;
    int32_t cy = 0;
    std::vector<DialogControl> controls;  // in tab order, which is also creation order
};

inline constexpr int32_t kDialogBaseUnitX = 6;
inline constexpr int32_t kDialogBaseUnitY = 13;

constexpr int32_t floorDiv(int32_t value, int32_t divisor) {
    const int32_t q = value / divisor;
    return (value % divisor != 0 && value < 0) ? q - 1 : q;
}
constexpr int32_t dialogUnitsToPixelsX(int32_t dlu) { return floorDiv(dlu * kDialogBaseUnitX, 4); }
constexpr int32_t dialogUnitsToPixelsY(int32_t dlu) { return floorDiv(dlu * kDialogBaseUnitY, 8); }

// Each of the four coordinates mapped on its own.
constexpr RECT dialogUnitsToPixels(const RECT& dlu) {
    return RECT{dialogUnitsToPixelsX(dlu.left), dialogUnitsToPixelsY(dlu.top), dialogUnitsToPixelsX(dlu.right),
                dialogUnitsToPixelsY(dlu.bottom)};
}

}  // namespace ui
