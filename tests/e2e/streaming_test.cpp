// Pictures from the simulated camera through the whole stack: the stream class sends reads,
// the driver captures, processes and decodes, and the pictures show the camera's scene the
// right way round.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/camera_settings.h"
#include "core/driver_memory.h"
#include "core/registry_keys.h"
#include "install/products.h"
#include "kernel/pool.h"
#include "kernel/system_thread.h"
#include "registry/system_registry.h"
#include "stream_session.h"
#include "support/driver_harness.h"
#include "usb/camera_device.h"

namespace vxcam::test {
namespace {

using install::Product;
using install::ProductGroup;

// A picture as the viewer sees it: top row first, luma and colour per pixel.
class Picture {
public:
    // Reads a driver buffer: RGB24 is bottom-up BGR, I420 is top-down planes.
    Picture(const uint8_t* data, int32_t width, int32_t height, uint16_t bits)
        : width_(width), height_(height), rgb_(size_t(width) * height * 3) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* out = &rgb_[(size_t(y) * width + x) * 3];
                if (bits == 24) {
                    const uint8_t* in = data + (size_t(height - 1 - y) * width + x) * 3;
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                } else {
                    const double luma = data[size_t(y) * width + x];
                    const size_t c = size_t(y / 2) * (width / 2) + x / 2;
                    const double cb = data[size_t(width) * height + c] - 128.0;
                    const double cr = data[size_t(width) * height * 5 / 4 + c] - 128.0;
                    out[0] = clamp(luma + 1.402 * cr);
                    out[1] = clamp(luma - 0.344136 * cb - 0.714136 * cr);
                    out[2] = clamp(luma + 1.772 * cb);
                }
            }
        }
    }

    // Mean of channel `c` over the rectangle [x0, x1) x [y0, y1) in fractions of the picture.
    double mean(int c, double x0, double y0, double x1, double y1) const {
        const int32_t ax = int32_t(x0 * width_), bx = int32_t(x1 * width_);
        const int32_t ay = int32_t(y0 * height_), by = int32_t(y1 * height_);
        double sum = 0;
        for (int32_t y = ay; y < by; ++y) {
            for (int32_t x = ax; x < bx; ++x) {
                sum += rgb_[(size_t(y) * width_ + x) * 3 + c];
            }
        }
        return sum / double((bx - ax) * (by - ay));
    }
    double luma(double x0, double y0, double x1, double y1) const {
        return 0.299 * mean(0, x0, y0, x1, y1) + 0.587 * mean(1, x0, y0, x1, y1) +
               0.114 * mean(2, x0, y0, x1, y1);
    }

private:
    static uint8_t clamp(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }
    int32_t width_, height_;
    std::vector<uint8_t> rgb_;
};

// The colour bars left to right: which of R, G, B is lit in each.
constexpr std::array<std::array<bool, 3>, 8> kBars = {{{true, true, true},
                                                        {true, true, false},
                                                        {false, true, true},
                                                        {false, true, false},
                                                        {true, false, true},
                                                        {true, false, false},
                                                        {false, false, true},
                                                        {false, false, false}}};

// Every bar shows its colour: a lit channel clearly above an unlit one of the same bar or
// of the black bar, with the picture mirrored when `mirrored`.
void expectColourBars(const Picture& p, bool mirrored) {
    const double blackLevel = p.luma(mirrored ? 0.0 : 0.875, 0.2, mirrored ? 0.125 : 1.0, 0.8);
    for (size_t bar = 0; bar < kBars.size(); ++bar) {
        const double left = (mirrored ? 7 - double(bar) : double(bar)) / 8.0;
        for (int c = 0; c < 3; ++c) {
            // Inner half of the bar: away from the edges the 4:2:2 chroma blurs.
            const double v = p.mean(c, left + 1.0 / 32, 0.2, left + 3.0 / 32, 0.8);
            if (kBars[bar][size_t(c)]) {
                EXPECT_GT(v, blackLevel + 60) << "bar " << bar << " channel " << c;
            } else {
                EXPECT_LT(v, blackLevel + 60) << "bar " << bar << " channel " << c;
            }
        }
    }
}

