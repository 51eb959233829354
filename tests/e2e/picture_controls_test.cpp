// The picture controls end to end: each setting sent as a property request reaches the
// bridge's colour processing in the simulated camera and moves what a viewer sees of the
// delivered picture in the direction the control promises.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "core/camera_settings.h"
#include "registry/system_registry.h"
#include "sim/picture_stream.h"
#include "stream_session.h"

namespace vxcam::test {
namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr size_t kLuma = size_t(kWidth) * kHeight;
constexpr size_t kChroma = kLuma / 4;
// Pictures read after a change before one is measured: the frame-processing thread applies
// the setting between frames and the camera renders with it from the next frame on.
constexpr int kSettlePictures = 6;

// What a viewer sees of an I420 picture of the colour bars.
struct PictureLook {
    double meanLuma = 0;
    double lumaSpread = 0;  // standard deviation of Y
    double meanChroma = 0;  // mean distance of (Cb, Cr) from grey
    double meanCb = 0, meanCr = 0;
    double redHue = 0;      // degrees of (Cb, Cr) in the middle of the red bar (sixth of eight)
    double edgeEnergy = 0;  // mean |Y(x + 1) - Y(x)|

    static PictureLook of(const uint8_t* data) {
        PictureLook look;
        const uint8_t* y = data;
        const uint8_t* cb = data + kLuma;
        const uint8_t* cr = cb + kChroma;
        double sum = 0, squares = 0, edges = 0;
        for (int32_t row = 0; row < kHeight; ++row) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const double v = y[size_t(row) * kWidth + x];
                sum += v;
                squares += v * v;
                if (x + 1 < kWidth) {
                    edges += std::abs(double(y[size_t(row) * kWidth + x + 1]) - v);
                }
            }
        }
        look.meanLuma = sum / kLuma;
        look.lumaSpread = std::sqrt(squares / kLuma - look.meanLuma * look.meanLuma);
        look.edgeEnergy = edges / (kHeight * (kWidth - 1));
        double chroma = 0, sumCb = 0, sumCr = 0, redCb = 0, redCr = 0;
        int redSamples = 0;
        for (size_t i = 0; i < kChroma; ++i) {
            const double u = cb[i] - 128.0, v = cr[i] - 128.0;
            chroma += std::hypot(u, v);
            sumCb += u;
            sumCr += v;
            const int32_t x = int32_t(i % (kWidth / 2)) * 2;
            if (x >= kWidth * 5 / 8 + 8 && x < kWidth * 6 / 8 - 8) {
                redCb += u;
                redCr += v;
                ++redSamples;
            }
        }
        look.meanChroma = chroma / kChroma;
        look.meanCb = sumCb / kChroma;
        look.meanCr = sumCr / kChroma;
        look.redHue = std::atan2(redCr / redSamples, redCb / redSamples) * 180 / std::numbers::pi;
        return look;
    }
};

enum class Measure { MeanLuma, LumaSpread, MeanChroma, MeanCb, MeanCr, RedHue, EdgeEnergy };

double measured(const PictureLook& look, Measure m) {
    switch (m) {
        case Measure::MeanLuma: return look.meanLuma;
        case Measure::LumaSpread: return look.lumaSpread;
        case Measure::MeanChroma: return look.meanChroma;
        case Measure::MeanCb: return look.meanCb;
        case Measure::MeanCr: return look.meanCr;
        case Measure::RedHue: return look.redHue;
        case Measure::EdgeEnergy: return look.edgeEnergy;
    }
    return 0;
}

struct ControlCase {
    const char* name;
    uint32_t setting;
    int32_t value;
    Measure measure;
    double lowest;   // the change of the measure must be at least this ...
    double highest;  // ... and at most this
};

// Brightness 6, contrast 1.10, gamma 0.45, hue 0, saturation 1.25, sharpness 1.50 and unit
// white-balance gains are the OV7648's defaults.
const ControlCase kCases[] = {
    {"BrightnessUpLightens", kBrightness, 30, Measure::MeanLuma, 15, 40},
    {"BrightnessZeroDarkens", kBrightness, 0, Measure::MeanLuma, -10, -3},
    {"ContrastUpSpreads", kContrast, 20000, Measure::LumaSpread, 10, 1000},
    {"ContrastOneNarrows", kContrast, 10000, Measure::LumaSpread, -1000, -2},
    {"GammaDownLightens", kGamma, 2000, Measure::MeanLuma, 15, 1000},
    {"GammaOneDarkens", kGamma, 10000, Measure::MeanLuma, -1000, -15},
    {"HueTurnsTheColours", kHue, (180 + 60) * 10000, Measure::RedHue, 50, 70},
    {"HueTurnsBack", kHue, (180 - 60) * 10000, Measure::RedHue, -70, -50},
    {"SaturationZeroIsGrey", kSaturation, 0, Measure::MeanChroma, -1000, -30},
    {"SaturationUpIsVivid", kSaturation, 25000, Measure::MeanChroma, 10, 1000},
    {"SharpnessUpSharpens", kSharpness, 60000, Measure::EdgeEnergy, 0.5, 1000},
    {"SharpnessZeroSoftens", kSharpness, 0, Measure::EdgeEnergy, -1000, -0.2},
    {"RedGainReddens", kRGain, 15000, Measure::MeanCr, 5, 1000},
    {"BlueGainBlues", kBGain, 15000, Measure::MeanCb, 5, 1000},
    {"MonochromeIsGrey", kBwMode, 1, Measure::MeanChroma, -1000, -30},
};

class PictureControls : public ::testing::TestWithParam<ControlCase> {
protected:
    void SetUp() override { registry::systemRegistry().clear(); }
    void TearDown() override { registry::systemRegistry().clear(); }
};

TEST_P(PictureControls, MoveThePictureTheWayTheyPromise) {
    const ControlCase& c = GetParam();
    StreamSession s(host::RigOptions::product(0x1B3F, 0x2D3E, 6));  // OV7648
    ASSERT_TRUE(s.rig().installed()) << s.rig().installError();
    s.rig().camera().pictureStream().setPacing(sim::Pacing::AsFastAsTaken);
    ASSERT_TRUE(s.bringUp());
    // A manual exposure, so that only the control moves the picture.
    ASSERT_EQ(s.setSetting(kExposureAuto, 0), STATUS_SUCCESS);
    ASSERT_EQ(s.open(kWidth, kHeight, 12), STATUS_SUCCESS);
    ASSERT_EQ(s.setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    auto look = [&]() {
        PictureLook last;
        for (int pictures = 0, reads = 0; pictures < kSettlePictures && reads < 10 * kSettlePictures; ++reads) {
            sc::Request& read = s.read();
            EXPECT_EQ(read.status(), STATUS_SUCCESS);
            if (read.status() == STATUS_SUCCESS && read.header(0)->DataUsed != 0) {
                last = PictureLook::of(read.data(0));
                ++pictures;
            }
        }
        return last;
    };
    look();  // the white balance settles on the bars
    const double before = measured(look(), c.measure);
    ASSERT_EQ(s.setSetting(c.setting, c.value), STATUS_SUCCESS);
    const double after = measured(look(), c.measure);
    ASSERT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(s.finish(), STATUS_SUCCESS);
    EXPECT_GE(after - before, c.lowest) << before << " -> " << after;
    EXPECT_LE(after - before, c.highest) << before << " -> " << after;
}

INSTANTIATE_TEST_SUITE_P(Sim, PictureControls, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ControlCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vxcam::test
