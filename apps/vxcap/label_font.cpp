/*
 * Draws text into bottom-up 24-bit pictures: each character's glyph is looked up, enlarged by
 * `scale`, and its ink pixels are painted in the given colour, clipped to the picture.
 */
#include "label_font.h"

#include "glyphs/glyphs_5x7.h"

namespace vxcap {

void drawLabel(uint8_t* picture, int width, int height, int stride, int x, int y,
               std::string_view text, int scale, const uint8_t (&bgr)[3]) {
    for (size_t k = 0; k < text.size(); ++k) {
        const vxcam::glyphs::Glyph* glyph = vxcam::glyphs::FindGlyph(text[k]);
        if (glyph == nullptr) {
            continue;
        }
        // Every character keeps its slot, even one without a glyph, so later characters stay
        // aligned.
        const int left = x + int(k) * kGlyphAdvance * scale;
        for (int gy = 0; gy < kGlyphHeight * scale; ++gy) {
            const int row = y + gy;
            for (int gx = 0; gx < kGlyphWidth * scale; ++gx) {
                const int column = left + gx;
                // Dividing by scale maps each enlarged pixel back to its font cell.
                if (!vxcam::glyphs::GlyphInk(*glyph, gx / scale, gy / scale) || row < 0 ||
                    row >= height || column < 0 || column >= width) {
                    continue;
                }
                // Rows are stored bottom first, so row counted from the top flips to height-1-row.
                uint8_t* p = picture + size_t(height - 1 - row) * stride + size_t(column) * 3;
                p[0] = bgr[0];
                p[1] = bgr[1];
                p[2] = bgr[2];
            }
        }
    }
}

}  // namespace vxcap
