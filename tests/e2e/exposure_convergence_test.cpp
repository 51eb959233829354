// Automatic exposure end to end: the simulated camera renders the sensor's exposure and gains
// into its scene, and from a start far too dark or far too bright the driver's exposure loop
// brings the delivered pictures into the settle band around the exposure target and keeps
// them there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/property_sets.h"
#include "core/registry_keys.h"
#include "install/products.h"
#include "registry/system_registry.h"
#include "imaging/camera_controller.h"
#include "sim/picture_stream.h"
#include "sim/scene_light.h"
#include "stream_session.h"
#include "usb/camera_device.h"
#include "vxcam/camera_property_set.h"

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
    sim::PictureStream& pictures = s.rig().camera().pictureStream();
    pictures.setPacing(sim::Pacing::AsFastAsTaken);
    pictures.setScene(sim::Scene::FlatGrey);
    ASSERT_TRUE(s.bringUp());
    // The loop holds the bridge's measurements in the band; with no brightness and a contrast
    // of 1 the picture's luminance is those measurements (less a few levels of offset and
    // coefficient rounding), which the band's widening covers.
    ASSERT_EQ(s.setSetting(camera_set::kBrightness, 0), STATUS_SUCCESS);
    ASSERT_EQ(s.setSetting(camera_set::kContrast, 10000), STATUS_SUCCESS);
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


// ---- Every exposure loop against the simulated chip's photometry ----

struct LoopCase {
    const char* name;
    install::SensorType type;
    uint32_t variant;     // a bridge variant that recognises the product
    bool ownLoop;         // the chip runs its own exposure and white balance (IGT99268)
    bool manualBranch;    // the driver's loop has a manual exposure branch
    const char* unresolved = nullptr;    // why the class is not run yet
    const char* rateIssue = nullptr;     // why its reported frame rate is not the chip's
    const char* flickerIssue = nullptr;  // why its exposure misses whole half-periods
};

void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.name; }

const LoopCase kLoops[] = {
    {"HV7131R", install::kHV7131R, 6, false, true},   {"HV7131GP", install::kHV7131GP, 6, false, true},
    {"MI0360", install::kMI0360, 6, false, true},
    {"MT9V111", install::kMT9V111, 6, false, true},
    {"OV7648", install::kOV7648, 6, false, false},    {"OV7630", install::kOV7630, 6, false, false},
    {"IGT99268", install::kIGT99268, 1, true, false}, {"OV7660", install::kOV7660, 6, false, false},
    {"ICM105C", install::kICM105C, 6, false, false},
    {"PAS202", install::kPAS202, 6, false, false, nullptr,
     "SetExposure rewrites the frame-end lines (0x04, 0x05) to 488 for short exposures, "
     "undoing the blanking SetFrameRate chose: the chip runs near 32 frames per second",
     "follows from the frame-end rewrite: the exposure settles on 1.7 half-periods"},
};

// What a test reads of one picture.
struct PictureMeans {
    double y = 0, u = 0, v = 0;
    double rowSpread = 0;  // highest less lowest row mean of the luminance
};

// A camera of the class's product streaming the flat grey scene under `light`, pictures
// read as fast as the loop takes them.
class LoopSession {
public:
    LoopSession(const LoopCase& c, const sim::SceneLight& light)
        : session_(host::RigOptions::product(install::productWithSensor(c.type)->idVendor,
                                             install::productWithSensor(c.type)->idProduct, c.variant)) {
        pictures().setPacing(sim::Pacing::AsFastAsTaken);
        pictures().setScene(sim::Scene::FlatGrey);
        pictures().setSceneLight(light);
    }
    ~LoopSession() {
        if (running_) {
            session_.setState(ks::KSSTATE_STOP);
            session_.finish();
        }
    }

    ::testing::AssertionResult start(int64_t avgTimePerFrame = 0) {
        if (!session_.rig().installed() || !session_.bringUp()) {
            return ::testing::AssertionFailure() << "bring-up";
        }
        // The loops hold the bridge's measurements in the band; with no brightness and a
        // contrast of 1 the picture's luminance is those measurements.
        if (setSetting(camera_set::kBrightness, 0) != STATUS_SUCCESS ||
            setSetting(camera_set::kContrast, 10000) != STATUS_SUCCESS) {
            return ::testing::AssertionFailure() << "picture controls";
        }
        if (session_.open(kWidth, kHeight, 12, avgTimePerFrame) != STATUS_SUCCESS ||
            session_.setState(ks::KSSTATE_RUN) != STATUS_SUCCESS) {
            return ::testing::AssertionFailure() << "stream";
        }
        running_ = true;
        return ::testing::AssertionSuccess();
    }

