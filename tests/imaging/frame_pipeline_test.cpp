// FramePipeline: the one-frame lag, dropped and failed frames, raw luminance frames, geometry
// checks and deferral, the output bound, the enlargement and its edge, enlarged chroma and RGB,
// RGB row order.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "imaging/frame_pipeline.h"
#include "imaging/frame_statistics.h"
#include "imaging/jpeg_header.h"
#include "jpeg_test_frames.h"

namespace {

using namespace vxcam;
using namespace vxcam::jpegtest;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUntouched = 0xEE;

class PipelineTest : public testing::Test {
protected:
    PipelineTest() : planes_(FramePipeline::kPlaneBytes, 0), pipeline_(statistics_) {
        bank_.loaded = {true, true};
    }

    // A frame of raw luminance (noCompression): `luma` as the scan.
    void rawFrame(const Bytes& luma, Bytes& output) {
        frame_ = MakeWorkFrame(luma, QualityLevel(0), 0, 0);
        statistics_.noCompression = 1;
        pipeline_.SetFrame(frame_.frameSize, frame_.buffer, planes_, output, bank_);
    }

    bool geometry(uint32_t w, uint32_t h, uint32_t outW, uint32_t outH, uint32_t shift = 0,
                  uint32_t scale = 128, uint32_t x0 = 0, uint32_t y0 = 0, bool deferred = false) {
        return pipeline_.SetGeometry(1296, 976, x0, y0, w, h, outW, outH, shift, scale, deferred);
    }

    uint8_t& lumaAt(uint32_t x, uint32_t y) { return planes_[size_t{y} * 1296 + x]; }

    static Bytes ramp(size_t n, uint8_t start) {
        Bytes b(n);
        std::iota(b.begin(), b.end(), start);
        return b;
    }

