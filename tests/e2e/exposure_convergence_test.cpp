// Automatic exposure end to end: the simulated camera renders the sensor's exposure and gains
// into its scene, and from a start far too dark or far too bright the driver's exposure loop
// brings the delivered pictures into the settle band around the exposure target and keeps
// them there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/registry_keys.h"
#include "registry/system_registry.h"
#include "sim/picture_stream.h"
#include "stream_session.h"

namespace vxcam::test {
namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
// The installation's target (the user's Exposure setting, 100) and settle band 0.87 .. 1.15,
// widened by a little for the compression and decoding between the sensor and the picture.
constexpr double kBandLow = 0.87 * 100 - 3;
constexpr double kBandHigh = 1.15 * 100 + 3;
// The loop steps every 6 frames by at most a factor of 2, and the simulator renders the new
// exposure two frames later; a picture is read about every second frame. From an eighth or
// 1.6 times the light the band is reached within some 15 pictures; the pictures read depend
// on how the frames and reads interleave, so the test waits for a run of pictures in the band.
constexpr int kMaxPictures = 60;
constexpr int kHeldPictures = 8;

struct ConvergenceCase {
    const char* name;
    uint16_t idProduct;
    const char* sensorKey;     // DefaultSettings subkey
    uint32_t defaultExposure;  // lines, against the simulated chip's 500 at power-on
};

const ConvergenceCase kCases[] = {
    {"MI0360_dark", 0x2D36, "MI0360", 60},
    {"MT9V111_bright", 0x2D3D, "MT9V111", 800},
};

// Mean of the luma plane of an I420 picture.
double meanLuma(const uint8_t* data) {
    uint64_t sum = 0;
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
        sum += data[i];
    }
    return double(sum) / double(size_t(kWidth) * kHeight);
}

class ExposureConvergence : public ::testing::TestWithParam<ConvergenceCase> {
protected:
    void SetUp() override { registry::systemRegistry().clear(); }
    void TearDown() override { registry::systemRegistry().clear(); }
};

TEST_P(ExposureConvergence, PicturesSettleInTheBandAroundTheTarget) {
    const ConvergenceCase& c = GetParam();
    StreamSession s(host::RigOptions::product(0x1B3F, c.idProduct, 6));
    ASSERT_TRUE(s.rig().installed()) << s.rig().installError();
    // The exposure the first configuration starts from.
    ASSERT_EQ(registry::systemRegistry().write(std::string(kDefaultSettingsKey) + c.sensorKey,
                                               "Sensor0011",
                                               registry::Value::dword(c.defaultExposure)),
              STATUS_SUCCESS);
    // The loop holds the bridge's measurements in the band; with no brightness and a contrast
    // of 1 the picture's luminance is those measurements (less a few levels of offset and
    // coefficient rounding), which the band's widening covers.
    for (const auto& [name, value] : {std::pair{"Brightness", 0u}, std::pair{"Contrast", 10000u}}) {
        ASSERT_EQ(registry::systemRegistry().write(kCurrentSettingsKey, name, registry::Value::dword(value)),
                  STATUS_SUCCESS);
    }
    sim::PictureStream& pictures = s.rig().camera().pictureStream();
    pictures.setPacing(sim::Pacing::AsFastAsTaken);
    pictures.setScene(sim::Scene::FlatGrey);
    ASSERT_TRUE(s.bringUp());
    ASSERT_EQ(s.open(kWidth, kHeight, 12), STATUS_SUCCESS);
    ASSERT_EQ(s.setState(ks::KSSTATE_RUN), STATUS_SUCCESS);

    // Pictures until kHeldPictures in a row lie in the band.
    std::vector<double> lumas;
    int held = 0;
    for (int reads = 0; reads < 2 * kMaxPictures && held < kHeldPictures; ++reads) {
        if (int(lumas.size()) == kMaxPictures) {
            break;
        }
        sc::Request& read = s.read();
        ASSERT_EQ(read.status(), STATUS_SUCCESS);
        if (read.header(0)->DataUsed != 0) {
            const double y = meanLuma(read.data(0));
            lumas.push_back(y);
            held = y >= kBandLow && y <= kBandHigh ? held + 1 : 0;
        }
    }
    ASSERT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(s.finish(), STATUS_SUCCESS);

    std::string trace;
    for (double y : lumas) {
        trace += std::to_string(int(y + 0.5)) + " ";
    }
    EXPECT_EQ(held, kHeldPictures) << trace;
    // The start was well outside the band (the very first picture may still show the chip's
    // power-on exposure).
    ASSERT_GE(lumas.size(), 4u);
    const auto first = lumas.begin();
    if (c.defaultExposure < 500) {
        EXPECT_LT(*std::min_element(first, first + 4), kBandLow - 20) << trace;
    } else {
        EXPECT_GT(*std::max_element(first, first + 4), kBandHigh + 20) << trace;
    }
}

INSTANTIATE_TEST_SUITE_P(Sensors, ExposureConvergence, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConvergenceCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vxcam::test
