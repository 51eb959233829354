#pragma once

#include <cstdint>
#include <string_view>

#include "glyphs/glyphs_5x7.h"

// Labels in pictures vxcap writes, in the shared 5 x 7 glyphs (letters drawn as capitals);
// characters without a glyph are blank.
namespace vxcap {

inline constexpr int kGlyphWidth = vxcam::glyphs::kGlyphWidth;
inline constexpr int kGlyphHeight = vxcam::glyphs::kGlyphHeight;
inline constexpr int kGlyphAdvance = kGlyphWidth + 1;

// Draws `text` into a 24-bit picture (blue, green, red; rows bottom first, `stride` bytes
// a row) with its top-left corner at column x, row y counted from the top, each font pixel
// `scale` x `scale` pixels. Pixels outside the picture are skipped.
void drawLabel(uint8_t* picture, int width, int height, int stride, int x, int y,
               std::string_view text, int scale, const uint8_t (&bgr)[3]);

// Width in pixels of `text` drawn at `scale`.
inline int labelWidth(std::string_view text, int scale) {
    return text.empty() ? 0 : (int(text.size()) * kGlyphAdvance - 1) * scale;
}

}  // namespace vxcap
