// The effect dispatcher, the cycle, the I420 round trip, the frame file and the stored frames.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "effects/effect_module.h"
#include "effects/i420_conversion.h"
#include "effects/stored_frames.h"
#include "kernel/kernel_file.h"

namespace vxcam::effects {
namespace {

using Picture = std::vector<uint8_t>;

// A 24-bit picture whose every byte differs from its neighbours'.
Picture pattern(int32_t w, int32_t h, uint32_t seed = 1) {
    // Three bytes a pixel. The product is formed in size_t, so even the tall noise buffers of the
    // size sweep below, 1280 x 2884 x 3 bytes, never go through int arithmetic.
    Picture p(size_t(w) * h * 3);
    uint32_t x = seed;
    for (uint8_t& b : p) {
        // A linear congruential step. Each byte takes bits 16 to 23 of the new state, so the same
        // seed always gives the same picture, and a test can keep a copy or rebuild it to compare
        // against.
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return p;
}

// Fills every pixel with the same three bytes, stored blue, green, red in that order, so a test
// can predict each byte of a blend or a copy.
Picture uniform(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r) {
    Picture p(size_t(w) * h * 3);
    for (size_t i = 0; i < p.size(); i += 3) {
        p[i] = b;
        p[i + 1] = g;
        p[i + 2] = r;
    }
    return p;
}

// Rows follow one another with no padding. For width 4, row 1, column 2 starts at byte (1 x 4 + 2)
// x 3 = 18.
const uint8_t* pixel(const Picture& p, int32_t w, int32_t row, int32_t column) {
    return p.data() + (size_t(row) * w + column) * 3;
}

// Decompresses one stored frame with zlib into a buffer of exactly kStoredFrameBytes. The size
// goes in as the room available and comes back as the bytes written, so the second check catches a
// frame that inflates short and would otherwise leave zeros at its end.
Picture inflateStored(int32_t index) {
    Picture frame(kStoredFrameBytes);
    uLongf size = kStoredFrameBytes;
    const StoredFrame& stored = kStoredFrames[size_t(index)];
    EXPECT_EQ(uncompress(frame.data(), &size, stored.data, stored.compressedSize), Z_OK);
    EXPECT_EQ(size, kStoredFrameBytes);
    return frame;
}

// Each test gets a new EffectModule, so the cycle position, last effect, frame file and inflation
// count it inspects come from a fresh object and cannot be shifted by an earlier test.
class EffectModuleTest : public ::testing::Test {
protected:
    std::unique_ptr<EffectModule> module = std::make_unique<EffectModule>();
};

// ---- Dispatch and cycle ----

TEST_F(EffectModuleTest, ValuesWithoutAnActionLeaveThePictureButBecomeTheLastEffect) {
    // Each of these values is expected to leave every byte as it was, yet LastEffect still reports
    // it. LastEffect is therefore the last value asked for, not the last effect that drew.
    for (int32_t value : {27, 35, 47, 49, 100, 200, 253}) {
        const Picture before = pattern(16, 8);
        Picture picture = before;
        module->ApplyEffect(picture.data(), 16, 8, uint8_t(value));
        EXPECT_EQ(picture, before) << value;
        EXPECT_EQ(module->LastEffect(), value);
    }
    // Effect 0 leaves the picture and the last effect, and restarts the cycle.
    Picture picture = pattern(16, 8);
    // The first entry lasts 89 calls and the second 90, ending at call 179. Calls 180 to 200 fall
    // in the third entry, so CycleIndex must read 2.
    for (int32_t i = 0; i < 200; ++i) {
        module->ApplyEffect(picture.data(), 16, 8, kEffectCycle);
    }
    ASSERT_EQ(module->CycleIndex(), 2);
    const int32_t last = module->LastEffect();
    const Picture before = picture;
    // kEffectNone must change neither the picture nor LastEffect, but it does put the cycle back
    // to its first entry.
    module->ApplyEffect(picture.data(), 16, 8, kEffectNone);
    EXPECT_EQ(picture, before);
    EXPECT_EQ(module->LastEffect(), last);
    EXPECT_EQ(module->CycleIndex(), 0);
}

TEST_F(EffectModuleTest, CycleRunsTheListInOrderNinetyCallsAnEntry) {
    Picture picture = pattern(16, 8);
    std::vector<int32_t> seen;
    int32_t runLength = 0;
    std::vector<int32_t> runs;
    // 89 + 28 x 90 - 1 = 2608 calls. The first entry takes 89 and the next 27 take 90 each, 2519
    // calls for the 28 list entries. That leaves 89 calls on the list's first entry again, one
    // short of moving on.
    for (int32_t call = 0; call < 89 + 28 * 90 - 1; ++call) {
        module->ApplyEffect(picture.data(), 16, 8, kEffectCycle);
        // A run ends when LastEffect changes. Its length is pushed before the new value is
        // recorded, so runs stays one shorter than seen, and the open last run is never pushed.
        if (seen.empty() || seen.back() != module->LastEffect()) {
            if (!seen.empty()) {
                runs.push_back(runLength);
            }
            seen.push_back(module->LastEffect());
            runLength = 0;
        }
        ++runLength;
    }
    // The cycle visits 0 to 16, then 48, then 17 to 26, and wraps to 0 after 26. The final 0 is
    // the start of the second round.
    const std::vector<int32_t> expected = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                           10, 11, 12, 13, 14, 15, 16, 48, 17, 18,
                                           19, 20, 21, 22, 23, 24, 25, 26, 0};
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(runs.size(), 28u);
    EXPECT_EQ(runs.front(), 89);  // the first entry after a reset
    // Every entry after the first lasts exactly 90 calls; only the entry right after a reset is
    // one call shorter.
    EXPECT_TRUE(std::all_of(runs.begin() + 1, runs.end(), [](int32_t n) { return n == 90; }));
    // The second round's first entry has had 89 of its 90 calls; another effect in between
    // does not count, and the cycle goes on where it stood.
    module->ApplyEffect(picture.data(), 16, 8, 5);
    // This cycle call is entry 0's 90th, so it still shows 0, and the next one moves on to entry
    // 1.
    module->ApplyEffect(picture.data(), 16, 8, kEffectCycle);
    EXPECT_EQ(module->LastEffect(), 0);
    module->ApplyEffect(picture.data(), 16, 8, kEffectCycle);
    EXPECT_EQ(module->LastEffect(), 1);
}

TEST_F(EffectModuleTest, PicturesLargerThanTheBuffersAreLeftAlone) {
    // One row wider than the largest offered picture: nothing is read or written.
    const int32_t w = kMaxPictureWidth + 1;
    // Two rows are enough to exceed the width limit. Before keeps a copy, so any change at all is
    // caught.
    Picture picture = pattern(w, 2);
    const Picture before = picture;
    module->ApplyEffect(picture.data(), w, 2, 5);
    EXPECT_EQ(picture, before);
}

// ---- I420 ----

TEST(I420Conversion, FollowsTheIntegerFormulasAndTakesChromaFromTheLowerRow) {
    // 2 x 2: luma 100, 150 / 200, 50; U 90, V 200.
    const uint8_t i420[6] = {100, 150, 200, 50, 90, 200};
    // 2 x 2 pixels of 3 bytes. The one U and one V sample cover the whole 2 x 2 block.
    uint8_t bgr[12];
    I420ToBgr(i420, 2, 2, 2, 2, bgr);
    auto expect = [](int32_t y, int32_t u, int32_t v) {
        auto c = [](int32_t x) { return uint8_t(std::clamp(x, 0, 255)); };
        // The chroma comes in already centred: U 90 - 128 = -38 and V 200 - 128 = 72. For luma 100
        // this gives blue 100 + (-17252 >> 8) = 100 - 68 = 32, green 100 - (9832 >> 8) = 62 and
        // red 100 + (25848 >> 8) = 200. In C++20 the shift of a negative product rounds down.
        return std::vector<uint8_t>{c(y + ((u * 454) >> 8)), c(y - ((v * 183 + u * 88) >> 8)),
                                    c(y + ((v * 359) >> 8))};
    };
    // I420 row 0 is the 24-bit picture's last row.
    EXPECT_EQ(std::vector<uint8_t>(bgr + 6, bgr + 9), expect(100, -38, 72));
    // The lower luma row (200) lands in bytes 0 to 2, the first stored row of the 24-bit picture,
    // and the upper one (100) in bytes 6 to 8. The conversion flips the picture vertically, while
    // both rows share one chroma pair.
    EXPECT_EQ(std::vector<uint8_t>(bgr + 0, bgr + 3), expect(200, -38, 72));

    // Back: the top row of the pair is red, the lower one blue; the chroma is the blue one's.
    const uint8_t pair[12] = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255};  // bottom row first
    uint8_t out[6];
    // The 24-bit rows go bottom first, so the blue row (stored first) becomes I420 row 1 and the
    // red row becomes I420 row 0.
    BgrToI420(pair, 2, 2, 2, 2, out);
    // Red's luma weight is 77: 77 x 255 = 19635, and 19635 >> 8 = 76.
    EXPECT_EQ(out[0], (77 * 255) >> 8);  // red luma, top row
    // out[2] is I420 row 1, the blue pixel: 29 x 255 = 7395, which shifts to 28.
    EXPECT_EQ(out[2], (29 * 255) >> 8);  // blue luma
    // U from the blue pixel: (128 x 255) >> 8 = 127, plus 128 gives 255. From the red row it would
    // be (-43 x 255) >> 8 + 128 = 85, so the value shows which row supplied the chroma.
    EXPECT_EQ(out[4], uint8_t(((128 * 255) >> 8) + 128));
    // V from the blue pixel: -21 x 255 = -5355, which shifts down to -21, so V is 107.
    EXPECT_EQ(out[5], uint8_t(((-21 * 255) >> 8) + 128));
}

// Both conversions against the formulas written out per pixel, at widths that exercise the
// vector steps and their tails, on random samples.
TEST(I420Conversion, EveryWidthGivesTheFormulasBytes) {
    auto clamp = [](int32_t x) { return uint8_t(std::clamp(x, 0, 255)); };
    // Only even widths are used, since every chroma sample covers two columns and the chroma rows
    // are w / 2 wide.
    for (int32_t w = 2; w <= 66; w += 2) {
        const int32_t h = 4;
        std::vector<uint8_t> planes = pattern(w, h, uint32_t(w));
        // The noise picture has w x h x 3 bytes. Trimming it to w x h x 3 / 2 leaves random luma
        // of w x h bytes followed by two chroma planes of w x h / 4 each; for w 6 and h 4 that is
        // 24 + 6 + 6 = 36.
        planes.resize(size_t(w) * h * 3 / 2);
        const uint8_t* u = planes.data() + w * h;
        const uint8_t* v = u + w * h / 4;
        std::vector<uint8_t> bgr(size_t(w) * h * 3), want(bgr.size());
        for (int32_t i = 0; i < h; ++i) {
            for (int32_t j = 0; j < w; ++j) {
                const int32_t y = planes[size_t(i) * w + j];
                // Each chroma sample serves a 2 x 2 block. I420 row i, column j reads sample (i /
                // 2) x (w / 2) + j / 2, and the 128 offset is removed before the formulas.
                const int32_t cu = u[(i / 2) * (w / 2) + j / 2] - 128;
                const int32_t cv = v[(i / 2) * (w / 2) + j / 2] - 128;
                // I420 row i is written to 24-bit row h - 1 - i, the same vertical flip as in the
                // 2 x 2 test.
                uint8_t* p = &want[(size_t(h - 1 - i) * w + j) * 3];
                p[0] = clamp(y + ((cu * 454) >> 8));
                p[1] = clamp(y - ((cv * 183 + cu * 88) >> 8));
                p[2] = clamp(y + ((cv * 359) >> 8));
            }
        }
        I420ToBgr(planes.data(), w, w, h, h, bgr.data());
        // ASSERT stops the loop at the first width that differs, so the message names that width.
        ASSERT_EQ(bgr, want) << "to 24 bits, width " << w;

        // A seed different from the planes' one, so the reverse check works on a separate picture.
        const Picture source = pattern(w, h, uint32_t(100 + w));
        std::vector<uint8_t> back(planes.size()), expected(planes.size());
        for (int32_t i = 0; i < h; ++i) {
            for (int32_t j = 0; j < w; ++j) {
                const uint8_t* p = &source[(size_t(h - 1 - i) * w + j) * 3];
                // The luma weights 29, 150 and 77 add up to 256, so a white pixel keeps 255 after
                // the shift.
                expected[size_t(i) * w + j] = uint8_t((29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8);
                // Chroma is sampled, not averaged. Only the pixel at an odd I420 row and an even
                // column of each 2 x 2 block gives U and V.
                if (i % 2 == 1 && j % 2 == 0) {
                    const size_t c = size_t(i / 2) * (w / 2) + j / 2;
                    expected[size_t(w) * h + c] =
                        uint8_t(((128 * p[0] - 43 * p[2] - 85 * p[1]) >> 8) + 128);
                    // The V plane starts w x h / 4 bytes after the U plane, at w x h x 5 / 4.
                    expected[size_t(w) * h * 5 / 4 + c] =
                        uint8_t(((128 * p[2] - 21 * p[0] - 107 * p[1]) >> 8) + 128);
                }
            }
        }
        BgrToI420(source.data(), w, w, h, h, back.data());
        ASSERT_EQ(back, expected) << "to I420, width " << w;
    }
}

TEST_F(EffectModuleTest, I420ValueZeroReturnsAtOnceAndOtherValuesRoundTrip) {
    constexpr int32_t w = 8, h = 4;
    // 8 x 4 x 3 / 2 = 48 bytes. iota fills them with 40 to 87, all distinct, so any moved or
    // rewritten byte shows.
    std::vector<uint8_t> planes(w * h * 3 / 2);
    std::iota(planes.begin(), planes.end(), uint8_t(40));
    // Value 0: untouched, and the cycle is not reset on this path.
    Picture scratch = pattern(w, h);
    // 100 cycle calls leave the cycle in its second entry: 89 calls on the first and 11 on the
    // second. CycleIndex 1 below therefore proves that kEffectNone on the I420 path did not reset
    // it, as it does on the 24-bit path.
    for (int32_t i = 0; i < 100; ++i) {
        module->ApplyEffect(scratch.data(), w, h, kEffectCycle);
    }
    std::vector<uint8_t> picture = planes;
    module->ApplyEffectI420(picture.data(), w, w, h, h, kEffectNone);
    EXPECT_EQ(picture, planes);
    EXPECT_EQ(module->CycleIndex(), 1);

    // A value that changes nothing (100, or 254 with no frame file) still converts both ways.
    std::vector<uint8_t> bgr(w * h * 3), expected(planes.size());
    I420ToBgr(planes.data(), w, w, h, h, bgr.data());
    // One round trip of these planes. The ASSERT_NE below makes sure the round trip changes them;
    // otherwise the later comparison could not tell a converted picture from an untouched one.
    BgrToI420(bgr.data(), w, w, h, h, expected.data());
    ASSERT_NE(expected, planes);
    // Both values leave the 24-bit picture as it is, so their result is exactly the round trip.
    for (uint8_t value : {uint8_t(100), kEffectFrameFile}) {
        picture = planes;
        module->ApplyEffectI420(picture.data(), w, w, h, h, value);
        EXPECT_EQ(picture, expected) << int(value);
    }
    // Effect 5 on I420 is the negative of the converted picture.
    for (uint8_t& b : bgr) {
        b = uint8_t(255 - b);
    }
    BgrToI420(bgr.data(), w, w, h, h, expected.data());
    picture = planes;
    module->ApplyEffectI420(picture.data(), w, w, h, h, 5);
    EXPECT_EQ(picture, expected);
}

// ---- The frame file ----

// A bitmap file as a test writes it: the header fields a reader looks at, then the rows.
struct BitmapSpec {
    int32_t width = 4;
    int32_t height = 2;
    // Bits per pixel, written little-endian at header offset 28.
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t infoSize = 40;  // 124 for a version-5 header
    // When true, each row is padded to a multiple of 4 bytes, as the BMP format lays rows out;
    // false writes packed rows.
    bool padRows = true;
    int32_t dropBytes = 0;     // cut from the end
    uint32_t extraBytes = 0;   // appended after the pixels
    // Two characters and the terminating zero. Only the first two are written, at offsets 0 and 1.
    char magic[3] = "BM";
};

// Builds a BMP file in memory: the 14-byte file header, then an info header of infoSize bytes,
// then the rows. In the info header only width, height, planes, bit count and compression are set,
// and the rest is zero. With no pixels given, every row is zeros.
std::vector<uint8_t> bitmapFile(const BitmapSpec& s, const std::vector<uint8_t>& pixels) {
    // A negative height still writes |height| rows; only the header keeps the sign.
    const int32_t rows = std::abs(s.height);
    const uint32_t rowBytes = uint32_t(s.width) * 3;
    // Rounds each row up to a multiple of 4 bytes. Width 3 gives 9 bytes, and (9 + 3) & ~3 = 12;
    // width 4 gives 12, which stays 12.
    const uint32_t stride = s.padRows ? (rowBytes + 3) & ~3u : rowBytes;
    // The pixel data start right after both headers: at 54 for a 40-byte info header, at 138 for a
    // 124-byte one.
    const uint32_t offset = 14 + s.infoSize;
    // Large enough for the biggest info header the tests write. The zero initialisation leaves
    // every field not set below at 0.
    uint8_t header[14 + 124] = {};
    // Writes a 32-bit value little-endian, lowest byte first.
    auto put32 = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i));
    };
    header[0] = uint8_t(s.magic[0]);
    header[1] = uint8_t(s.magic[1]);
    // The declared file size covers the headers and the padded rows only. extraBytes and dropBytes
    // change the real length afterwards.
    put32(2, offset + stride * uint32_t(rows));
    put32(10, offset);
    put32(14, s.infoSize);
    put32(18, uint32_t(s.width));
    // A negative height is stored as its two's complement bit pattern.
    put32(22, uint32_t(s.height));
    // The plane count at offset 26, set to 1.
    header[26] = 1;
    header[28] = uint8_t(s.bits);
    header[29] = uint8_t(s.bits >> 8);
    put32(30, s.compression);
    // Only offset bytes of the header are copied, so a 40-byte info header leaves out the unused
    // tail of the 124-byte buffer.
    std::vector<uint8_t> file(header, header + offset);
    std::vector<uint8_t> row(stride, 0);
    for (int32_t r = 0; r < rows; ++r) {
        if (!pixels.empty()) {
            // Each row reads rowBytes bytes from pixels. The padding bytes of row were zeroed once
            // and are never overwritten, so they stay 0.
            std::copy_n(pixels.begin() + ptrdiff_t(r) * rowBytes, rowBytes, row.begin());
        }
        file.insert(file.end(), row.begin(), row.end());
    }
    file.insert(file.end(), s.extraBytes, uint8_t(0xAB));
    // The cut comes after the append. The default 4 x 2 file has 54 + 2 x 12 = 78 bytes, and
    // dropBytes 24 leaves exactly the 54 header bytes.
    file.resize(file.size() - size_t(s.dropBytes));
    return file;
}