    FrameStatistics statistics_;
    Bytes planes_;
    FramePipeline pipeline_;
    QuantBankTables bank_;
    WorkFrame frame_;
};

TEST_F(PipelineTest, OutputTrailsInputByOneFrame) {
    ASSERT_TRUE(geometry(4, 2, 4, 2));
    Bytes output(4 * 2 * 3 / 2, kUntouched);
    rawFrame(ramp(8, 10), output);
    pipeline_.ProcessPicture(false);
    EXPECT_EQ(output, Bytes(12, kUntouched));  // nothing decoded before: nothing converted
    rawFrame(ramp(8, 50), output);
    pipeline_.ProcessPicture(false);
    EXPECT_EQ(output, (Bytes{10, 11, 12, 13, 14, 15, 16, 17, 128, 128, 128, 128}));
    rawFrame(ramp(8, 90), output);
    pipeline_.ProcessPicture(false);
    EXPECT_EQ(output, (Bytes{50, 51, 52, 53, 54, 55, 56, 57, 128, 128, 128, 128}));
}

TEST_F(PipelineTest, OverflowFramesAreDroppedAndThePictureRepeats) {
    ASSERT_TRUE(geometry(4, 2, 4, 2));
    Bytes output(12, kUntouched);
    rawFrame(ramp(8, 10), output);
    pipeline_.ProcessPicture(false);
    rawFrame(ramp(8, 50), output);
    statistics_.overflow = 1;
    pipeline_.ProcessPicture(false);  // converts frame 1, drops this one
    EXPECT_EQ(pipeline_.DroppedFrames(), 1U);
    std::fill(output.begin(), output.end(), kUntouched);
    statistics_.overflow = 0;
    pipeline_.ProcessPicture(false);
    EXPECT_EQ(output[0], 10);  // frame 1 again
}

TEST_F(PipelineTest, AFailedDecodeIsCountedAndNotConverted) {
    ASSERT_TRUE(geometry(4, 2, 4, 2));
    Bytes output(12, kUntouched);
    rawFrame(ramp(8, 10), output);
    pipeline_.ProcessPicture(false);
    rawFrame(ramp(7, 50), output);  // one byte short of the picture
    pipeline_.ProcessPicture(false);
    EXPECT_EQ(pipeline_.DecodeErrors(), 1U);
    EXPECT_EQ(pipeline_.LastDecodeError(), JpegError::InputExhausted);
    std::fill(output.begin(), output.end(), kUntouched);
    rawFrame(ramp(8, 90), output);
    pipeline_.ProcessPicture(false);
    EXPECT_EQ(output, Bytes(12, kUntouched));  // the failed picture is not shown
}

TEST_F(PipelineTest, FrameFromAnUnloadedBankIsADecodeError) {
    ASSERT_TRUE(geometry(16, 8, 16, 8));
    const QuantTables tables = QualityLevel(7);
    WorkFrame frame = MakeWorkFrame(
        ExtractScan(EncodeJpeg(MakeScene(Scene::Photo, 16, 8), tables)), tables, 16, 8);
    bank_.loaded = {true, false};
    statistics_.bank = 1;
    pipeline_.SetFrame(frame.frameSize, frame.buffer, planes_, {}, bank_);
    pipeline_.ProcessPicture(true);
    EXPECT_EQ(pipeline_.DecodeErrors(), 1U);
    EXPECT_EQ(pipeline_.LastDecodeError(), JpegError::MissingTable);
}

TEST_F(PipelineTest, GeometryRanges) {
    ASSERT_TRUE(geometry(640, 480, 320, 240, 1));
    const OutputGeometry before = pipeline_.Geometry();
    struct Case {
        uint32_t shift, scale, x0, y0, outW, outH;
        bool ok;
    } cases[] = {
        {2, 128, 0, 0, 160, 120, true},  {3, 128, 0, 0, 80, 60, false},
        {0, 64, 0, 0, 640, 480, true},   {0, 63, 0, 0, 640, 480, false},
        {0, 129, 0, 0, 640, 480, false}, {0, 64, 160, 120, 640, 480, true},
        // Without enlargement the sampled region must be decoded picture.
        {0, 128, 1, 0, 640, 480, false}, {1, 128, 0, 0, 321, 240, false},
        // The region must lie in the planes.
        {0, 64, 700, 0, 640, 480, false}, {0, 64, 0, 500, 640, 480, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(geometry(640, 480, c.outW, c.outH, c.shift, c.scale, c.x0, c.y0), c.ok)
            << c.shift << " " << c.scale << " " << c.x0 << " " << c.y0;
        if (!c.ok) {
            EXPECT_EQ(pipeline_.Geometry(), before);
        }
        geometry(640, 480, 320, 240, 1);
    }
}

TEST_F(PipelineTest, DeferredGeometryAppliesAfterThreeFrames) {
    ASSERT_TRUE(geometry(4, 2, 4, 2));
    Bytes output(64, kUntouched);
    rawFrame(ramp(8, 10), output);
    ASSERT_TRUE(geometry(2, 2, 2, 2, 0, 128, 0, 0, true));
    for (int call = 1; call <= 3; ++call) {
        EXPECT_EQ(pipeline_.Geometry().width, call < 3 ? 4U : 4U);
        pipeline_.ProcessPicture(false);
        EXPECT_EQ(pipeline_.GeometryPending(), call < 3);
    }
    EXPECT_EQ(pipeline_.Geometry().width, 2U);
}

// A geometry larger than the caller's buffer never writes past it.
TEST_F(PipelineTest, ConversionNeverExceedsTheOutputBuffer) {
    ASSERT_TRUE(geometry(16, 8, 16, 8));
    Bytes small(16 * 8 * 3 / 2 - 1, kUntouched);  // one byte short
    rawFrame(ramp(128, 0), small);
    pipeline_.ProcessPicture(false);
    pipeline_.ProcessPicture(false);
    EXPECT_EQ(small, Bytes(small.size(), kUntouched));
    pipeline_.SetRgbOutput(true);
    Bytes rgb(16 * 8 * 3, kUntouched);
    rawFrame(ramp(128, 0), rgb);
    pipeline_.ProcessPicture(false);
    EXPECT_NE(rgb[0], kUntouched);
}

// Scale 64 doubles: output X comes from source position 1 + (X - 1) / 2 (X = 0 halfway
// between columns 0 and 1); the right and bottom edges repeat the
// last decoded column and row instead of reading the plane memory beyond them.
TEST_F(PipelineTest, EnlargementAndItsEdges) {
    ASSERT_TRUE(geometry(8, 4, 16, 8, 0, 64));
    Bytes luma(32);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            luma[y * 8 + x] = static_cast<uint8_t>(16 * (x + 1));
        }
    }
    Bytes output(16 * 8 * 3 / 2, kUntouched);
    rawFrame(luma, output);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 8; x < 24; ++x) {
            lumaAt(x, y) = 0xFF;  // stale memory right of and below the picture
        }
    }
    for (uint32_t x = 0; x < 24; ++x) {
        lumaAt(x, 4) = lumaAt(x, 5) = 0xFF;
    }
    pipeline_.ProcessPicture(false);
    pipeline_.ProcessPicture(false);
    const Bytes expectedRow{24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 128, 128, 128};
    for (uint32_t row = 0; row < 8; ++row) {
        EXPECT_EQ(Bytes(output.begin() + row * 16, output.begin() + row * 16 + 16), expectedRow)
            << "row " << row;
    }
}

