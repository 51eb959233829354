// The pixel output on tiny pictures, as tables: I420 and 24-bit RGB, mirror, flip,
// sub-sampling, odd widths; the SIMD rows against the C rows; guard bytes after every output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/pixel_planes.h"
#include "imaging/pixel_rows.h"

namespace {

using namespace vxcam;
using Bytes = std::vector<uint8_t>;

// Every output buffer is pre-filled with this byte, and its last kGuardBytes must still hold it
// after the call, so any write beyond the expected bytes changes the tail and fails the check.
constexpr uint8_t kGuard = 0xE7;
constexpr size_t kGuardBytes = 32;

// A 4 x 4 source: luma 10 * row + column, chroma 100 + 10 * row + column (U), 200 + ... (V).
struct Source {
    // Y is 4 x 4 with row stride 4, and U and V are 2 x 2 with stride 2, which are the strides
    // every call below passes for this source.
    Bytes y{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};
    Bytes u{100, 101, 110, 111};
    Bytes v{200, 201, 210, 211};
};

// Width and height are the output size in pixels, and step is the distance between sampled source
// pixels; the size of expected decides how many output bytes are compared before the guard.
struct CopyCase {
    const char* what;
    int width, height, step;
    bool mirror, flip;
    Bytes expected;  // Y, then U, then V
};

// With step 2 every second luma sample is kept, columns 0 and 2 of rows 0 and 2, giving 0, 2, 20,
// 22. For width 3 the table expects one U and one V byte; mirrored, it expects 101 and 201, the
// chroma under source column 2.
std::vector<CopyCase> copyCases() {
    return {
        {"plain", 4, 4, 1, false, false,
         {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33, 100, 101, 110, 111, 200,
          201, 210, 211}},
        {"mirror", 4, 4, 1, true, false,
         {3, 2, 1, 0, 13, 12, 11, 10, 23, 22, 21, 20, 33, 32, 31, 30, 101, 100, 111, 110, 201,
          200, 211, 210}},
        {"flip", 4, 4, 1, false, true,
         {30, 31, 32, 33, 20, 21, 22, 23, 10, 11, 12, 13, 0, 1, 2, 3, 110, 111, 100, 101, 210,
          211, 200, 201}},
        {"mirror and flip", 4, 4, 1, true, true,
         {33, 32, 31, 30, 23, 22, 21, 20, 13, 12, 11, 10, 3, 2, 1, 0, 111, 110, 101, 100, 211,
          210, 201, 200}},
        {"sub-sampled by 2", 2, 2, 2, false, false, {0, 2, 20, 22, 100, 200}},
        {"sub-sampled by 2, mirrored", 2, 2, 2, true, false, {2, 0, 22, 20, 100, 200}},
        {"top-left 2 x 2", 2, 2, 1, false, false, {0, 1, 10, 11, 100, 200}},
        {"odd width 3", 3, 2, 1, false, false, {0, 1, 2, 10, 11, 12, 100, 200}},
        {"odd width 3, mirrored", 3, 2, 1, true, false, {2, 1, 0, 12, 11, 10, 101, 201}},
    };
}

// Each table row runs once per row path, so the C and SIMD rows must give the same bytes.
class I420Table : public testing::TestWithParam<std::tuple<CopyCase, pixel::RowPath>> {};

TEST_P(I420Table, Output) {
    const auto& [c, path] = GetParam();
    // The row path is a process-wide setting, chosen before the copy and set back to Simd at the
    // end.
    pixel::SetRowPath(path);
    Source s;
    Bytes out(c.expected.size() + kGuardBytes, kGuard);
    // A negative height asks for the flipped picture; the source strides are 4 for luma and 2 for
    // both chroma planes, and 0 means success.
    ASSERT_EQ(0, pixel::I420Copy(s.y.data(), 4, s.u.data(), s.v.data(), 2, out.data(), c.width,
                                 c.flip ? -c.height : c.height, c.step, c.mirror));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(c.expected.size())),
              c.expected);
    EXPECT_EQ(Bytes(out.end() - kGuardBytes, out.end()), Bytes(kGuardBytes, kGuard));
    pixel::SetRowPath(pixel::RowPath::Simd);
}