// The mark is a bright block in the scene's top-left corner: it shows in the corner the
// mirror and flip put it in, and the opposite corner stays dark.
void expectMark(const Picture& p, bool mirror, bool flip) {
    const double x = mirror ? 0.8 : 0.0;
    const double y = flip ? 0.8 : 0.0;
    const double lit = p.luma(x, y, x + 0.2, y + 0.2);
    const double opposite = p.luma(0.8 - x, 0.8 - y, 1.0 - x, 1.0 - y);
    EXPECT_GT(lit, opposite + 80) << "mirror " << mirror << " flip " << flip;
}

struct MatrixCase {
    const Product* product;
    uint32_t variant;
    int32_t width;
    int32_t height;
    uint16_t bits;
};

std::string caseName(const ::testing::TestParamInfo<MatrixCase>& info) {
    const MatrixCase& c = info.param;
    return std::string(kSensorNames[c.product->sensor]) + "_" +
           std::to_string(c.product->idProduct) + "_v" + std::to_string(c.variant) +
           (c.bits == 24 ? "_rgb24_" : "_i420_") + std::to_string(c.width);
}

// Every product a bridge recognises, on each variant that recognises it (group A on
// variant 6, group C on variants 1 and 3), in I420 at 320 x 240 and RGB24 at 640 x 480.
std::vector<MatrixCase> matrix() {
    std::vector<MatrixCase> cases;
    for (const Product& product : install::products()) {
        std::vector<uint32_t> variants;
        if (product.group == ProductGroup::A) {
            variants = {6};
        } else if (product.group == ProductGroup::C) {
            variants = {1, 3};
        }
        for (uint32_t variant : variants) {
            cases.push_back({&product, variant, 320, 240, 12});
            cases.push_back({&product, variant, 640, 480, 24});
        }
    }
    return cases;
}

// Reads until `pictures` pictures came (a camera may deliver none while it settles, for up
// to 30 frames after each start), at most 40 reads more. Picture numbers rise with every picture; reads without
// one are empty and flagged.
int readPictures(StreamSession& s, int pictures, std::vector<uint8_t>* last) {
    int got = 0;
    int64_t lastNumber = -1;
    for (int i = 0; i < pictures + 40 && got < pictures; ++i) {
        sc::Request& read = s.read();
        EXPECT_EQ(read.status(), STATUS_SUCCESS);
        const ks::KSSTREAM_HEADER* header = read.header(0);
        if (header->DataUsed == 0) {
            EXPECT_EQ(header->OptionsFlags, ks::KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY);
            continue;
        }
        EXPECT_EQ(header->DataUsed, s.imageSize());
        EXPECT_TRUE(header->OptionsFlags & ks::KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT);
        const int64_t number = read.frameInfo(0)->PictureNumber;
        EXPECT_GT(number, lastNumber);
        lastNumber = number;
        ++got;
        if (last != nullptr) {
            last->assign(read.data(0), read.data(0) + s.imageSize());
        }
    }
    return got;
}

class StreamingMatrix : public ::testing::TestWithParam<MatrixCase> {
protected:
    void SetUp() override { registry::systemRegistry().clear(); }
    void TearDown() override { registry::systemRegistry().clear(); }
};

