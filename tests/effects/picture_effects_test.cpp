// The picture effects on small synthetic pictures, and their constant tables.
#include "effects/picture_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "effects/effect_buffers.h"
#include "effects/effect_tables.h"
#include "effects/random_generator.h"

namespace {

using vxcam::effects::Curve;
using vxcam::effects::EffectBuffers;
using vxcam::effects::PictureEffects;
using vxcam::effects::RandomGenerator;
namespace fx = vxcam::effects;

// A 24-bit picture: rows of 3w bytes, storage row r first.
struct Picture {
    int32_t w;
    int32_t h;
    std::vector<uint8_t> bytes;

    // All three bytes of every pixel start at fill.
    Picture(int32_t width, int32_t height, uint8_t fill = 0)
        : w(width), h(height), bytes(size_t(width) * size_t(height) * 3, fill) {}
    uint8_t* data() { return bytes.data(); }
    uint8_t* at(int32_t r, int32_t c) {
        return bytes.data() + (size_t(r) * size_t(w) + size_t(c)) * 3;
    }
    // Returns a copy of the pixel's three bytes. It works on a const picture and compares directly
    // with Bgr.
    std::array<uint8_t, 3> pixel(int32_t r, int32_t c) const {
        const uint8_t* p = bytes.data() + (size_t(r) * size_t(w) + size_t(c)) * 3;
        return {p[0], p[1], p[2]};
    }
};

using Bgr = std::array<uint8_t, 3>;

// Deterministic noise in every byte.
Picture NoisePicture(int32_t w, int32_t h, uint32_t seed = 1) {
    Picture p(w, h);
    uint32_t x = seed;
    for (uint8_t& b : p.bytes) {
        // A different linear congruential step from the module test's; each byte is the top 8 bits
        // of the state.
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return p;
}

// Every pixel tells where it is: blue the column, green the row, red 1 (never black).
Picture CoordinatePicture(int32_t w, int32_t h) {
    // Red 1 keeps every input pixel from being pure black, so a black output pixel was blacked by
    // the effect. Blue and green wrap past 255 because they are single bytes.
    Picture p(w, h);
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            uint8_t* q = p.at(r, c);
            q[0] = uint8_t(c), q[1] = uint8_t(r), q[2] = 1;
        }
    }
    return p;
}

class PictureEffectsTest : public ::testing::Test {
protected:
    std::unique_ptr<EffectBuffers> buffers = std::make_unique<EffectBuffers>();
    // The effects are built over the same EffectBuffers the tests read, so work, conversion and
    // cachedFrameIndex can be inspected after a call.
    std::unique_ptr<PictureEffects> effects = std::make_unique<PictureEffects>(*buffers);

    // Runs an effect that writes a new picture, as the module does: into the work buffer.
    using OutEffect = void (PictureEffects::*)(int32_t, int32_t, const uint8_t*, uint8_t*);
    Picture RunOut(OutEffect effect, Picture& in) {
        (effects.get()->*effect)(in.w, in.h, in.data(), buffers->work);
        Picture out(in.w, in.h);
        std::copy_n(buffers->work, out.bytes.size(), out.bytes.begin());
        return out;
    }
};

// ---------------------------------------------------------------------------------------
// Random generator

TEST(EffectRandomGenerator, FirstDrawHasNoIncrementLaterOnesAddOne) {
    RandomGenerator random;
    // The first draw multiplies the seed constant by 30903 with no addition. Only the low 20 bits
    // (mask 0xFFFFF) are returned, while the full 32-bit state carries on.
    uint32_t x = 0x6AC690C5u * 30903u;
    EXPECT_EQ(random.Draw(), x & 0xFFFFF);
    for (int i = 0; i < 3; ++i) {
        // Each later draw is state x multiplier + 1, in unsigned 32-bit arithmetic that wraps.
        x = 0x6AC690C5u * x + 1;
        EXPECT_EQ(random.Draw(), x & 0xFFFFF);
    }
}

// ---------------------------------------------------------------------------------------
// Per-byte effects

TEST_F(PictureEffectsTest, NegativeTwiceGivesTheInputBack) {
    Picture p = NoisePicture(88, 72);
    const Picture original = p;
    effects->Negative(p.w, p.h, p.data());
    // One byte is checked directly as 255 - x. The second pass then restores every byte, because
    // 255 - (255 - x) = x.
    EXPECT_EQ(p.pixel(3, 5)[1], 255 - original.pixel(3, 5)[1]);
    effects->Negative(p.w, p.h, p.data());
    EXPECT_EQ(p.bytes, original.bytes);
}

TEST_F(PictureEffectsTest, GrainIsTheTileRepeatedEvery64PixelsOnEveryFrame) {
    // Mid grey never clamps, so every byte shows the tile's value.
    for (int frame = 0; frame < 2; ++frame) {
        // 150 x 140 crosses the 64-pixel tile boundary twice in each direction. A fresh mid-grey
        // picture on each of two frames shows that the grain does not move between frames.
        Picture p(150, 140, 128);
        effects->FilmGrain(p.w, p.h, p.data());
        for (int32_t r = 0; r < p.h; ++r) {
            for (int32_t c = 0; c < p.w; ++c) {
                // The tile is indexed by row mod 64 and column mod 64, and the same offset goes to
                // all three bytes of a pixel.
                const int32_t expected = 128 + fx::kGrainTile[size_t(r % 64)][size_t(c % 64)];
                ASSERT_EQ(p.pixel(r, c),
                          (Bgr{uint8_t(expected), uint8_t(expected), uint8_t(expected)}))
                    << "frame " << frame << " row " << r << " column " << c;
            }
        }
    }
    // Bytes near the ends clamp.
    Picture dark(64, 1, 0);
    effects->FilmGrain(dark.w, dark.h, dark.data());
    for (int32_t c = 0; c < 64; ++c) {
        // On black, negative tile values clamp to 0 and positive ones pass as they are.
        EXPECT_EQ(dark.pixel(0, c)[0], std::max<int32_t>(fx::kGrainTile[0][size_t(c)], 0));
    }
}