    sim::PictureStream& pictures() { return session_.rig().camera().pictureStream(); }
    sim::SimulatedCamera& camera() { return session_.rig().camera(); }
    CameraDevice& device() { return *session_.rig().extension().camera; }
    const std::string& trace() const { return trace_; }

    // The next picture delivered (reads that return none are skipped: the ICM105C delivers
    // its first some 25 reads after the start).
    std::optional<PictureMeans> next() {
        for (int tries = 0; tries < 40; ++tries) {
            sc::Request& read = session_.read();
            if (read.status() != STATUS_SUCCESS) {
                const sim::SensorExposure e = camera().sensorExposure();
                trace_ += "read failed " + std::to_string(read.status()) + " frame " + std::to_string(e.frameSeconds) +
                          " exposure " + std::to_string(e.exposureSeconds) + " frames " +
                          std::to_string(pictures().counters().frames) + " ";
                return std::nullopt;
            }
            if (read.header(0)->DataUsed != 0) {
                emptyReads_ = tries;
                return means(read.data(0));
            }
        }
        return std::nullopt;
    }
    // Reads that came back without a picture before the last one delivered.
    int emptyReads() const { return emptyReads_; }

    // Reads pictures until `held` in a row lie in the band; false after `most` pictures.
    bool settle(int most = 60, int held = 6) {
        int inBand = 0;
        for (int n = 0; n < most; ++n) {
            const std::optional<PictureMeans> m = next();
            if (!m) {
                return false;
            }
            trace_ += std::to_string(int(m->y + 0.5)) + " ";
            inBand = m->y >= kBandLow && m->y <= kBandHigh ? inBand + 1 : 0;
            if (inBand == held) {
                trace_ += "| ";
                return true;
            }
        }
        traceSensor();
        return false;
    }

    // What the chip's registers say now, for a failure's message.
    void traceSensor() {
        const sim::SensorExposure e = camera().sensorExposure();
        char text[160];
        const auto& x = device().controller->Exposure().Values();
        std::snprintf(text, sizeof text, "[exposure %.5f s, frame %.5f s, gains %.3f %.3f %.3f; meanY %.1f eg %.5f adjusting %d] ",
                      e.exposureSeconds, e.frameSeconds, e.gain[0], e.gain[1], e.gain[2], x.meanY, x.egTarget,
                      int(x.adjusting));
        trace_ += text;
        trace_ += "[matrix";
        for (uint16_t r = 0x84; r <= 0x98; ++r) {
            trace_ += " " + std::to_string(camera().registerValue(r));
        }
        trace_ += "] ";
    }

    // A value property of the camera's own set, or a standard camera control.
    NTSTATUS setSetting(uint32_t id, int32_t value) { return session_.setSetting(id, value); }
    NTSTATUS setProperty(const ks::GUID& set, uint32_t id, int32_t value) {
        return session_.setProperty(set, id, value);
    }

private:
    static PictureMeans means(const uint8_t* data) {
        PictureMeans m;
        double lowest = 255, highest = 0, sum = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            double row = 0;
            for (int32_t x = 0; x < kWidth; ++x) {
                row += data[size_t(y) * kWidth + x];
            }
            row /= kWidth;
            sum += row;
            lowest = std::min(lowest, row);
            highest = std::max(highest, row);
        }
        m.y = sum / kHeight;
        m.rowSpread = highest - lowest;
        const size_t chroma = size_t(kWidth / 2) * (kHeight / 2);
        const uint8_t* u = data + size_t(kWidth) * kHeight;
        double su = 0, sv = 0;
        for (size_t i = 0; i < chroma; ++i) {
            su += u[i];
            sv += u[chroma + i];
        }
        m.u = su / double(chroma);
        m.v = sv / double(chroma);
        return m;
    }

    StreamSession session_;
    bool running_ = false;
    int emptyReads_ = 0;
    std::string trace_;
};