// Zoom 64 at 640 x 480: the centred 320 x 240 region, doubled.
TEST_F(PipelineTest, CentredZoom) {
    ASSERT_TRUE(geometry(640, 480, 640, 480, 0, 64, 160, 120));
    Bytes luma(640 * 480);
    for (uint32_t y = 0; y < 480; ++y) {
        for (uint32_t x = 0; x < 640; ++x) {
            luma[y * 640 + x] = static_cast<uint8_t>((x / 4) ^ (y / 4));
        }
    }
    Bytes output(640 * 480 * 3 / 2, kUntouched);
    rawFrame(luma, output);
    pipeline_.ProcessPicture(false);
    pipeline_.ProcessPicture(false);
    // Output (2i + 1, 2j + 1) is source (161 + i, 121 + j) exactly.
    for (uint32_t j = 0; j < 239; j += 17) {
        for (uint32_t i = 0; i < 319; i += 13) {
            EXPECT_EQ(output[(2 * j + 1) * 640 + 2 * i + 1], luma[(121 + j) * 640 + 161 + i]);
        }
    }
}

// Enlargement of a decoded colour picture, seen in the U and V planes of the I420 output and
// in the RGB output. The expectation is worked out here from the tile definition: output
// sample k of a tile starting at source position p interpolates the source at
// p + 1 + (k - 1) * scale / 128 (a tile of 128 samples spans `scale` source samples), in both
// directions, the 2 x 2 weighted sum truncated by 16384, source positions held to the decoded
// picture. Chroma works the same at half size; RGB applies the colour formula to the result.
struct EnlargeCase {
    const char* what;
    uint32_t width, height;  // decoded
    uint32_t outWidth, outHeight, scale, x0, y0;
};

struct PlaneView {
    const uint8_t* data;
    size_t stride;
    uint32_t width, height;  // the decoded part
};

// Source index and weight of the next index (in 1/128) for output sample `n` of an axis whose
// region starts at `start`.
std::pair<int32_t, int32_t> sourcePosition(uint32_t start, uint32_t n, uint32_t scale) {
    const int32_t k = static_cast<int32_t>(n % 128);
    const auto tileStart = static_cast<int32_t>(start + (n / 128) * scale);
    const int32_t position = 128 * (tileStart + 1) + (k - 1) * static_cast<int32_t>(scale);
    return {position / 128, position % 128};  // never negative: scale <= 128
}

Bytes enlargedRegion(const PlaneView& source, uint32_t x0, uint32_t y0, uint32_t width,
                     uint32_t height, uint32_t scale) {
    auto at = [&](int32_t x, int32_t y) {
        x = std::clamp<int32_t>(x, 0, static_cast<int32_t>(source.width) - 1);
        y = std::clamp<int32_t>(y, 0, static_cast<int32_t>(source.height) - 1);
        return int32_t{source.data[static_cast<size_t>(y) * source.stride +
                                   static_cast<size_t>(x)]};
    };
    Bytes out;
    for (uint32_t row = 0; row < height; ++row) {
        const auto [sy, fy] = sourcePosition(y0, row, scale);
        for (uint32_t column = 0; column < width; ++column) {
            const auto [sx, fx] = sourcePosition(x0, column, scale);
            const int32_t sum = (128 - fy) * ((128 - fx) * at(sx, sy) + fx * at(sx + 1, sy)) +
                                fy * ((128 - fx) * at(sx, sy + 1) + fx * at(sx + 1, sy + 1));
            out.push_back(static_cast<uint8_t>(sum / 16384));
        }
    }
    return out;
}

uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void PrintTo(const EnlargeCase& c, std::ostream* out) { *out << c.what; }

class EnlargeTable : public testing::TestWithParam<EnlargeCase> {};

