// FramePipeline: the one-frame lag, dropped and failed frames, raw luminance frames, geometry
// checks and deferral, the output bound, the enlargement and its edge, RGB row order.
#include <gtest/gtest.h>

#include <numeric>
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
