/*
 * Turns the 5 x 7 glyph bitmaps into canvas shapes. ForEachPart walks the text, emitting one
 * scaled rectangle per inked cell and, when smoothing, a diamond for each bridged diagonal.
 * DrawText passes over the text up to three times, shadow, then outline, then face, so each later
 * pass paints over the one before. A character with no glyph still advances the pen and leaves a
 * blank.
 */
#include "font.h"

#include <array>

namespace vxcam::frame_art {

namespace {

using glyphs::FindGlyph;
using glyphs::Glyph;

bool On(const Glyph& glyph, int col, int row) { return glyphs::GlyphInk(glyph, col, row); }

// Calls `draw` with every shape that makes up the text.
template <class Draw>
void ForEachPart(Point at, std::string_view text, const TextStyle& style, Draw&& draw) {
    const double sx = style.scaleX;
    const double sy = style.scaleY;
    double x = at.x;
    for (char c : text) {
        const Glyph* glyph = FindGlyph(c);
        if (glyph != nullptr) {
            auto corner = [&](double col, double row) {
                return Point{x + col * sx, at.y + row * sy};
            };
            for (int row = 0; row < kGlyphHeight; ++row) {
                for (int col = 0; col < kGlyphWidth; ++col) {
                    if (On(*glyph, col, row)) {
                        const Point a = corner(col, row);
                        draw(Rect(a.x, a.y, a.x + sx, a.y + sy));
                    }
                    if (!style.smooth) {
                        continue;
                    }
                    // Diagonal neighbours whose shared corner has both other cells empty:
                    // bridge them with a diamond around that corner.
                    const bool down = On(*glyph, col, row) && On(*glyph, col + 1, row + 1) &&
                                      !On(*glyph, col + 1, row) && !On(*glyph, col, row + 1);
                    const bool up = On(*glyph, col + 1, row) && On(*glyph, col, row + 1) &&
                                    !On(*glyph, col, row) && !On(*glyph, col + 1, row + 1);
                    if (down || up) {
                        // The diamond reaches one cell from that shared corner in each direction.
                        // With cells (0,0) and (1,1) inked and (1,0) and (0,1) empty, it fills
                        // both notches.
                        draw(Polygon({corner(col + 1, row), corner(col + 2, row + 1),
                                      corner(col + 1, row + 2), corner(col, row + 1)}));
                    }
                }
            }
        }
        // The pen moves kGlyphWidth+gap cells. With a gap of 1 and scaleX 3 that is 18 pixels.
        x += (kGlyphWidth + style.gap) * sx;
    }
}

}  // namespace

double TextWidth(std::string_view text, const TextStyle& style) {
    if (text.empty()) {
        return 0;
    }
    // The trailing gap is left out: "AB" at scaleX 2 with gap 1 gives (12-1)*2 = 22.
    return (double(text.size()) * (kGlyphWidth + style.gap) - style.gap) * style.scaleX;
}

double TextHeight(const TextStyle& style) { return kGlyphHeight * style.scaleY; }

void DrawText(Canvas& canvas, Point at, std::string_view text, const TextStyle& style) {
    if (style.shadowOffset.x != 0 || style.shadowOffset.y != 0) {
        // The shadow is grown by outlineWidth so that it matches the outlined silhouette, only
        // offset.
        ForEachPart(at + style.shadowOffset, text, style, [&](const Shape& part) {
            canvas.fillGrown(part, style.outlineWidth, style.shadow);
        });
    }
    if (style.outlineWidth > 0) {
        ForEachPart(at, text, style, [&](const Shape& part) {
            canvas.fillGrown(part, style.outlineWidth, style.outline);
        });
    }
    // The face goes last so it covers the inner part of the outline.
    ForEachPart(at, text, style, [&](const Shape& part) { canvas.fill(part, style.colour); });
}

void DrawTextCentred(Canvas& canvas, double centreX, double top, std::string_view text,
                     const TextStyle& style) {
    DrawText(canvas, {centreX - TextWidth(text, style) / 2, top}, text, style);
}

void DrawTextRight(Canvas& canvas, double right, double top, std::string_view text,
                   const TextStyle& style) {
    DrawText(canvas, {right - TextWidth(text, style), top}, text, style);
}

}  // namespace vxcam::frame_art
