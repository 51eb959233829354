#pragma once

#include <string_view>

#include "canvas.h"
#include "glyphs/glyphs_5x7.h"

// Our own 5 x 7 bitmap font (capitals, digits and a little punctuation), drawn cell by cell
// at any scale. Large lettering fills the notches between diagonal neighbours so that the
// strokes read as straight lines rather than stairs.
namespace vxcam::frame_art {

struct TextStyle {
    double scaleX = 1;  // width of a font cell in pixels
    double scaleY = 1;  // height of a font cell in pixels
    Rgb colour;
    bool smooth = false;
    double outlineWidth = 0;  // 0: no outline
    Rgb outline;
    Point shadowOffset;  // (0, 0): no shadow
    Rgb shadow;
    double gap = 1;  // cells between characters
};

// Plain lettering of one colour, cells scaleX x scaleY pixels.
inline TextStyle Lettering(double scaleX, double scaleY, Rgb colour) {
    TextStyle style;
    style.scaleX = scaleX;
    style.scaleY = scaleY;
    style.colour = colour;
    return style;
}

using glyphs::kGlyphHeight;
using glyphs::kGlyphWidth;

double TextWidth(std::string_view text, const TextStyle& style);
double TextHeight(const TextStyle& style);

// Draws `text` with its top-left corner at `at`.
void DrawText(Canvas& canvas, Point at, std::string_view text, const TextStyle& style);
void DrawTextCentred(Canvas& canvas, double centreX, double top, std::string_view text,
                     const TextStyle& style);
void DrawTextRight(Canvas& canvas, double right, double top, std::string_view text,
                   const TextStyle& style);

}  // namespace vxcam::frame_art