INSTANTIATE_TEST_SUITE_P(Cases, I420Table,
                         testing::Combine(testing::ValuesIn(copyCases()),
                                          testing::Values(pixel::RowPath::C, pixel::RowPath::Simd)),
                         [](const auto& param) {
                             // Test names may only hold letters, digits and underscores, so every
                             // other character becomes '_'; 'mirror and flip' on the C path is
                             // named mirror_and_flip_C.
                             std::string name = std::get<0>(param.param).what;
                             for (char& ch : name) {
                                 // The cast to unsigned char keeps isalnum defined for characters
                                 // with the top bit set.
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name + (std::get<1>(param.param) == pixel::RowPath::C ? "_C" : "_Simd");
                         });

// The colour formula's worked examples: B, G, R of one pixel.
struct ColourCase {
    uint8_t y, u, v;
    uint8_t b, g, r;
};

TEST(Bgr24Colour, WorkedExamples) {
    const ColourCase cases[] = {
        {128, 128, 128, 128, 128, 128},  // grey stays grey
        {0, 128, 255, 0, 0, 178},        // R = 0 + (127 * 359) >> 8
        {255, 0, 128, 28, 255, 255},     // B = 255 - 227
        {0, 0, 0, 0, 135, 0},            // gOff = 44 + 91
        {0, 255, 0, 225, 47, 0},         // bOff = (127 * 454) >> 8 = 225; gOff = -44 + 91
        {200, 64, 192, 86, 176, 255},   // -114, -24, +89
    };
    for (const ColourCase& c : cases) {
        // Two luma samples share the one chroma sample; only the first pixel's B, G, R bytes are
        // compared.
        uint8_t y[2] = {c.y, c.y}, u[1] = {c.u}, v[1] = {c.v};
        uint8_t out[6];
        pixel::I420ToBgr24Row_C(y, u, v, out, 2, 1);
        EXPECT_EQ((Bytes{out[0], out[1], out[2]}), (Bytes{c.b, c.g, c.r}))
            << int{c.y} << " " << int{c.u} << " " << int{c.v};
    }
}

// A 2 x 2 picture, U = 0 and V = 255: rows top to bottom, flipped, mirrored.
TEST(Bgr24Table, TinyPicture) {
    // Rows top to bottom are 0, 255 and 128, 64 at stride 2; the single chroma sample serves all
    // four pixels.
    const Bytes y{0, 255, 128, 64};
    const Bytes u{0}, v{255};
    // Per pixel with this chroma: bOff -227, gOff -47, rOff 178.
    const Bytes p0{0, 0, 178}, p1{28, 208, 255}, p2{0, 81, 255}, p3{0, 17, 242};
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    };
    // Mirroring swaps the two pixels of each row, flipping swaps the two rows, and both together
    // reverse all four pixels.
    struct Case {
        bool mirror, flip;
        Bytes expected;
    } cases[] = {
        {false, false, join({p0, p1, p2, p3})},
        {false, true, join({p2, p3, p0, p1})},  // bottom-up
        {true, false, join({p1, p0, p3, p2})},
        {true, true, join({p3, p2, p1, p0})},
    };
    for (pixel::RowPath path : {pixel::RowPath::C, pixel::RowPath::Simd}) {
        pixel::SetRowPath(path);
        for (const Case& c : cases) {
            // 12 bytes are 2 rows of 2 pixels of 3 bytes; with output stride 6 the rows lie back
            // to back before the guard.
            Bytes out(12 + kGuardBytes, kGuard);
            ASSERT_EQ(0, pixel::I420ToBgr24(y.data(), 2, u.data(), v.data(), 1, out.data(), 6, 2,
                                            c.flip ? -2 : 2, 1, c.mirror));
            EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), c.expected)
                << c.mirror << c.flip;
            EXPECT_EQ(Bytes(out.begin() + 12, out.end()), Bytes(kGuardBytes, kGuard));
        }
    }
    pixel::SetRowPath(pixel::RowPath::Simd);
}

