// The pictures the driver delivers are the camera's frames decoded within the decoder's
// tolerance: with replay on the simulated camera resends one compressed picture, and once the
// stream is steady the delivered picture is compared, plane by plane, with libjpeg-turbo's
// decoding of that picture (I420 with its planes, RGB24 with its planes converted as I420).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/camera_settings.h"
#include "imaging/frame_pipeline.h"
#include "jpeg_test_frames.h"
#include "registry/system_registry.h"
#include "stream_session.h"
#include "usb/camera_device.h"

namespace vxcam::test {
namespace {

// The decoder's tolerance against libjpeg-turbo, per plane.
constexpr int kMaxAbs = 8;
constexpr double kMaxMean = 1.0;
// Reads with a picture, after the first that saw the current rendered picture, before the
// delivered one is compared. The driver's two frame slots and its one-frame lag mean the
// third of them already decodes a frame sent after that picture was rendered.
constexpr int kSteadyReads = 5;
constexpr int kMaxReads = 300;

struct FidelityCase {
    const char* name;
    uint16_t idVendor;
    uint16_t idProduct;
    uint32_t variant;
    int32_t width;
    int32_t height;
    uint16_t bits;
    sim::Scene scene;  // the gradient is asymmetric and varies inside every block
};

constexpr sim::Scene kBars = sim::Scene::ColourBars;
constexpr sim::Scene kGradient = sim::Scene::Gradient;
const FidelityCase kCases[] = {
    {"OV7648_v6_i420_640_bars", 0x1B3F, 0x2D3E, 6, 640, 480, 12, kBars},
    {"OV7648_v6_rgb24_640_bars", 0x1B3F, 0x2D3E, 6, 640, 480, 24, kBars},
    {"OV7648_v6_i420_640_gradient", 0x1B3F, 0x2D3E, 6, 640, 480, 12, kGradient},
    {"OV7648_v6_rgb24_640_gradient", 0x1B3F, 0x2D3E, 6, 640, 480, 24, kGradient},
    {"OV7648_v6_i420_320_gradient", 0x1B3F, 0x2D3E, 6, 320, 240, 12, kGradient},
    {"HV7131R_v6_i420_640_gradient", 0x1B3F, 0x2D31, 6, 640, 480, 12, kGradient},
    {"HV7131R_v6_rgb24_640_gradient", 0x1B3F, 0x2D31, 6, 640, 480, 24, kGradient},
    {"IGT99268_v1_i420_640_gradient", 0x1B3F, 0x2D70, 1, 640, 480, 12, kGradient},
    {"IGT99268_v1_rgb24_640_gradient", 0x1B3F, 0x2D70, 1, 640, 480, 24, kGradient},
    {"PAS202_v6_i420_640_gradient", 0x0458, 0x7025, 6, 640, 480, 12, kGradient},
    {"PAS202_v6_rgb24_640_gradient", 0x0458, 0x7025, 6, 640, 480, 24, kGradient},
};

void expectWithinTolerance(const char* plane, const jpegtest::PlaneDifference& d) {
    ::testing::Test::RecordProperty(std::string(plane) + "_max", d.maxAbs);
    ::testing::Test::RecordProperty(std::string(plane) + "_mean", std::to_string(d.meanAbs));
    EXPECT_LE(d.maxAbs, kMaxAbs) << plane;
    EXPECT_LE(d.meanAbs, kMaxMean) << plane;
}

// One channel of two interleaved pictures of `channels` samples per pixel.
jpegtest::PlaneDifference compareChannel(const std::vector<uint8_t>& ours,
                                         const std::vector<uint8_t>& theirs, size_t channels,
                                         size_t channel) {
    jpegtest::PlaneDifference d;
    uint64_t sum = 0;
    const size_t pixels = ours.size() / channels;
    for (size_t i = 0; i < pixels; ++i) {
        const int diff = std::abs(int{ours[i * channels + channel]} - int{theirs[i * channels + channel]});
        d.maxAbs = std::max(d.maxAbs, diff);
        sum += uint64_t(diff);
    }
    d.meanAbs = double(sum) / double(pixels);
    return d;
}

// The RGB24 picture the reference's 4:2:2 planes make when carried as I420 (the chroma of the
// even rows, one sample per two pixels), bottom-up BGR, converted with the output's integer
// coefficients (B = Y + 454 Cb / 256, G = Y - 88 Cb / 256 - 183 Cr / 256, R = Y + 359 Cr / 256,
// each term rounded down; tests/imaging/pixel_output_test.cpp pins them). Against exact JFIF
// equations those roundings alone make G about 1 lower on average.
std::vector<uint8_t> bgrBottomUpOf(const jpegtest::Picture422& p) {
    auto clamp = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
    const size_t w = p.width, h = p.height, cw = p.ChromaWidth();
    std::vector<uint8_t> bgr(w * h * 3);
    for (size_t row = 0; row < h; ++row) {
        uint8_t* out = &bgr[(h - 1 - row) * w * 3];
        for (size_t x = 0; x < w; ++x) {
            const int luma = p.y[row * w + x];
            const size_t c = (row & ~size_t{1}) * cw + x / 2;
            const int cb = p.cb[c] - 128, cr = p.cr[c] - 128;
            out[3 * x + 0] = clamp(luma + ((cb * 454) >> 8));
            out[3 * x + 1] = clamp(luma + ((cb * -88) >> 8) + ((cr * -183) >> 8));
            out[3 * x + 2] = clamp(luma + ((cr * 359) >> 8));
        }
    }
    return bgr;
}

class PictureFidelity : public ::testing::TestWithParam<FidelityCase> {
protected:
    void SetUp() override { registry::systemRegistry().clear(); }
    void TearDown() override { registry::systemRegistry().clear(); }
};

TEST_P(PictureFidelity, DeliveredPictureIsTheCamerasFrameDecoded) {
    const FidelityCase c = GetParam();
    StreamSession s(host::RigOptions::product(c.idVendor, c.idProduct, c.variant));
    ASSERT_TRUE(s.bringUp());
    sim::PictureStream& stream = s.rig().camera().pictureStream();
    stream.setScene(c.scene);
    stream.setReplay(true);
    CameraDevice& camera = *s.rig().extension().camera;
    camera.settings[kMirror] = 0;  // the decoder's orientation, whatever the product's default
    camera.settings[kVerticalFlip] = 0;
    ASSERT_EQ(s.open(c.width, c.height, c.bits), STATUS_SUCCESS);
    ASSERT_EQ(s.setState(ks::KSSTATE_RUN), STATUS_SUCCESS);

    // Read until kSteadyReads pictures in a row came while the camera resent one rendered
    // picture.
    std::optional<sim::RenderedScan> anchor;
    std::vector<uint8_t> picture;
    int steady = 0;
    for (int i = 0; i < kMaxReads && steady < kSteadyReads; ++i) {
        sc::Request& read = s.read();
        ASSERT_EQ(read.status(), STATUS_SUCCESS);
        if (read.header(0)->DataUsed == 0) {
            continue;  // settling
        }
        ASSERT_EQ(read.header(0)->DataUsed, s.imageSize());
        const std::optional<sim::RenderedScan> now = stream.lastScan();
        ASSERT_TRUE(now.has_value());
        if (!anchor || anchor->sequence != now->sequence) {
            anchor = now;
            steady = 0;
            continue;
        }
        if (++steady == kSteadyReads) {
            picture.assign(read.data(0), read.data(0) + s.imageSize());
        }
    }
    ASSERT_EQ(steady, kSteadyReads) << "the camera never resent one picture long enough";
    ASSERT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);