TEST_P(EnlargeTable, ChromaPlanesAndRgb) {
    const EnlargeCase& c = GetParam();
    const QuantTables tables = QualityLevel(0);
    WorkFrame frame = MakeWorkFrame(
        ExtractScan(EncodeJpeg(MakeScene(Scene::Photo, c.width, c.height, 3), tables)), tables,
        c.width, c.height);

    // The picture before enlargement, decoded on its own.
    const uint32_t chromaWidth = (c.width + 1) / 2;
    const uint32_t chromaHeight = (c.height + 1) / 2;
    Bytes y(size_t{c.width} * c.height), u(size_t{chromaWidth} * chromaHeight), v(u.size());
    JpegDecoder decoder;
    ASSERT_TRUE(decoder.Decode(frame.DecoderInput(),
                               {y.data(), u.data(), v.data(), static_cast<ptrdiff_t>(c.width),
                                static_cast<ptrdiff_t>(chromaWidth), c.width, c.height}));
    const Bytes ey = enlargedRegion({y.data(), c.width, c.width, c.height}, c.x0, c.y0,
                                    c.outWidth, c.outHeight, c.scale);
    const Bytes eu = enlargedRegion({u.data(), chromaWidth, chromaWidth, chromaHeight}, c.x0 / 2,
                                    c.y0 / 2, c.outWidth / 2, c.outHeight / 2, c.scale);
    const Bytes ev = enlargedRegion({v.data(), chromaWidth, chromaWidth, chromaHeight}, c.x0 / 2,
                                    c.y0 / 2, c.outWidth / 2, c.outHeight / 2, c.scale);
    Bytes expectedRgb;
    for (uint32_t row = 0; row < c.outHeight; ++row) {
        for (uint32_t column = 0; column < c.outWidth; ++column) {
            const size_t chroma = size_t{row / 2} * (c.outWidth / 2) + column / 2;
            const int32_t luma = ey[size_t{row} * c.outWidth + column];
            const int32_t cb = eu[chroma] - 128;
            const int32_t cr = ev[chroma] - 128;
            expectedRgb.push_back(clampByte(luma + ((cb * 454) >> 8)));
            expectedRgb.push_back(clampByte(luma + ((cb * -88) >> 8) + ((cr * -183) >> 8)));
            expectedRgb.push_back(clampByte(luma + ((cr * 359) >> 8)));
        }
    }

    FrameStatistics statistics;
    Bytes planes(FramePipeline::kPlaneBytes, 0);
    FramePipeline pipeline(statistics);
    QuantBankTables bank;
    bank.luma[0] = tables.luma;
    bank.chroma[0] = tables.chroma;
    bank.loaded = {true, false};
    ASSERT_TRUE(pipeline.SetGeometry(1296, 976, c.x0, c.y0, c.width, c.height, c.outWidth,
                                     c.outHeight, 0, c.scale, false));
    Bytes i420(pipeline.OutputSize(), kUntouched);
    pipeline.SetFrame(frame.frameSize, frame.buffer, planes, i420, bank);
    pipeline.ProcessPicture(false);
    pipeline.ProcessPicture(false);
    const size_t lumaSize = ey.size();
    EXPECT_EQ(Bytes(i420.begin(), i420.begin() + lumaSize), ey);
    EXPECT_EQ(Bytes(i420.begin() + lumaSize, i420.begin() + lumaSize + eu.size()), eu);
    EXPECT_EQ(Bytes(i420.begin() + lumaSize + eu.size(), i420.end()), ev);

    pipeline.SetRgbOutput(true);
    Bytes rgb(pipeline.OutputSize(), kUntouched);
    pipeline.SetFrame(frame.frameSize, frame.buffer, planes, rgb, bank);
    pipeline.ProcessPicture(false);
    EXPECT_EQ(rgb, expectedRgb);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnlargeTable,
    testing::Values(EnlargeCase{"doubled", 32, 16, 64, 32, 64, 0, 0},
                    EnlargeCase{"across_a_tile", 112, 16, 144, 16, 96, 0, 0},
                    EnlargeCase{"offset_region", 48, 32, 40, 24, 100, 16, 8},
                    EnlargeCase{"odd_chroma_size", 30, 14, 48, 22, 80, 0, 0},
                    EnlargeCase{"scale_127", 32, 16, 32, 16, 127, 0, 0}),
    [](const testing::TestParamInfo<EnlargeCase>& param) { return std::string(param.param.what); });

// RGB with the flip the read path passes for VerticalFlip = 0: the first row is the bottom one.
TEST_F(PipelineTest, RgbIsBottomUp) {
    ASSERT_TRUE(geometry(2, 2, 2, 2));
    pipeline_.SetRgbOutput(true);
    pipeline_.SetFlip(true);
    Bytes output(12, kUntouched);
    rawFrame({10, 20, 30, 40}, output);
    pipeline_.ProcessPicture(false);
    pipeline_.ProcessPicture(false);
    EXPECT_EQ(output, (Bytes{30, 30, 30, 40, 40, 40, 10, 10, 10, 20, 20, 20}));
}

// Shell values give the defaults; mirror then reverses the rows.
TEST_F(PipelineTest, ShellDefaultsAndMirror) {
    ASSERT_TRUE(geometry(4, 2, 4, 2));
    pipeline_.LoadShell({0, 1, 0, 0});
    Bytes output(12, kUntouched);
    rawFrame(ramp(8, 10), output);
    pipeline_.ProcessPicture(false);
    pipeline_.ProcessPicture(false);
    EXPECT_EQ(Bytes(output.begin(), output.begin() + 8), (Bytes{13, 12, 11, 10, 17, 16, 15, 14}));
}

}  // namespace