TEST_P(StreamingMatrix, WholeLifeCycleDeliversTheScene) {
    const MatrixCase c = GetParam();
    const ResourceSnapshot before;
    std::string settingsKey;
    {
        StreamSession s(host::RigOptions::product(c.product->idVendor, c.product->idProduct,
                                                  c.variant));
        ASSERT_TRUE(s.bringUp());
        settingsKey = s.rig().extension().camera->identity.settingsKeyPath;
        ASSERT_EQ(s.open(c.width, c.height, c.bits), STATUS_SUCCESS);

        ASSERT_EQ(s.setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
        std::vector<uint8_t> picture;
        EXPECT_EQ(readPictures(s, 30, &picture), 30);
        expectColourBars(Picture(picture.data(), c.width, c.height, c.bits), false);

        ASSERT_EQ(s.setState(ks::KSSTATE_PAUSE), STATUS_SUCCESS);
        ASSERT_EQ(s.setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
        EXPECT_EQ(readPictures(s, 3, nullptr), 3);
        ASSERT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(s.finish(), STATUS_SUCCESS);
        expectEveryRequestCompletedOnce(s.adapter());
    }
    registry::Registry& reg = registry::systemRegistry();
    EXPECT_FALSE(reg.read(kBaseKey, "ii0001").has_value());
    EXPECT_EQ(reg.read(settingsKey, "USBActive")->asDword(), 0u);
    EXPECT_TRUE(reg.read(settingsKey, "Mirror").has_value());  // settings saved
    expectResourcesReturned(before);
}

INSTANTIATE_TEST_SUITE_P(Cameras, StreamingMatrix, ::testing::ValuesIn(matrix()), caseName);

// The asymmetric mark through every combination of mirror and flip, in both formats.
TEST(Streaming, MirrorAndFlipTurnThePicture) {
    registry::systemRegistry().clear();
    for (uint16_t bits : {uint16_t(12), uint16_t(24)}) {
        for (int turn = 0; turn < 4; ++turn) {
            const bool mirror = (turn & 1) != 0;
            const bool flip = (turn & 2) != 0;
            SCOPED_TRACE(testing::Message() << "bits " << bits << " mirror " << mirror << " flip " << flip);
            StreamSession s(host::RigOptions::product(0x1B3F, 0x2D3E, 6));
            ASSERT_TRUE(s.bringUp());
            s.rig().camera().pictureStream().setScene(sim::Scene::Mark);
            CameraDevice& camera = *s.rig().extension().camera;
            camera.settings[kMirror] = mirror ? 1 : 0;
            camera.settings[kVerticalFlip] = flip ? 1 : 0;
            ASSERT_EQ(s.open(320, 240, bits), STATUS_SUCCESS);
            ASSERT_EQ(s.setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
            std::vector<uint8_t> picture;
            ASSERT_EQ(readPictures(s, 6, &picture), 6);
            expectMark(Picture(picture.data(), 320, 240, bits), mirror, flip);
            ASSERT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
            EXPECT_EQ(s.finish(), STATUS_SUCCESS);
        }
    }
    registry::systemRegistry().clear();
}

// Every size the installed camera offers, in both formats, shows the scene. 88 x 72, which
// the window set-up has no entry for, is not offered; a format word that does enable it gets it
// offered, and it refuses to run.
TEST(Streaming, EveryOfferedSizeShowsTheScene) {
    registry::systemRegistry().clear();
    for (uint16_t bits : {uint16_t(12), uint16_t(24)}) {
        for (auto [width, height] : {std::pair{88, 72}, std::pair{160, 120}, std::pair{176, 144},
                                     std::pair{320, 240}, std::pair{352, 288},
                                     std::pair{640, 480}}) {
            SCOPED_TRACE(testing::Message() << width << "x" << height << " bits " << bits);
            StreamSession s(host::RigOptions::product(0x1B3F, 0x2D3E, 6));
            ASSERT_TRUE(s.bringUp());
            if (s.findRange(width, height, bits) == nullptr) {
                EXPECT_EQ(width, 88) << "not offered";
                continue;
            }
            ASSERT_EQ(s.open(width, height, bits), STATUS_SUCCESS);
            ASSERT_EQ(s.setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
            std::vector<uint8_t> picture;
            ASSERT_EQ(readPictures(s, 4, &picture), 4);
            expectColourBars(Picture(picture.data(), width, height, bits), false);
            ASSERT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
            EXPECT_EQ(s.finish(), STATUS_SUCCESS);
        }
    }
    registry::systemRegistry().clear();

    StreamSession s(host::RigOptions::product(0x1B3F, 0x2D3E, 6));
    const uint32_t enablesAll = 0x3F05;
    ASSERT_EQ(registry::systemRegistry().write(std::string(kDefaultSettingsKey) + "OV7648",
                                               "ImageFormatControl", registry::REG_DWORD,
                                               &enablesAll, sizeof enablesAll),
              STATUS_SUCCESS);
    ASSERT_TRUE(s.bringUp());
    ASSERT_NE(s.findRange(88, 72, 24), nullptr);
    ASSERT_EQ(s.open(88, 72, 24), STATUS_SUCCESS);
    EXPECT_EQ(s.setState(ks::KSSTATE_RUN), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(s.finish(), STATUS_SUCCESS);
    registry::systemRegistry().clear();
}

}  // namespace
}  // namespace vxcam::test