class ExposureLoops : public ::testing::TestWithParam<LoopCase> {
protected:
    void SetUp() override {
        registry::systemRegistry().clear();
        if (GetParam().unresolved != nullptr) {
            GTEST_SKIP() << GetParam().unresolved;
        }
    }
    void TearDown() override { registry::systemRegistry().clear(); }
};

// From a dim room (a quarter of an office's light, about the least that the OV7630's largest
// exposure-gain product of 0.15 s brings into the band) the pictures come up into the band;
// a light switched on mid-run (four times as much: overexposed) brings them back down.
TEST_P(ExposureLoops, SettleFromDarkAndAfterALightIsSwitchedOn) {
    sim::SceneLight dim;
    dim.level = 1.0 / 4;
    LoopSession s(GetParam(), dim);
    ASSERT_TRUE(s.start());
    const std::optional<PictureMeans> first = s.next();
    ASSERT_TRUE(first) << s.trace();
    // The IGT99268's own loop steps every frame: it has caught up before a picture is read. A
    // first picture that comes after many empty reads (the ICM105C's) may show the loop's
    // first steps already.
    if (!GetParam().ownLoop && s.emptyReads() < 4) {
        EXPECT_LT(first->y, kBandLow) << "the start is dark";
    }
    ASSERT_TRUE(s.settle()) << s.trace();
    sim::SceneLight bright;
    bright.level = 1.0;
    s.pictures().setSceneLight(bright);
    // The frames already in flight show the dim room; then the light overexposes.
    double brightest = 0;
    for (int n = 0; n < 6; ++n) {
        const std::optional<PictureMeans> m = s.next();
        ASSERT_TRUE(m);
        brightest = std::max(brightest, m->y);
    }
    if (!GetParam().ownLoop) {
        EXPECT_GT(brightest, kBandHigh) << "the light overexposes at first";
    }
    EXPECT_TRUE(s.settle()) << s.trace();
}

// Lamps on 50 or 60 Hz mains, indoors: the exposure settles on whole half-periods of the
// mains, so no row sees more of the lamp than another.
TEST_P(ExposureLoops, SettleOnWholeFlickerHalfPeriodsWithoutBanding) {
    if (GetParam().ownLoop) {
        GTEST_SKIP() << "the chip's own loop knows nothing of the mains";
    }
    if (GetParam().flickerIssue != nullptr) {
        GTEST_SKIP() << GetParam().flickerIssue;
    }
    for (uint32_t mains : {50u, 60u}) {
        SCOPED_TRACE(mains);
        registry::systemRegistry().clear();
        sim::SceneLight lamp;
        lamp.mainsHz = mains;
        lamp.flickerDepth = 0.4;
        LoopSession s(GetParam(), lamp);
        ASSERT_TRUE(s.start());
        ASSERT_EQ(s.setSetting(camera_set::kFlickerFrequency, mains == 50 ? 0 : 1), STATUS_SUCCESS);
        ASSERT_TRUE(s.settle()) << s.trace();
        for (int n = 0; n < 12; ++n) {  // two exposure periods more
            ASSERT_TRUE(s.next());
        }
        const std::optional<PictureMeans> m = s.next();
        ASSERT_TRUE(m);
        const double halfPeriods = s.camera().sensorExposure().exposureSeconds * 2 * mains;
        EXPECT_GE(halfPeriods, 0.97);
        EXPECT_NEAR(halfPeriods, std::round(halfPeriods), 0.03 * std::round(halfPeriods)) << s.trace();
        EXPECT_LT(m->rowSpread, 3.0) << s.trace();
    }
}