// Sub-sampled RGB: every second sample of a 4 x 4 source in both directions.
TEST(Bgr24Table, SubSampled) {
    Source s;
    // Exactly 2 x 2 pixels of 3 bytes with no guard, written at output stride 6 with step 2 in
    // both directions.
    Bytes out(2 * 2 * 3);
    ASSERT_EQ(0, pixel::I420ToBgr24(s.y.data(), 4, s.u.data(), s.v.data(), 2, out.data(), 6, 2, 2,
                                    2, false));
    Bytes expected;
    // The expected pixels are the C row's output for luma 0, 2, 20 and 22, each with chroma 100
    // and 200, so every output pixel is expected to take the top-left chroma sample.
    for (uint8_t luma : {0, 2, 20, 22}) {
        uint8_t y[1] = {luma}, u[1] = {100}, v[1] = {200};
        uint8_t px[3];
        pixel::I420ToBgr24Row_C(y, u, v, px, 1, 1);
        expected.insert(expected.end(), px, px + 3);
    }
    EXPECT_EQ(out, expected);
}

// SIMD rows give the C rows' bytes for every width up to 100, both directions, random data,
// and write nothing past the row.
TEST(PixelRows, SimdMatchesC) {
#if defined(__x86_64__) || defined(__i386__)
    // A fixed seed gives the same data on every run, so a failing width reproduces.
    uint32_t state = 7;
    auto next = [&] {
        // A linear congruential step; taking bits 16 to 23 avoids the low bits, whose period is
        // short in this kind of generator.
        state = state * 1103515245U + 12345U;
        return static_cast<uint8_t>(state >> 16);
    };
    for (int width = 1; width <= 100; ++width) {
        // Chroma has (width + 1) / 2 samples, so an odd width such as 5 gets 3 and its last pixel
        // still has chroma.
        Bytes y(static_cast<size_t>(width)), u(static_cast<size_t>((width + 1) / 2)), v(u.size());
        for (auto* plane : {&y, &u, &v}) {
            for (uint8_t& b : *plane) {
                b = next();
            }
        }
        for (bool mirror : {false, true}) {
            Bytes c(3 * static_cast<size_t>(width) + kGuardBytes, kGuard);
            // Both buffers start identical, guard included, so comparing the whole vectors also
            // compares the SIMD tail with the C tail.
            Bytes simd = c;
            if (mirror) {
                pixel::I420ToBgr24MirrorRow_C(y.data(), u.data(), v.data(), c.data(), width, 1);
                pixel::I420ToBgr24MirrorRow_SSE2(y.data(), u.data(), v.data(), simd.data(), width);
            } else {
                pixel::I420ToBgr24Row_C(y.data(), u.data(), v.data(), c.data(), width, 1);
                pixel::I420ToBgr24Row_SSE2(y.data(), u.data(), v.data(), simd.data(), width);
            }
            ASSERT_EQ(c, simd) << "width " << width << " mirror " << mirror;
            EXPECT_EQ(Bytes(c.end() - kGuardBytes, c.end()), Bytes(kGuardBytes, kGuard));
        }
        // The plain mirror row works on one byte per pixel and gets its own guard-filled buffers.
        Bytes c(static_cast<size_t>(width) + kGuardBytes, kGuard);
        Bytes simd = c;
        pixel::MirrorRow_C(y.data(), c.data(), width, 1);
        pixel::MirrorRow_SSE2(y.data(), simd.data(), width);
        ASSERT_EQ(c, simd) << "mirror row width " << width;
    }
#else
    GTEST_SKIP() << "no SIMD rows on this processor";
#endif
}

TEST(PixelPlanes, BadArgumentsAreRefused) {
    Source s;
    Bytes out(64);
    // Each refused call returns -1: width 0 here, then step 3 with a 2 x 2 output, then a null
    // luma plane.
    EXPECT_EQ(-1, pixel::I420Copy(s.y.data(), 4, s.u.data(), s.v.data(), 2, out.data(), 0, 2, 1,
                                  false));
    EXPECT_EQ(-1, pixel::I420Copy(s.y.data(), 4, s.u.data(), s.v.data(), 2, out.data(), 2, 2, 3,
                                  false));
    EXPECT_EQ(-1, pixel::I420ToBgr24(nullptr, 4, s.u.data(), s.v.data(), 2, out.data(), 6, 2, 2,
                                     1, false));
}

}  // namespace