TEST_F(PictureEffectsTest, ColourScreenDoublesOneChannelByRowAndColumn) {
    // Doubled channel for (row mod 6, column mod 2); 0 blue, 1 green, 2 red.
    const int kChannel[6][2] = {{0, 1}, {0, 2}, {1, 2}, {1, 0}, {2, 0}, {2, 1}};
    // 12 rows cover the six-row pattern twice, and 20 columns cover the two-column pattern ten
    // times.
    Picture in(20, 12);
    for (int32_t r = 0; r < in.h; ++r) {
        for (int32_t c = 0; c < in.w; ++c) {
            uint8_t* q = in.at(r, c);
            q[0] = 100, q[1] = 60, q[2] = 200;
        }
    }
    const Picture out = RunOut(&PictureEffects::ColourScreen, in);
    for (int32_t r = 0; r < in.h; ++r) {
        for (int32_t c = 0; c < in.w; ++c) {
            Bgr expected{100, 60, 200};
            // For row 7, column 3, kChannel[1][1] is 2, so red 200 doubles to 400 and clamps at
            // 255.
            const int ch = kChannel[r % 6][c % 2];
            expected[size_t(ch)] = uint8_t(std::min(2 * expected[size_t(ch)], 255));
            ASSERT_EQ(out.pixel(r, c), expected) << "row " << r << " column " << c;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Neighbourhood effects

TEST_F(PictureEffectsTest, EdgesLeaveTheOuterRowsAndColumnsBlack) {
    Picture p = NoisePicture(88, 72);
    effects->Edges(p.w, p.h, p.data());
    // The top row and the last two rows are black, so the bottom has one more black row than the
    // top.
    for (int32_t r : {0, p.h - 2, p.h - 1}) {
        for (int32_t c = 0; c < p.w; ++c) ASSERT_EQ(p.pixel(r, c), (Bgr{0, 0, 0})) << r << "," << c;
    }
    // The first and last columns are black on every row.
    for (int32_t r = 0; r < p.h; ++r) {
        for (int32_t c : {0, p.w - 1}) ASSERT_EQ(p.pixel(r, c), (Bgr{0, 0, 0})) << r << "," << c;
    }
}

TEST_F(PictureEffectsTest, EdgesWeighAStepByDirection) {
    // A step of 40 at column (or row) 10. The horizontal gradient counts only the
    // bottom-right and top-left corners, so a step between rows scores 40 + 160 = 200 and one
    // between columns 120 + 0.
    struct Case {
        bool stepBetweenRows;
        int32_t before, after;  // the two positions next to the step
        int32_t strength;
    };
    for (const Case& k : {Case{false, 9, 10, 120}, Case{true, 9, 10, 200}}) {
        // A 24 x 24 black picture in which every pixel at index 10 or later, along the step's
        // direction, is set to 40.
        Picture p(24, 24);
        for (int32_t r = 0; r < p.h; ++r) {
            for (int32_t c = 0; c < p.w; ++c) {
                if ((k.stepBetweenRows ? r : c) >= 10) std::fill_n(p.at(r, c), 3, uint8_t(40));
            }
        }
        effects->Edges(p.w, p.h, p.data());
        // The expected brightness is the edge curve at that strength; by the table test, the curve
        // is 255 from 200 on.
        const uint8_t edge = fx::kEdgeCurve[size_t(k.strength)];
        // Positions 1 to 20 along row 12 or column 12, away from the black border. Only the two
        // pixels next to the step may light.
        for (int32_t pos = 1; pos < 21; ++pos) {
            const uint8_t expected = (pos == k.before || pos == k.after) ? edge : 0;
            const Bgr got = k.stepBetweenRows ? p.pixel(pos, 12) : p.pixel(12, pos);
            EXPECT_EQ(got, (Bgr{expected, expected, expected})) << "position " << pos;
        }
    }
}

TEST_F(PictureEffectsTest, ReliefOfAFlatPictureIs181Everywhere) {
    // An odd size (37 x 15) as well as an offered one.
    for (const auto& [w, h] : {std::pair{88, 72}, std::pair{37, 15}}) {
        Picture in(w, h, 77);
        // A flat 77 in every byte must give 181 in every byte of the output, whatever the size.
        const Picture out = RunOut(&PictureEffects::Relief, in);
        EXPECT_TRUE(
            std::all_of(out.bytes.begin(), out.bytes.end(), [](uint8_t b) { return b == 181; }))
            << w << "x" << h;
    }
}

TEST_F(PictureEffectsTest, EffectsThatBorrowTheImageBufferMarkItClobbered) {
    struct Case {
        const char* name;
        std::function<void(Picture&)> run;
    };
    const Case cases[] = {
        {"relief", [&](Picture& p) { effects->Relief(p.w, p.h, p.data(), buffers->work); }},
        {"edges", [&](Picture& p) { effects->Edges(p.w, p.h, p.data()); }},
        {"zoom blur", [&](Picture& p) { effects->ZoomBlur(p.w, p.h, p.data()); }},
    };
    for (const Case& k : cases) {
        // Set to a frame index before each run, so a -1 afterwards can only come from the effect.
        buffers->cachedFrameIndex = 3;
        Picture p = NoisePicture(32, 24);
        k.run(p);
        EXPECT_EQ(buffers->cachedFrameIndex, -1) << k.name;
    }
}

TEST_F(PictureEffectsTest, OilPaintNeedsFiveRowsAndFiveColumns) {
    // With fewer than 5 rows or columns, nothing is written.
    for (const auto& [w, h] : {std::pair{40, 4}, std::pair{4, 40}, std::pair{1, 1}}) {
        Picture p = NoisePicture(w, h);
        const Picture original = p;
        effects->OilPaint(p.w, p.h, p.data());
        EXPECT_EQ(p.bytes, original.bytes) << w << "x" << h;
    }
    // Five of each is enough: the pixel right of the centre is written.
    Picture p(5, 5, 8);
    // In a 5 x 5 picture the window fits once, and only pixel (2, 3) is written.
    effects->OilPaint(p.w, p.h, p.data());
    EXPECT_EQ(p.pixel(2, 3), (Bgr{8, 8, 8}));  // (3 x 8) / 4 + 8 / 4
    Picture q(5, 5, 101);
    effects->OilPaint(q.w, q.h, q.data());
    EXPECT_EQ(q.pixel(2, 3), (Bgr{100, 100, 100}));  // (3 x 101) / 4 + 101 / 4
    // The centre pixel is not the one written, so it keeps 101.
    EXPECT_EQ(q.pixel(2, 2), (Bgr{101, 101, 101}));
}

// ---------------------------------------------------------------------------------------
// Soft white border (zoom blur of a flat picture leaves the flat picture, then fades it)

TEST_F(PictureEffectsTest, SoftWhiteBorderFadesByDistanceColumnsOneStepFurther) {
    // A flat 100. The zoom blur averages equal samples, so only the border changes bytes.
    Picture p(160, 120, 100);
    effects->ZoomBlur(p.w, p.h, p.data());
    const int32_t n = 16;  // max(160, 120) / 10
    // 255 / 16 + 1 = 16 brightness steps a level.
    const int32_t step = 255 / n + 1;
    for (int32_t r = 0; r < p.h; ++r) {
        for (int32_t c = 0; c < p.w; ++c) {
            const int32_t fromRow = std::min(r, p.h - 1 - r);
            // Columns count one further from the edge than rows: column 0 is at level 1, row 0 at
            // level 0.
            const int32_t fromColumn = std::min(c, p.w - 1 - c) + 1;
            const int32_t i = std::min(fromRow, fromColumn);
            uint8_t expected = 100;
            if (i < n) {
                // Level i fades toward white with g = 16 i and g x 100 / 255 - g + 255. Level 1
                // gives 6 - 16 + 255 = 245, and level 15 (g 240) gives 94 - 240 + 255 = 109.
                const int32_t g = std::min(i * step, 255);
                expected = uint8_t(g * 100 / 255 - g + 255);
            }
            ASSERT_EQ(p.pixel(r, c), (Bgr{expected, expected, expected})) << r << "," << c;
        }
    }
    EXPECT_EQ(p.pixel(0, 0)[0], 255);                         // level 0
    EXPECT_EQ(p.pixel(60, 0)[0], 16 * 100 / 255 - 16 + 255);  // outermost column: level g(1)
}

// ---------------------------------------------------------------------------------------
// The zoom blur and the oil paint against their plain pixel-by-pixel form

// Zoom blur without the border: each pixel of each row pair averages the samples taken
// before the first that leaves the picture. Samples lie at or beyond the pair, in pixels
// still unchanged, so they are read from the input.
Picture ZoomBlurDirect(const Picture& in) {
    Picture out = in;
    // cx is the column just left of centre and cy the first row of the lower half. m is the number
    // of samples a pixel can take: 640 / 80 + 12 = 20 at width 80, and 640 / 1280 + 12 = 12 at
    // width 1280.
    const int32_t cx = in.w / 2 - 1, cy = in.h / 2, m = 640 / in.w + 12;
    // Pairs spread out from the centre. Pair 0 is rows cy - 1 and cy, and pair cy - 1 reaches row
    // 0.
    for (int32_t pair = 0; pair < cy; ++pair) {
        const int32_t u = cy - 1 - pair, d = cy + pair;
        for (int32_t j = 0; j < in.w; ++j) {
            std::array<int32_t, 6> sum{};
            int32_t n = 0;
            for (int32_t k = 1; k <= m; ++k) {
                // Sample k moves the rows out by k x pair / 128 and the column away from cx by k x
                // (j - cx) / 128, both rounded down. For pair 64 and k 10, t = 640 >> 7 = 5.
                const int32_t t = (k * pair) >> 7, o = j + ((k * (j - cx)) >> 7);
                // The last row and the last column are never sampled. The first sample outside
                // ends the pixel's sum, even if later ones would fall inside.
                if (u - t < 0 || d + t >= in.h - 1 || o < 0 || o >= in.w - 1) break;
                for (size_t ch = 0; ch < 3; ++ch) {
                    sum[ch] += in.pixel(u - t, o)[ch];
                    sum[3 + ch] += in.pixel(d + t, o)[ch];
                }
                ++n;
            }
            // With no sample taken, the pixel keeps its value.
            for (size_t ch = 0; n > 0 && ch < 3; ++ch) {
                out.at(u, j)[ch] = uint8_t(sum[ch] / n);
                out.at(d, j)[ch] = uint8_t(sum[3 + ch] / n);
            }
        }
    }
    return out;
}

// Oil paint as a window of per-bin counts and sums, updated pixel by pixel.
void OilPaintDirect(Picture& p) {
    if (p.w < 5 || p.h < 5) return;
    // The weights total 128, so >> 7 would give a luma of 0 to 255, and >> 11 gives one of 16 bins
    // of 16 luma steps each.
    auto bin = [](const uint8_t* q) { return (76 * q[1] + 38 * q[2] + 14 * q[0]) >> 11; };
    // Each band of five rows writes its middle row, r + 2, in place. Later columns and bands read
    // those written pixels.
    for (int32_t r = 0; r + 4 < p.h; ++r) {
        int32_t count[16] = {}, sum[16][3] = {}, best = 0, largest = 0;
        bool recount = false;
        // Adds (sign 1) or removes (sign -1) one column of five pixels in the bin counts and
        // channel sums. Adding makes a bin best once it passes largest. Removing from best lowers
        // largest, and below 6 it asks for a full recount before the next write.
        auto update = [&](int32_t c, int32_t sign) {
            for (int32_t y = r; y < r + 5; ++y) {
                const uint8_t* q = p.at(y, c);
                const int32_t x = bin(q);
                count[x] += sign;
                for (int ch = 0; ch < 3; ++ch) sum[x][ch] += sign * q[ch];
                if (sign > 0 && count[x] > largest) best = x, largest = count[x];
                if (sign < 0 && x == best && --largest < 6) recount = true;
            }
        };
        // The first window holds columns 0 to 4, centred on column 2.
        for (int32_t c = 0; c < 5; ++c) update(c, 1);
        for (int32_t k = 2; k <= p.w - 3; ++k) {
            // Sliding by one drops column k - 3 and adds column k + 2, so the window holds columns
            // k - 2 to k + 2.
            if (k > 2) update(k - 3, -1), update(k + 2, 1);
            if (recount) {
                // max_element returns the first of equal counts, so ties go to the lowest bin.
                best = int32_t(std::max_element(count, count + 16) - count);
                largest = count[best];
                recount = false;
            }
            uint8_t* q = p.at(r + 2, k + 1);
            for (int ch = 0; ch < 3; ++ch) {
                // Three quarters of the leading bin's mean plus a quarter of the pixel. A flat 50
                // gives (150 >> 2) + (50 >> 2) = 37 + 12 = 49.
                q[ch] = uint8_t(
                    std::clamp(((3 * (sum[best][ch] / largest)) >> 2) + (q[ch] >> 2), 0, 255));
            }
        }
    }
}

TEST_F(PictureEffectsTest, ZoomBlurTakesEverySampleItsPixelAllows) {
    // 80 and more columns take the chunked sums, fewer the bytewise ones (as do some chunks
    // when the first row is sampled, at odd heights); the soft border leaves every pixel at
    // least n rows and n columns in unchanged.
    for (const auto& [w, h] : {std::pair{80, 60}, std::pair{88, 72}, std::pair{200, 150},
                               std::pair{1280, 24}, std::pair{96, 61}, std::pair{45, 33}}) {
        // The seed depends on the size, so each size gets its own noise.
        Picture p = NoisePicture(w, h, uint32_t(3 * w + h));
        const Picture expected = ZoomBlurDirect(p);
        effects->ZoomBlur(p.w, p.h, p.data());
        // The border reaches n pixels in from each side; for 200 x 150, n is max(20, 15) = 20.
        // Only the interior is compared.
        const int32_t n =
            std::max(std::min(std::max(w / 10, 6), 60), std::min(std::max(h / 10, 6), 60));
        for (int32_t r = n; r < h - n; ++r) {
            for (int32_t c = n; c < w - n; ++c) {
                ASSERT_EQ(p.pixel(r, c), expected.pixel(r, c))
                    << w << "x" << h << " at " << r << "," << c;
            }
        }
    }
}

TEST_F(PictureEffectsTest, OilPaintFollowsItsWindowPixelByPixel) {
    for (const auto& [w, h] :
         {std::pair{5, 5}, std::pair{6, 9}, std::pair{33, 17}, std::pair{88, 72}}) {
        Picture p = NoisePicture(w, h, uint32_t(w * h));
        // Smooth it a little so that bins repeat and the leading bin lasts.
        for (size_t i = 3; i < p.bytes.size(); ++i) {
            p.bytes[i] = uint8_t((p.bytes[i] + 3 * p.bytes[i - 3]) / 4);
        }
        Picture expected = p;
        OilPaintDirect(expected);
        effects->OilPaint(p.w, p.h, p.data());
        EXPECT_EQ(p.bytes, expected.bytes) << w << "x" << h;
    }
    // Smooth areas, where whole columns share a bin, with edges and a noisy patch between.
    Picture smooth = CoordinatePicture(160, 120);
    // Rows 40 to 79 become grey: 30 left of column 80, 200 up to column 119, and an arithmetic
    // pattern after that.
    for (int32_t r = 40; r < 80; ++r) {
        for (int32_t c = 0; c < 160; ++c) {
            uint8_t* q = smooth.at(r, c);
            q[0] = q[1] = q[2] = uint8_t(c < 80 ? 30 : c < 120 ? 200 : (r * 37 + c * 11) % 256);
        }
    }
    Picture expected = smooth;
    OilPaintDirect(expected);
    effects->OilPaint(smooth.w, smooth.h, smooth.data());
    EXPECT_EQ(smooth.bytes, expected.bytes) << "smooth";
}

// ---------------------------------------------------------------------------------------
// Geometric effects

TEST_F(PictureEffectsTest, SphereBlacksOutsideTheDiscAndCentresThePicture) {
    Picture in = CoordinatePicture(160, 120);
    const Picture out = RunOut(&PictureEffects::Sphere, in);
    int32_t inside = 0;
    for (int32_t r = 0; r < in.h; ++r) {
        for (int32_t c = 0; c < in.w; ++c) {
            // Row and column map onto -300 to 300. Pixels outside the circle of radius 300 (e² +
            // f² > 90000) must be black, and all others must not be.
            const int32_t e = 600 * r / in.h - 300;
            const int32_t f = 600 * c / in.w - 300;
            const bool black = out.pixel(r, c) == Bgr{0, 0, 0};
            ASSERT_EQ(black, e * e + f * f > 90000) << r << "," << c;
            inside += black ? 0 : 1;
        }
    }
    // The disc covers pi/4 ≈ 0.785 of the picture, above the 3/4 asked for.
    EXPECT_GT(inside, in.w * in.h * 3 / 4);  // the disc fills pi/4 of the square
    // The centre pixel (60, 80) shows itself.
    EXPECT_EQ(out.pixel(60, 80), in.pixel(60, 80));
}

TEST_F(PictureEffectsTest, GlassTilesJumpToTheNextTileAtColumn12) {
    Picture in = CoordinatePicture(90, 60);
    const Picture out = RunOut(&PictureEffects::GlassTiles, in);
    // Column offsets 10, 11 | -13, -12 around the tile centres 0 and 25; row 30 lies in the
    // tile centred on 25 with offset 5, so it shows row 35.
    EXPECT_EQ(out.pixel(30, 10), in.pixel(35, 20));
    // Each pixel shows the tile centre plus twice its offset: column offset 11 from centre 0 gives
    // column 22.
    EXPECT_EQ(out.pixel(30, 11), in.pixel(35, 22));
    EXPECT_EQ(out.pixel(30, 12), in.pixel(35, 0));  // 25 - 26 stops at 0
    EXPECT_EQ(out.pixel(30, 13), in.pixel(35, 1));
    // Column 25 is a tile centre, offset 0, so it shows its own column.
    EXPECT_EQ(out.pixel(30, 25), in.pixel(35, 25));
    // Column 36 has offset 11 from centre 25, so it shows column 25 + 22 = 47.
    EXPECT_EQ(out.pixel(30, 36), in.pixel(35, 47));
    // Past the last column a pixel shows itself (75 + 22 = 97); past the last row the last
    // row shows (50 + 18 = 68).
    EXPECT_EQ(out.pixel(30, 86), in.pixel(35, 86));
    EXPECT_EQ(out.pixel(59, 10), in.pixel(59, 20));
}

TEST_F(PictureEffectsTest, MosaicBlocksFollowTheWidth) {
    struct Case {
        int32_t w, h, block;
    };
    // In each case the block is width / 40, and the height is exactly 30 blocks.
    for (const Case& k : {Case{640, 480, 16}, Case{320, 240, 8}, Case{160, 120, 4}}) {
        Picture in = NoisePicture(k.w, k.h, uint32_t(k.w));
        const Picture out = RunOut(&PictureEffects::Mosaic, in);
        for (int32_t top = 0; top < k.h; top += k.block) {
            for (int32_t left = 0; left < k.w; left += k.block) {
                std::array<int32_t, 3> sum{};
                for (int32_t r = top; r < top + k.block; ++r) {
                    for (int32_t c = left; c < left + k.block; ++c) {
                        for (size_t ch = 0; ch < 3; ++ch) sum[ch] += in.pixel(r, c)[ch];
                    }
                }
                const int32_t n2 = k.block * k.block;
                // The block average is an integer division that rounds down.
                const Bgr average{uint8_t(sum[0] / n2), uint8_t(sum[1] / n2), uint8_t(sum[2] / n2)};
                for (int32_t r = top; r < top + k.block; ++r) {
                    for (int32_t c = left; c < left + k.block; ++c) {
                        ASSERT_EQ(out.pixel(r, c), average) << k.w << ": " << r << "," << c;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Effects that keep state between frames

TEST_F(PictureEffectsTest, SnapshotGridDrawsATileEveryTenthCall) {
    // 160 x 120: tiles of 51 x 38 with gaps of 2. Tile d starts at column 2 + 53 (d mod 3)
    // and row 2 + 40 (2 - d / 3).
    constexpr int32_t w = 160, h = 120;
    // Tiles fill the bottom row first: tiles 0 to 2 start at row 82 and tiles 6 to 8 at row 2. The
    // columns are 2, 55 and 108, so the last tile ends at column 158 and row 119.
    auto tileOrigin = [](int32_t d) { return std::pair{2 + 40 * (2 - d / 3), 2 + 53 * (d % 3)}; };
    std::array<int32_t, 9> drawnAt{};  // call that last drew each tile, 0 for none
    // Starting from a black work buffer, so tiles not yet drawn read black.
    std::fill_n(buffers->work, size_t(w) * h * 3, uint8_t(0));
    for (int32_t call = 1; call <= 100; ++call) {
        // A flat grey that changes with each call: a tile's colour tells which call drew it.
        const uint8_t v = uint8_t(10 + call);
        Picture in(w, h, v);
        effects->SnapshotGrid(w, h, in.data(), buffers->work);
        // Calls 1, 11, ..., 81 draw tiles 0 to 8 in turn, and call 91 wraps to tile 0, since (91 /
        // 10) mod 9 = 0.
        if (call % 10 == 1) drawnAt[size_t((call / 10) % 9)] = call;

        Picture out(w, h);
        std::copy_n(buffers->work, out.bytes.size(), out.bytes.begin());
        std::vector<bool> inTile(size_t(w) * h, false);
        for (int32_t d = 0; d < 9; ++d) {
            const auto [top, left] = tileOrigin(d);
            Bgr expected{0, 0, 0};
            if (drawnAt[size_t(d)] != 0) {
                const int32_t grey = 10 + drawnAt[size_t(d)];
                // For call 1 the grey is 11: green 22, and blue and red 88 / 5 = 17.
                const uint8_t tint = uint8_t(8 * grey / 5);  // h = 2 grey; 4 h / 5
                expected = {tint, uint8_t(2 * grey), tint};
            }
            for (int32_t r = top; r < top + 38; ++r) {
                for (int32_t c = left; c < left + 51; ++c) {
                    inTile[size_t(r) * w + size_t(c)] = true;
                    ASSERT_EQ(out.pixel(r, c), expected) << "call " << call << " tile " << d;
                }
            }
        }
        // The gaps and the margin right of the last tile stay black.
        for (int32_t r = 0; r < h; ++r) {
            for (int32_t c = 0; c < w; ++c) {
                if (!inTile[size_t(r) * w + size_t(c)]) {
                    ASSERT_EQ(out.pixel(r, c), (Bgr{0, 0, 0})) << "call " << call;
                }
            }
        }
    }
    // A new width starts a new grid with tile 0 at once.
    Picture small(88, 72, 50);
    // Filled with 7, so the clearing on a width change is visible.
    std::fill_n(buffers->work, small.bytes.size(), uint8_t(7));
    effects->SnapshotGrid(small.w, small.h, small.data(), buffers->work);
    EXPECT_EQ(buffers->work[0], 0);  // cleared
    // 88 x 72: gaps of 2, tiles of 26 x 21; tile 0 starts at row 2 + 23 x 2 = 48.
    const uint8_t* tile0 = buffers->work + (48 * 88 + 2) * 3;
    // Green is twice the grey 50.
    EXPECT_EQ(tile0[1], 100);
    // Byte 1 of pixel (48, 1), in the gap left of the tile, has been cleared.
    EXPECT_EQ(tile0[-2], 0);
}

TEST_F(PictureEffectsTest, BreathingZoomNarrowsRowsThenColumnsAndWidensBack) {
    // 160 x 120, step 4. The output's first pixel is the rectangle's corner (x0, y0).
    Picture in = CoordinatePicture(160, 120);
    std::vector<int32_t> expectedX0, expectedY0;
    // Pushes from, from + step, and so on, up to and including to.
    auto ramp = [](std::vector<int32_t>& v, int32_t from, int32_t to, int32_t step) {
        for (int32_t x = from; x != to + step; x += step) v.push_back(x);
    };
    for (int cycle = 0; cycle < 2; ++cycle) {
        // Rows narrow until fewer than 40 remain (y1 - y0 = 39 at y0 = 40), then widen.
        ramp(expectedY0, 0, 40, 4);
        ramp(expectedY0, 36, 4, -4);
        // Columns: the first horizontal call keeps the whole width (after a size change
        // the column sweep starts out widening), then they narrow until fewer than 53 remain.
        const int32_t horizontalCalls = (cycle == 0 ? 2 : 1) + 14 + 13;
        expectedY0.insert(expectedY0.end(), size_t(horizontalCalls), 0);
    }
    // x0 stays 0 through the first 20 vertical calls. The first cycle then has 2 full-width calls,
    // 4 to 56 (14 calls) and 52 back to 4 (13): 2 + 14 + 13 = 29.
    expectedX0.assign(20, 0);
    expectedX0.insert(expectedX0.end(), 2, 0);
    ramp(expectedX0, 4, 56, 4);
    ramp(expectedX0, 52, 4, -4);
    // The second cycle has 20 vertical calls at 0, then 0 to 56 (15 calls) and 52 to 4 (13), 28 in
    // all, as in expectedY0.
    expectedX0.insert(expectedX0.end(), 20, 0);
    ramp(expectedX0, 0, 56, 4);
    ramp(expectedX0, 52, 4, -4);
    ASSERT_EQ(expectedX0.size(), expectedY0.size());

    for (size_t call = 0; call < expectedX0.size(); ++call) {
        const Picture out = RunOut(&PictureEffects::BreathingZoom, in);
        // In a coordinate picture, the output's first pixel reads blue x0, green y0 and red 1.
        ASSERT_EQ(out.pixel(0, 0), (Bgr{uint8_t(expectedX0[call]), uint8_t(expectedY0[call]), 1}))
            << "call " << call + 1;
    }
}

TEST_F(PictureEffectsTest, BrushStrokesLeaveUniformRowsAndDrawNothingForThem) {
    // Each row is one colour, different from every other row.
    Picture p(88, 6);
    for (int32_t r = 0; r < p.h; ++r) {
        for (int32_t c = 0; c < p.w; ++c) {
            uint8_t* q = p.at(r, c);
            q[0] = uint8_t(20 * r), q[1] = uint8_t(200 - 10 * r), q[2] = 90;
        }
    }
    const Picture original = p;
    effects->BrushStrokes(p.w, p.h, p.data());
    EXPECT_EQ(p.bytes, original.bytes);
    RandomGenerator fresh;
    // The generator has not been drawn from: its next value equals a fresh generator's first.
    EXPECT_EQ(effects->Random().Draw(), fresh.Draw());

    // A step in the row starts a stroke: it draws and blends the pixels after the step.
    Picture step(88, 1, 20);
    // Grey 20 up to column 39, and 220 from column 40.
    for (int32_t c = 40; c < 88; ++c) std::fill_n(step.at(0, c), 3, uint8_t(220));
    const Picture before = step;
    effects->BrushStrokes(step.w, step.h, step.data());
    // The stroke has drawn from the generator, so the two sequences no longer line up.
    EXPECT_NE(effects->Random().Draw(), fresh.Draw());
    // The first 40 pixels, before the step, keep their bytes, while some pixels after it change.
    EXPECT_TRUE(std::equal(step.bytes.begin(), step.bytes.begin() + 40 * 3, before.bytes.begin()));
    EXPECT_FALSE(
        std::equal(step.bytes.begin() + 40 * 3, step.bytes.end(), before.bytes.begin() + 40 * 3));
}

// ---------------------------------------------------------------------------------------
// Memory safety at every offered size, and at odd and tiny ones

struct EffectCase {
    const char* name;
    // Every effect takes both a picture and an output, so one loop can run them all. Effects that
    // work in place ignore the output.
    std::function<void(PictureEffects&, int32_t, int32_t, uint8_t*, uint8_t*)> run;
};

const EffectCase kAllEffects[] = {
    {"warm tone",
     [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p, uint8_t*) { e.WarmTone(w, h, p); }},
    {"film grain",
     [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p, uint8_t*) { e.FilmGrain(w, h, p); }},
    {"relief",
     [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p, uint8_t* o) { e.Relief(w, h, p, o); }},
    {"edges",
     [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p, uint8_t*) { e.Edges(w, h, p); }},
    {"negative",
     [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p, uint8_t*) { e.Negative(w, h, p); }},
    {"zoom blur",
     [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p, uint8_t*) { e.ZoomBlur(w, h, p); }},
    {"jitter",
     [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p, uint8_t*) { e.Jitter(w, h, p); }},
    {"ripple",
     [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p, uint8_t* o) { e.Ripple(w, h, p, o); }},
    {"snapshot grid", [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p,
                         uint8_t* o) { e.SnapshotGrid(w, h, p, o); }},
    {"sphere",
     [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p, uint8_t* o) { e.Sphere(w, h, p, o); }},
    {"wave",
     [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p, uint8_t*) { e.Wave(w, h, p); }},
    {"glass tiles", [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p,
                       uint8_t* o) { e.GlassTiles(w, h, p, o); }},
    {"brush strokes", [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p,
                         uint8_t*) { e.BrushStrokes(w, h, p); }},
    {"breathing zoom", [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p,
                          uint8_t* o) { e.BreathingZoom(w, h, p, o); }},
    {"mosaic",
     [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p, uint8_t* o) { e.Mosaic(w, h, p, o); }},
    {"colour screen", [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p,
                         uint8_t* o) { e.ColourScreen(w, h, p, o); }},
    {"oil paint",
     [](PictureEffects& e, int32_t w, int32_t h, uint8_t* p, uint8_t*) { e.OilPaint(w, h, p); }},
};

TEST_F(PictureEffectsTest, EveryEffectStaysInsideItsPictureAndOutputAtEverySize) {
    // 256 guard bytes on each side of both the picture and the output.
    constexpr size_t kGuard = 256;
    constexpr uint8_t kGuardByte = 0xA5;
    // The eight offered sizes, plus a lower height at width 640, odd sizes, and tiny ones down to
    // 1 x 1.
    const std::pair<int32_t, int32_t> sizes[] = {
        {88, 72},    {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {800, 600},
        {1280, 960}, {640, 400}, {101, 75},  {7, 3},     {4, 5},     {2, 2},     {1, 1},
    };
    const auto intact = [](const uint8_t* p, size_t n) {
        return std::all_of(p, p + n, [](uint8_t b) { return b == kGuardByte; });
    };
    // The buffers no effect borrows stay as they are (an overrun of a borrowed buffer would
    // reach the next one).
    std::fill_n(buffers->conversion, sizeof(buffers->conversion), kGuardByte);
    std::fill_n(buffers->work, sizeof(buffers->work), kGuardByte);
    for (const auto& [w, h] : sizes) {
        const size_t bytes = size_t(w) * size_t(h) * 3;
        const Picture noise = NoisePicture(w, h, uint32_t(w + h));
        // Picture and output each sit between guard bytes.
        std::vector<uint8_t> picture(bytes + 2 * kGuard, kGuardByte);
        // out is shared by all effects at this size and never refilled; only its guards are
        // checked.
        std::vector<uint8_t> out(bytes + 2 * kGuard, kGuardByte);
        for (const EffectCase& effect : kAllEffects) {
            // Each effect starts from the same noise. The guards are not rewritten, so a breach by
            // an earlier effect stays visible.
            std::copy(noise.bytes.begin(), noise.bytes.end(), picture.begin() + kGuard);
            // Two calls, so effects that keep state between frames also run their second-frame
            // path.
            for (int call = 0; call < 2; ++call) {
                effect.run(*effects, w, h, picture.data() + kGuard, out.data() + kGuard);
            }
            EXPECT_TRUE(intact(picture.data(), kGuard) &&
                        intact(picture.data() + kGuard + bytes, kGuard))
                << effect.name << " " << w << "x" << h << ": picture guard";
            EXPECT_TRUE(intact(out.data(), kGuard) && intact(out.data() + kGuard + bytes, kGuard))
                << effect.name << " " << w << "x" << h << ": output guard";
        }
    }
    // Filled once before the loop and checked once here, after every effect at every size.
    EXPECT_TRUE(intact(buffers->conversion, sizeof(buffers->conversion)));
    EXPECT_TRUE(intact(buffers->work, sizeof(buffers->work)));
}

// ---------------------------------------------------------------------------------------
// Constant tables

bool NonDecreasing(const Curve& c) { return std::is_sorted(c.begin(), c.end()); }

TEST(EffectTables, CurvesPassTheirSamplePointsAndKeepTheirShapes) {
    // Every 16th value, and the last one.
    constexpr int kIndex[17] = {0,   16,  32,  48,  64,  80,  96,  112, 128,
                                144, 160, 176, 192, 208, 224, 240, 255};
    struct Case {
        const char* name;
        const Curve& curve;
        std::array<uint8_t, 17> samples;
    };
    const Case cases[] = {
        {"edge",
         fx::kEdgeCurve,
         {0, 7, 18, 33, 50, 69, 89, 110, 135, 159, 185, 212, 239, 255, 255, 255, 255}},
        {"red",
         fx::kRedToneCurve,
         {0, 25, 48, 71, 92, 112, 130, 147, 163, 178, 191, 204, 216, 227, 237, 246, 254}},
        {"green",
         fx::kGreenToneCurve,
         {0, 19, 34, 49, 64, 79, 94, 110, 126, 142, 159, 176, 193, 212, 230, 249, 255}},
        {"blue",
         fx::kBlueToneCurve,
         {0, 0, 0, 0, 0, 5, 11, 19, 28, 39, 52, 69, 87, 108, 136, 174, 245}},
    };
    for (const Case& k : cases) {
        // Every curve must be non-decreasing over all 256 entries.
        EXPECT_TRUE(NonDecreasing(k.curve)) << k.name;
        for (size_t i = 0; i < 17; ++i) {
            EXPECT_EQ(k.curve[size_t(kIndex[i])], k.samples[i]) << k.name << " at " << kIndex[i];
        }
    }
    // The edge curve gives 0 for the weakest strengths.
    EXPECT_EQ(fx::kEdgeCurve[3], 0);
    EXPECT_TRUE(std::all_of(fx::kEdgeCurve.begin() + 200, fx::kEdgeCurve.end(),
                            [](uint8_t v) { return v == 255; }));
    // The blue curve stays 0 up to 65.
    EXPECT_EQ(fx::kBlueToneCurve[65], 0);
    // Green stays within 10 of the identity at every value.
    for (int v = 0; v < 256; ++v)
        EXPECT_LE(std::abs(fx::kGreenToneCurve[size_t(v)] - v), 10)
            << v;  // the samples stray up to 9
}

TEST(EffectTables, WaveFollowsTheSineWithItsPlateaus) {
    for (int v = 0; v < 256; ++v) {
        // The ideal starts at 128 and falls first. It reaches 1 a quarter of the way along and 255
        // at three quarters.
        const double ideal = 128.0 - 127.0 * std::sin(2.0 * std::numbers::pi * v / 256.0);
        EXPECT_LE(std::fabs(fx::kWaveCurve[size_t(v)] - ideal), 1.0) << v;
    }
    EXPECT_EQ(fx::kWaveCurve[0], 128);
    // 128 + 127 x sin(2 pi / 256) ≈ 131.1.
    EXPECT_EQ(fx::kWaveCurve[255], 131);
    // The eleven entries around the trough at 64 hold 1, and the eleven around the peak at 192
    // hold 255.
    for (size_t v = 59; v <= 69; ++v) EXPECT_EQ(fx::kWaveCurve[v], 1) << v;
    for (size_t v = 187; v <= 197; ++v) EXPECT_EQ(fx::kWaveCurve[v], 255) << v;
}

TEST(EffectTables, GrainIsCentredWithTheIntendedSpread) {
    double sum = 0, squares = 0;
    int lowest = 0, highest = 0;
    for (const auto& row : fx::kGrainTile) {
        for (int v : row) {
            sum += v;
            squares += double(v) * v;
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
    // 4096 entries in the 64 x 64 tile.
    const double n = 64.0 * 64.0;
    const double mean = sum / n;
    EXPECT_LT(std::fabs(mean), 1.0);
    // The standard deviation, taken as the mean of the squares minus the squared mean.
    EXPECT_NEAR(std::sqrt(squares / n - mean * mean), 29.0, 1.5);
    EXPECT_GE(lowest, -74);
    EXPECT_LE(highest, 71);
}

TEST(EffectTables, GridTilesFitTheirPicture) {
    struct Case {
        int32_t w, h;
        fx::GridLayout expected;
    };
    const Case cases[] = {
        {640, 480, {207, 154, 5, 4}},  // as listed for the width
        {160, 120, {51, 38, 2, 2}},
        {640, 400, {207, 128, 5, 4}},    // a lower picture: (400 - 16) / 3 rows
        {1280, 960, {413, 310, 10, 7}},  // any other width: gaps W / 128, H / 128
        {88, 72, {26, 21, 2, 2}},        // gaps at least 2
    };
    for (const Case& k : cases) {
        const fx::GridLayout g = fx::SnapshotGridLayout(k.w, k.h);
        EXPECT_EQ(g.tileWidth, k.expected.tileWidth) << k.w << "x" << k.h;
        EXPECT_EQ(g.tileHeight, k.expected.tileHeight) << k.w << "x" << k.h;
        EXPECT_EQ(g.gapX, k.expected.gapX) << k.w << "x" << k.h;
        EXPECT_EQ(g.gapY, k.expected.gapY) << k.w << "x" << k.h;
        // Three tiles with their gaps fit. 640 x 480 gives 3 x (5 + 207) = 636 columns and 3 x (4
        // + 154) = 474 rows.
        EXPECT_LE(3 * (g.gapX + g.tileWidth), k.w);
        EXPECT_LE(3 * (g.gapY + g.tileHeight), k.h);
    }
}

}  // namespace