// Gives each test process its own temporary root with a C folder, and points the variable named by
// kernel::kDosDevicesVariable at it. Files written to root_/C are then loaded through paths that
// start \DosDevices\C:\.
class FrameFileTest : public EffectModuleTest {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("vxcam-frames-" + std::to_string(::getpid()));
        // create_directories also creates root_ itself.
        std::filesystem::create_directories(root_ / "C");
        ::setenv(kernel::kDosDevicesVariable, root_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv(kernel::kDosDevicesVariable);
        // Removes the whole root, so files written by one test are gone before the next test
        // starts.
        std::filesystem::remove_all(root_);
    }
    // Writes the file as C:\name and loads it with the camera's key.
    int32_t load(const std::vector<uint8_t>& file, const char* name = "frame.bmp") {
        // The temporary stream is flushed and closed at the end of this statement, before
        // LoadFrameFile reads the file.
        std::ofstream(root_ / "C" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        // Default weight 255 and a table of one key.
        return module->LoadFrameFile((std::string("\\DosDevices\\C:\\") + name).c_str(), 255, 1,
                                     &kCameraKey);
    }
    // With this single key, a pure blue frame pixel lets the picture show through, which the blend
    // test below relies on.
    static constexpr KeyEntry kCameraKey{0, 0, 255, 0, 0};
    std::filesystem::path root_;
};

TEST_F(FrameFileTest, AcceptsUncompressed24BitBitmapsWithinTheLimits) {
    struct Case {
        const char* what;
        BitmapSpec spec;
        int32_t loaded;
    };
    // For the size-limit cases, rows 640 wide need no padding (1920 bytes). The file is 54 +
    // 921600 = 921654 bytes before extraBytes brings it to kFrameFileLimit, and one byte more must
    // fail.
    const Case cases[] = {
        {"4 x 2", {}, 1},
        {"640 x 480", {.width = 640, .height = 480}, 1},
        {"padded rows, width 3", {.width = 3, .height = 2}, 1},
        {"version-5 header", {.infoSize = 124}, 1},
        {"exactly the size limit",
         {.width = 640, .height = 480, .extraBytes = kFrameFileLimit - (54 + 640 * 480 * 3)}, 1},
        {"one byte over the limit",
         {.width = 640, .height = 480, .extraBytes = kFrameFileLimit - (54 + 640 * 480 * 3) + 1},
         0},
        {"641 wide", {.width = 641, .height = 2}, 0},
        {"481 high", {.width = 4, .height = 481}, 0},
        {"top-down (negative height)", {.height = -2}, 0},
        {"32 bits a pixel", {.bits = 32}, 0},
        {"compressed", {.compression = 1}, 0},
        {"not a bitmap", {.magic = "MZ"}, 0},
        {"last row cut short", {.dropBytes = 1}, 0},
        {"header only", {.dropBytes = 24}, 0},
    };
    for (const Case& c : cases) {
        // The cases move from successes to failures, so FrameFileLoaded reading false after a
        // failing case shows that a failed load drops the frame file loaded before it.
        EXPECT_EQ(load(bitmapFile(c.spec, {})), c.loaded) << c.what;
        EXPECT_EQ(module->FrameFileLoaded(), c.loaded == 1) << c.what;
    }
    // Three bytes: the magic matches, but the header cannot be read.
    EXPECT_EQ(load(std::vector<uint8_t>{'B', 'M', 0}), 0) << "shorter than its header";
    EXPECT_EQ(module->LoadFrameFile("\\DosDevices\\C:\\missing.bmp", 255, 1, &kCameraKey), 0);
    EXPECT_EQ(module->LoadFrameFile("C:\\frame.bmp", 255, 1, &kCameraKey), 0) << "not a kernel path";
}

TEST_F(FrameFileTest, BlendsByTheKeysOverThePictureScaledByNearestPixel) {
    // 2 x 1 frame file: pure blue (shows the picture), then (254, 0, 0) which covers it.
    const std::vector<uint8_t> pixels = {255, 0, 0, 254, 0, 0};
    // A 2 x 1 frame: 6 bytes of pixels padded to 8.
    ASSERT_EQ(load(bitmapFile({.width = 2, .height = 1}, pixels)), 1);
    Picture picture = uniform(4, 2, 10, 20, 30);
    // Stretched to 4 x 2, each frame pixel covers two picture columns and both rows.
    module->ApplyEffect(picture.data(), 4, 2, kEffectFrameFile);
    for (int32_t r = 0; r < 2; ++r) {
        for (int32_t c = 0; c < 4; ++c) {
            const std::vector<uint8_t> got(pixel(picture, 4, r, c), pixel(picture, 4, r, c) + 3);
            // The key pixel shows the picture untouched. The non-key pixel replaces it whole under
            // the default weight 255.
            EXPECT_EQ(got, (c < 2 ? std::vector<uint8_t>{10, 20, 30}
                                  : std::vector<uint8_t>{254, 0, 0}))
                << r << "," << c;
        }
    }
}

TEST_F(FrameFileTest, QuarterSizeFrameCoversEachTwoByTwoBlockWithOnePixel) {
    // Half the picture's size in each direction, so frame pixel (r / 2, c / 2) must cover picture
    // pixel (r, c).
    const int32_t fw = 320, fh = 240;
    Picture framePixels = pattern(fw, fh, 7);
    ASSERT_EQ(load(bitmapFile({.width = fw, .height = fh}, framePixels)), 1);
    Picture picture = pattern(640, 480, 9);
    module->ApplyEffect(picture.data(), 640, 480, kEffectFrameFile);
    bool allMatch = true;
    // Testing allMatch in the outer condition stops the scan after the first row that holds a
    // mismatch.
    for (int32_t r = 0; r < 480 && allMatch; ++r) {
        for (int32_t c = 0; c < 640; ++c) {
            const uint8_t* f = pixel(framePixels, fw, r / 2, c / 2);
            if (f[0] == 255 && f[1] == 0 && f[2] == 0) continue;  // the key shows the picture
            // Every non-key frame pixel must be copied exactly.
            allMatch &= std::memcmp(pixel(picture, 640, r, c), f, 3) == 0;
        }
    }
    EXPECT_TRUE(allMatch);
}

TEST_F(FrameFileTest, WeightsAndKeyTables) {
    const std::vector<uint8_t> pixels = {255, 0, 0, 100, 100, 100};  // pure blue, grey
    const std::vector<uint8_t> file = bitmapFile({.width = 2, .height = 1}, pixels);
    // Written once, then loaded several times below with different weights and key tables.
    std::ofstream(root_ / "C" / "k.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const char* path = "\\DosDevices\\C:\\k.bmp";
    // A fresh 200-grey picture for each draw, so each result depends only on the current load.
    auto draw = [&] {
        Picture picture = uniform(2, 1, 200, 200, 200);
        module->ApplyEffect(picture.data(), 2, 1, kEffectFrameFile);
        return picture;
    };
    const KeyEntry blueHalf{0, 0, 255, 0, 128};
    const KeyEntry blueCovers{0, 0, 255, 0, 255};
    const KeyEntry twoKeys[] = {blueHalf, blueCovers};
    // Keys: blue blends half-way, the grey (no key) covers.
    ASSERT_EQ(module->LoadFrameFile(path, 255, 2, twoKeys), 1);
    Picture got = draw();
    // A blend with weight 128: 128 x 255 + 127 x 200 = 58040, and 58040 / 255 = 227.
    EXPECT_EQ(got[0], (128 * 255 + 127 * 200) / 255) << "the first of two equal keys counts";
    // Green: 127 x 200 / 255 = 25400 / 255 = 99.
    EXPECT_EQ(got[1], (127 * 200) / 255);
    // The grey frame pixel matches no key, so it covers the picture under the default weight 255.
    EXPECT_EQ(got[3], 100);
    // A key count outside 0..255 stores no keys: every pixel gets the default weight.
    ASSERT_EQ(module->LoadFrameFile(path, 255, 300, twoKeys), 1);
    got = draw();
    // With no keys, the blue pixel covers the picture as well.
    EXPECT_EQ(got, (Picture{255, 0, 0, 100, 100, 100}));
    // Default weight 0 switches the overlay off; one outside 0..255 becomes 255.
    ASSERT_EQ(module->LoadFrameFile(path, 0, 0, nullptr), 1);
    EXPECT_EQ(draw(), uniform(2, 1, 200, 200, 200));
    ASSERT_EQ(module->LoadFrameFile(path, 999, 0, nullptr), 1);
    // The result matches the no-key case above, so 999 acted as 255.
    EXPECT_EQ(draw(), (Picture{255, 0, 0, 100, 100, 100}));
    // A failed load keeps the weight and keys and leaves no frame file to draw.
    ASSERT_EQ(module->LoadFrameFile("\\DosDevices\\C:\\missing.bmp", 0, 0, nullptr), 0);
    EXPECT_EQ(draw(), uniform(2, 1, 200, 200, 200));
    // A key count of 7 with a null table.
    ASSERT_EQ(module->LoadFrameFile(path, 999, 7, nullptr), 1);
    EXPECT_EQ(draw(), (Picture{255, 0, 0, 100, 100, 100})) << "no key table given: no keys";
}

TEST_F(FrameFileTest, NothingIsDrawnBeforeAFrameFileLoads) {
    Picture picture = pattern(8, 4);
    const Picture before = picture;
    module->ApplyEffect(picture.data(), 8, 4, kEffectFrameFile);
    EXPECT_EQ(picture, before);
}

TEST_F(FrameFileTest, ScratchUseOfTheOtherBuffersLeavesTheFrameFileIntact) {
    const std::vector<uint8_t> pixels = {255, 0, 0, 50, 60, 70};
    ASSERT_EQ(load(bitmapFile({.width = 2, .height = 1}, pixels)), 1);
    Picture picture = pattern(640, 480);
    // These effects run at the full 640 x 480 before the frame file is drawn. The 2 x 1 frame must
    // still hold its loaded pixels afterwards.
    for (uint8_t e : {uint8_t(3), uint8_t(4), uint8_t(6), uint8_t(26), uint8_t(17)}) {
        module->ApplyEffect(picture.data(), 640, 480, e);
    }
    Picture small = uniform(2, 1, 1, 2, 3);
    module->ApplyEffect(small.data(), 2, 1, kEffectFrameFile);
    // Column 0 is the key and keeps (1, 2, 3); column 1 is replaced by the frame's (50, 60, 70).
    EXPECT_EQ(small, (Picture{1, 2, 3, 50, 60, 70}));
}

// ---- The stored frames ----

TEST(StoredFrames, InflateToFullPicturesWithTheirKeyColours) {
    for (int32_t index = 0; index < kStoredFrameCount; ++index) {
        const Picture frame = inflateStored(index);
        // blue counts the key pixels and green counts the lens pixels.
        size_t blue = 0, green = 0;
        for (size_t i = 0; i < frame.size(); i += 3) {
            blue += frame[i] == 255 && frame[i + 1] == 0 && frame[i + 2] == 0;
            if (frame[i] == 0 && frame[i + 1] == 255 && frame[i + 2] == 0) {
                ++green;
                // Stored frames are read as 640 pixels a row.
                const size_t row = i / 3 / 640, column = i / 3 % 640;
                // Every lens pixel must lie in rows 52 to 271 and columns 188 to 407, a 220 x 220
                // square.
                EXPECT_TRUE(row >= 52 && row < 272 && column >= 188 && column < 408)
                    << "lens pixel outside the lens square at " << row << "," << column;
            }
        }
        // More than a twentieth of the pixels must be key, and at least one pixel must not be.
        EXPECT_GT(blue, frame.size() / 3 / 20) << "frame " << index << " shows too little picture";
        EXPECT_LT(blue, frame.size() / 3) << "frame " << index << " has no artwork";
        // Only frame 9 has lens pixels.
        EXPECT_EQ(green > 0, index == 9) << "frame " << index;
    }
}

// Per stored frame: what an artwork pixel and a key pixel do to a picture pixel.
TEST_F(EffectModuleTest, StoredFramesBlendCopyOrTintAsTheirTableSays) {
    constexpr int32_t w = 640, h = 480;
    const Picture source = pattern(w, h, 3);
    for (int32_t index = 0; index < kStoredFrameCount; ++index) {
        const Picture frame = inflateStored(index);
        Picture picture = source;
        // Stored frames are chosen by the value kEffectFirstStoredFrame + index.
        module->ApplyEffect(picture.data(), w, h, uint8_t(kEffectFirstStoredFrame + index));
        bool ok = true;
        for (int32_t r = 0; r < h && ok; ++r) {
            for (int32_t c = 0; c < w && ok; ++c) {
                const uint8_t* f = pixel(frame, w, r, c);
                const uint8_t* p = pixel(source, w, r, c);
                const uint8_t* out = pixel(picture, w, r, c);
                uint8_t want[3];
                // The luma weights 76, 38 and 14 add up to 128, so white 255 gives 255 after >> 7.
                const int32_t y = (76 * p[1] + 38 * p[2] + 14 * p[0]) >> 7;
                // Where the frame shows the key, most frames leave the picture pixel as it is, and
                // frames 7, 3, 6 and 5 recolour it.
                if (f[0] == 255 && f[1] == 0 && f[2] == 0) {
                    std::memcpy(want, p, 3);
                    if (index == 7) {
                        want[0] = want[1] = want[2] = uint8_t(y);
                    } else if (index == 3) {
                        want[0] = want[1] = want[2] = uint8_t(y);
                        // One channel, chosen by row mod 3, is doubled and capped. Row 4 doubles
                        // byte 1, green, and a luma of 150 becomes 255.
                        want[r % 3] = uint8_t(std::min(2 * y, 255));
                    } else if (index == 6) {
                        // Only green is kept, at y x 3 / 5; a luma of 100 gives (0, 60, 0).
                        want[0] = 0, want[1] = uint8_t(y * 3 / 5), want[2] = 0;
                    } else if (index == 5) {
                        // y & 128 keeps only the top bit: a luma of 200 gives 128, and 127 gives
                        // 0.
                        want[0] = want[1] = want[2] = uint8_t(y & 128);
                    }
                } else if (index == 9 && f[0] == 0 && f[1] == 255 && f[2] == 0) {
                    continue;  // the inset, checked below
                } else if (index <= 2 || index == 8) {
                    // Frames 0 to 2 and 8 blend one part picture with four parts artwork. Picture
                    // 100 with artwork 200 gives 900 / 5 = 180.
                    for (int32_t k = 0; k < 3; ++k) want[k] = uint8_t((p[k] + 4 * f[k]) / 5);
                } else {
                    // The other frames paint their artwork over the picture.
                    std::memcpy(want, f, 3);
                }
                // ok ends all three loops at the first bad pixel, so a wrong frame reports only
                // once.
                ok = std::memcmp(out, want, 3) == 0;
                EXPECT_TRUE(ok) << "frame " << index << " at " << r << "," << c;
            }
        }
    }
}

TEST_F(EffectModuleTest, MagnifierLensShowsTheEnlargedCentre) {
    // A flat picture with one bright square at the centre of the magnified area (columns
    // 238..358, rows 102..222): the lens shows it about 1.8 times as large.
    constexpr int32_t w = 640, h = 480;
    Picture picture = uniform(w, h, 30, 30, 30);
    // The 20 x 20 square covers rows 152 to 171 and columns 288 to 307, centred on the magnified
    // area.
    for (int32_t r = 152; r < 172; ++r) {
        for (int32_t c = 288; c < 308; ++c) {
            std::memset(picture.data() + (size_t(r) * w + c) * 3, 220, 3);
        }
    }
    // Frame 9's green pixels mark where the lens is, and the effect's output is counted only
    // there.
    const Picture frame = inflateStored(9);
    module->ApplyEffect(picture.data(), w, h, 26);
    int32_t bright = 0, lens = 0;
    for (int32_t r = 0; r < h; ++r) {
        for (int32_t c = 0; c < w; ++c) {
            const uint8_t* f = pixel(frame, w, r, c);
            if (f[0] == 0 && f[1] == 255 && f[2] == 0) {
                ++lens;
                // A green byte above 125, halfway between 30 and 220, counts as showing the
                // square.
                bright += pixel(picture, w, r, c)[1] > 125;
            }
        }
    }
    // The lens must exist. The check below then expects about 400 x 3.31 ≈ 1322 bright pixels,
    // within 200.
    ASSERT_GT(lens, 0);
    // 20 x 20 pixels enlarged by 220/121 in each direction.
    EXPECT_NEAR(bright, 20 * 20 * (220.0 / 121) * (220.0 / 121), 200);
}

TEST_F(EffectModuleTest, StoredFrameIsInflatedAgainOnlyWhenItsBufferWasReused) {
    Picture picture = pattern(320, 240);
    // Returns the module's inflation count after each call, so each line reads how many times a
    // stored frame has been decompressed so far.
    const auto apply = [&](uint8_t e, int32_t w = 320, int32_t h = 240) {
        module->ApplyEffect(picture.data(), w, h, e);
        return module->Inflations();
    };
    EXPECT_EQ(apply(17), 1u);
    EXPECT_EQ(apply(17), 1u) << "the same frame at the same width comes from the cache";
    // Value 4 runs without inflating anything.
    EXPECT_EQ(apply(4), 1u);
    EXPECT_EQ(apply(17), 2u) << "the edge effect used the buffer as scratch";
    EXPECT_EQ(apply(5), 2u) << "the negative leaves it";
    EXPECT_EQ(apply(17), 2u);
    // A different stored frame needs its own inflation.
    EXPECT_EQ(apply(18), 3u);
    EXPECT_EQ(apply(18, 160, 120), 4u) << "another width";
}

// Every value through the dispatcher at every offered size, 24-bit and I420: nothing is
// written outside the picture.
TEST_F(EffectModuleTest, EveryValueAtEveryOfferedSizeStaysInsideThePicture) {
    const int32_t sizes[][2] = {{88, 72},   {160, 120}, {176, 144}, {320, 240},
                                {352, 288}, {640, 480}, {800, 600}, {1280, 960}};
    // 4096 guard bytes on both sides of the picture.
    constexpr size_t kGuard = 4096;
    for (const auto& size : sizes) {
        const int32_t w = size[0], h = size[1];
        for (bool i420 : {false, true}) {
            const size_t bytes = i420 ? size_t(w) * h * 3 / 2 : size_t(w) * h * 3;
            for (int32_t value = 1; value <= 48; ++value) {
                // Values between the last stored frame and oil paint are left out of this sweep.
                if (value > kEffectLastStoredFrame && value < kEffectOilPaint) continue;
                // w x (3h + 4) x 3 noise bytes are more than the picture plus both guards at every
                // size listed; for 88 x 72 that is 58080 against 27200. The resize therefore only
                // trims.
                Picture buffer = pattern(w, h * 3 + 4, uint32_t(value));
                buffer.resize(bytes + 2 * kGuard);
                // Both 4096-byte ends are overwritten with the guard byte, leaving noise only
                // where the picture lies.
                std::fill(buffer.begin(), buffer.begin() + kGuard, 0x5A);
                std::fill(buffer.end() - kGuard, buffer.end(), 0x5A);
                // The picture begins after the front guard. An I420 picture uses w x h x 3 / 2 of
                // these bytes.
                uint8_t* picture = buffer.data() + kGuard;
                if (i420) {
                    module->ApplyEffectI420(picture, w, w, h, h, uint8_t(value));
                } else {
                    module->ApplyEffect(picture, w, h, uint8_t(value));
                }
                const bool guarded =
                    std::all_of(buffer.begin(), buffer.begin() + kGuard,
                                [](uint8_t b) { return b == 0x5A; }) &&
                    std::all_of(buffer.end() - kGuard, buffer.end(),
                                [](uint8_t b) { return b == 0x5A; });
                EXPECT_TRUE(guarded) << w << "x" << h << (i420 ? " I420" : " RGB24")
                                     << " effect " << value;
            }
        }
    }
}

}  // namespace
}  // namespace vxcam::effects