    // The picture is delivered as decoded: no crop, sub-sampling or enlargement.
    const OutputGeometry g = camera.pixelOutput->Geometry();
    EXPECT_EQ(g.width, uint32_t(c.width));
    EXPECT_EQ(g.height, uint32_t(c.height));
    EXPECT_EQ(g.outputWidth, uint32_t(c.width));
    EXPECT_EQ(g.outputHeight, uint32_t(c.height));
    EXPECT_EQ(g.x0, 0u);
    EXPECT_EQ(g.y0, 0u);
    EXPECT_EQ(g.shift, 0u);
    EXPECT_EQ(g.scale, 128u);
    ASSERT_EQ(anchor->width, uint32_t(c.width));
    ASSERT_EQ(anchor->height, uint32_t(c.height));

    // Every frame from the anchor's on carried the same scan, and they made it to the driver.
    const std::vector<sim::FrameRecord> record = stream.record();
    const auto sent = std::count_if(record.begin(), record.end(), [&](const sim::FrameRecord& r) {
        return r.sequence >= anchor->sequence && r.complete && r.intact && r.pictureValid &&
               !r.overflow;
    });
    EXPECT_GE(sent, kSteadyReads);

    const std::vector<uint8_t> file =
        jpegtest::MakeJpegFile(anchor->scan, anchor->tables, anchor->width, anchor->height);
    jpegtest::ReferenceDecoder reference;
    jpegtest::Picture422 decoded;
    ASSERT_TRUE(reference.DecodeRaw(file, &decoded)) << reference.error();
    const size_t w = size_t(c.width), h = size_t(c.height);
    if (c.bits == 12) {
        const uint8_t* y = picture.data();
        const uint8_t* u = y + w * h;
        const uint8_t* v = u + (w / 2) * (h / 2);
        const jpegtest::I420Difference d =
            jpegtest::CompareI420With422(y, ptrdiff_t(w), u, v, ptrdiff_t(w / 2), decoded);
        expectWithinTolerance("Y", d.y);
        expectWithinTolerance("U", d.u);
        expectWithinTolerance("V", d.v);
    } else {
        const std::vector<uint8_t> bgr = bgrBottomUpOf(decoded);
        expectWithinTolerance("B", compareChannel(picture, bgr, 3, 0));
        expectWithinTolerance("G", compareChannel(picture, bgr, 3, 1));
        expectWithinTolerance("R", compareChannel(picture, bgr, 3, 2));
    }
    EXPECT_EQ(s.finish(), STATUS_SUCCESS);
}

std::string caseName(const ::testing::TestParamInfo<FidelityCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cameras, PictureFidelity, ::testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace vxcam::test
