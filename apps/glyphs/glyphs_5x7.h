#pragma once

#include <array>
#include <cstddef>

// Our own 5 x 7 bitmap glyphs: capitals, digits and a little punctuation ('#' is ink). The
// capture program's labels and the photo-frame drawings both letter with them.
namespace vxcam::glyphs {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

struct Glyph {
    char c;
    std::array<const char*, kGlyphHeight> rows;
};

// The glyph of `c` (letters in either case give the capital), or null when there is none.
const Glyph* FindGlyph(char c);

// Whether the glyph has ink at column `col`, row `row` (false outside it).
inline bool GlyphInk(const Glyph& glyph, int col, int row) {
    return col >= 0 && row >= 0 && col < kGlyphWidth && row < kGlyphHeight &&
           glyph.rows[size_t(row)][col] == '#';
}

}  // namespace vxcam::glyphs