// A grey scene under a strongly tinted lamp comes out nearer to grey, and as grey as the
// white balance's own tolerance: its grey-world branch acts while the picture's G/R and G/B
// lie outside its grey window (0.75 .. 1.3 and 0.7 .. 1.35 by the installation) and brings
// them inside; within it only white pixels steer, and a flat mid-grey scene has none. The
// chip's own white balance (IGT99268) takes the cast away altogether (less than 4 levels of
// chroma are left).
TEST_P(ExposureLoops, WhiteBalanceBringsATintedLampWithinItsTolerance) {
    sim::SceneLight tinted;
    tinted.cast = {1.9, 1.0, 0.5};
    LoopSession s(GetParam(), tinted);
    ASSERT_TRUE(s.start());
    const std::optional<PictureMeans> first = s.next();
    ASSERT_TRUE(first);
    ASSERT_TRUE(s.settle()) << s.trace();
    std::optional<PictureMeans> m;
    for (int n = 0; n < 40; ++n) {
        m = s.next();
        ASSERT_TRUE(m);
    }
    const double before = std::hypot(first->u - 128, first->v - 128);
    const double after = std::hypot(m->u - 128, m->v - 128);
    const std::string moved = "u " + std::to_string(m->u) + " v " + std::to_string(m->v) + " from u " +
                              std::to_string(first->u) + " v " + std::to_string(first->v);
    if (GetParam().ownLoop) {
        // The chip steps every frame: it may be done before the first picture is read, so the
        // cast left is checked, not how much of it went.
        EXPECT_LT(after, 4.0) << moved;
        return;
    }
    EXPECT_LE(after, before) << moved;  // the ICM105C's first picture comes when it is already done
    const auto& balance = s.device().controller->Values();
    EXPECT_GE(balance.pictureRatioR, balance.greyRLow) << moved;
    EXPECT_LE(balance.pictureRatioR, balance.greyRHigh) << moved;
    EXPECT_GE(balance.pictureRatioB, balance.greyBLow) << moved;
    EXPECT_LE(balance.pictureRatioB, balance.greyBHigh) << moved;
}

// Automatic exposure off: the loops with a manual branch expose for what the Exposure
// setting asks (eighths of a flicker half-period); the IGT99268 is switched to its held
// exposure and back.
TEST_P(ExposureLoops, ManualExposureIsWhatTheSettingAsks) {
    const LoopCase& c = GetParam();
    if (!c.manualBranch && !c.ownLoop) {
        GTEST_SKIP() << "the loop has no manual branch: the exposure stays as configured";
    }
    LoopSession s(c, sim::SceneLight{});
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.settle()) << s.trace();
    ASSERT_EQ(s.setSetting(camera_set::kExposureAuto, 0), STATUS_SUCCESS);
    ASSERT_EQ(s.setProperty(ks::PROPSETID_VIDCAP_CAMERACONTROL, ks::KSPROPERTY_CAMERACONTROL_EXPOSURE, 32),
              STATUS_SUCCESS);  // four half-periods
    for (int n = 0; n < 14; ++n) {
        ASSERT_TRUE(s.next());
    }
    if (c.ownLoop) {
        EXPECT_EQ(s.camera().sensorRegister(0x8D) & 0x3F, 4);
        const double held = s.camera().sensorExposure().exposureSeconds;
        for (int n = 0; n < 6; ++n) {
            ASSERT_TRUE(s.next());
        }
        EXPECT_EQ(s.camera().sensorExposure().exposureSeconds, held);
        ASSERT_EQ(s.setSetting(camera_set::kExposureAuto, 1), STATUS_SUCCESS);
        for (int n = 0; n < 4; ++n) {
            ASSERT_TRUE(s.next());
        }
        EXPECT_EQ(s.camera().sensorRegister(0x8D) & 0x3F, 7);
        EXPECT_TRUE(s.settle()) << s.trace();
        return;
    }
    EXPECT_NEAR(s.camera().sensorExposure().exposureSeconds, 0.04, 0.04 * 0.03);
}

// The frame rate the driver reports is the one the chip runs at, at two asked rates.
TEST_P(ExposureLoops, ReportedFrameRateIsTheChipsOwn) {
    if (GetParam().rateIssue != nullptr) {
        GTEST_SKIP() << GetParam().rateIssue;
    }
    for (int64_t frameTime : {333333, 1000000}) {  // 30 and 10 frames per second, in 100 ns
        SCOPED_TRACE(frameTime);
        registry::systemRegistry().clear();
        LoopSession s(GetParam(), sim::SceneLight{});
        ASSERT_TRUE(s.start(frameTime));
        ASSERT_TRUE(s.settle()) << s.trace();
        const double reported = s.device().currentFrameRate();
        const double frameSeconds = s.camera().sensorExposure().frameSeconds;
        ASSERT_GT(frameSeconds, 0.0);
        EXPECT_NEAR(reported, 1.0 / frameSeconds, 1.0) << "reported " << reported;
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, ExposureLoops, ::testing::ValuesIn(kLoops),
                         [](const ::testing::TestParamInfo<LoopCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vxcam::test
