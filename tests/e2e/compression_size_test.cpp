// The compression-size control end to end: over a narrow USB link the camera's photo-like
// frames at the driver's starting quality do not fit in a frame period. The camera reports
// them as overflow, the driver drops them, never delivering a damaged picture, steps its
// quantisation coarser, and the stream goes on with frames that fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/camera_settings.h"
#include "imaging/camera_controller.h"
#include "imaging/frame_pipeline.h"
#include "registry/system_registry.h"
#include "sim/natural_scene.h"
#include "sim/picture_stream.h"
#include "stream_session.h"
#include "usb/camera_device.h"

namespace vxcam::test {
namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
// 512-byte packets: 34 133 bytes a frame at the 15 frames a second the driver runs the sensor
// at for 640 x 480, some 60 % of what the scene needs at the starting level.
constexpr uint32_t kAlternate = 4;
// Frames watched once one fitted: nearly all of them fit, most in one run (a frame whose size
// lies within the read noise of the budget may overflow now and then and move the level).
constexpr size_t kFramesAfterFit = 40;
constexpr double kFittingShare = 0.8;
constexpr size_t kFittingRun = 20;
constexpr int kMaxReads = 400;
// Frames cut short from this one on, every second one; pictures read meanwhile.
constexpr uint32_t kWideAlternate = 8;
constexpr uint64_t kFirstCutFrame = 20;
constexpr int kCutPictures = 12;

// How well a delivered bottom-up BGR picture's luma matches the scene's: the best correlation
// over small shifts (the sensor window the driver sets moves the view by a few pixels), on
// every third pixel. Near 1 for the scene under any exposure and gain; a picture merged from
// two frames or decoded with the wrong tables falls far below.
double matchWithScene(const uint8_t* bgr) {
    constexpr int32_t kShift = 8;
    const sim::NaturalScene& scene = sim::NaturalScene::shared();
    std::vector<double> a(size_t(kWidth) * kHeight);
    std::vector<double> b(a.size());
    for (int32_t y = 0; y < kHeight; ++y) {
        const uint8_t* row = bgr + size_t(kHeight - 1 - y) * kWidth * 3;
        for (int32_t x = 0; x < kWidth; ++x) {
            const auto t = scene.texel(uint32_t(x), uint32_t(y));
            a[size_t(y) * kWidth + x] =
                0.114 * row[3 * x] + 0.587 * row[3 * x + 1] + 0.299 * row[3 * x + 2];
            b[size_t(y) * kWidth + x] = 0.299 * t[0] + 0.587 * t[1] + 0.114 * t[2];
        }
    }
    double best = -1;
    for (int32_t dy = -kShift; dy <= kShift; ++dy) {
        for (int32_t dx = -kShift; dx <= kShift; ++dx) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
            for (int32_t y = kShift; y < kHeight - kShift; y += 3) {
                for (int32_t x = kShift; x < kWidth - kShift; x += 3) {
                    const double p = a[size_t(y) * kWidth + x];
                    const double q = b[size_t(y + dy) * kWidth + (x + dx)];
                    sa += p;
                    sb += q;
                    saa += p * p;
                    sbb += q * q;
                    sab += p * q;
                    n += 1;
                }
            }
            const double cov = sab / n - (sa / n) * (sb / n);
            const double va = saa / n - (sa / n) * (sa / n);
            const double vb = sbb / n - (sb / n) * (sb / n);
            best = std::max(best, cov / std::sqrt(va * vb));
        }
    }
    return best;
}

// The camera streaming the natural scene as fast as transfers are taken, over the isochronous
// setting `alternate`, to a 640 x 480 RGB24 stream that has just been set running.
void startNaturalStream(StreamSession& s, uint32_t alternate) {
    ASSERT_TRUE(s.bringUp());
    sim::PictureStream& stream = s.rig().camera().pictureStream();
    stream.setScene(sim::Scene::Natural);
    stream.setPacing(sim::Pacing::AsFastAsTaken);
    stream.setReplay(true);  // a picture is rendered again only when the tables change
    CameraDevice& camera = *s.rig().extension().camera;
    camera.settings[kUsbBandwidthAuto] = 0;
    camera.settings[kUsbBandwidth] = alternate;
    camera.settings[kMirror] = 0;  // the scene's own orientation
    camera.settings[kVerticalFlip] = 0;
    ASSERT_EQ(s.open(kWidth, kHeight, 24), STATUS_SUCCESS);
    ASSERT_EQ(s.setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    // The camera sends at the period the sensor's clocks and blanking give, and its link
    // budget follows that period.
}

// One read: a picture it delivers must be whole and show the scene, and is counted.
void readScenePicture(StreamSession& s, int& pictures) {
    sc::Request& read = s.read();
    ASSERT_EQ(read.status(), STATUS_SUCCESS);
    if (read.header(0)->DataUsed == 0) {
        return;
    }
    ASSERT_EQ(read.header(0)->DataUsed, s.imageSize());
    EXPECT_GT(matchWithScene(read.data(0)), 0.95) << "picture " << pictures;
    ++pictures;
}

class CompressionSize : public ::testing::Test {
  protected:
    void SetUp() override { registry::systemRegistry().clear(); }
    void TearDown() override { registry::systemRegistry().clear(); }
};

TEST_F(CompressionSize, OverflowingFramesAreDroppedAndTheQualityStepsDown) {
    StreamSession s(host::RigOptions::product(0x1B3F, 0x2D3E, 6));
    ASSERT_NO_FATAL_FAILURE(startNaturalStream(s, kAlternate));
    sim::PictureStream& stream = s.rig().camera().pictureStream();
    CameraDevice& camera = *s.rig().extension().camera;

    // Complete frames sent once the first one fitted.
    const auto afterFit = [](const std::vector<sim::FrameRecord>& record) {
        std::vector<sim::FrameRecord> after;
        for (const sim::FrameRecord& r : record) {
            if (r.complete && (!after.empty() || !r.overflow)) {
                after.push_back(r);
            }
        }
        return after;
    };
    int pictures = 0;
    for (int i = 0; i < kMaxReads && afterFit(stream.record()).size() < kFramesAfterFit; ++i) {
        ASSERT_NO_FATAL_FAILURE(readScenePicture(s, pictures));
    }
    ASSERT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
    const BankRecord& bank = camera.controller->Bank();
    const uint32_t level = bank.level[bank.currentBank & 1];
    EXPECT_GT(pictures, 0);
    EXPECT_EQ(camera.pixelOutput->DecodeErrors(), 0u);
    EXPECT_GT(level, CameraController::kInitialQuality);

    const std::vector<sim::FrameRecord> record = stream.record();
    ASSERT_FALSE(record.empty());
    EXPECT_TRUE(record.front().overflow) << "the first frame fits at the starting quality";
    const std::vector<sim::FrameRecord> after = afterFit(record);
    ASSERT_GE(after.size(), kFramesAfterFit);
    size_t fitting = 0, run = 0, longest = 0;
    for (const sim::FrameRecord& r : after) {
        fitting += r.overflow ? 0 : 1;
        run = r.overflow ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    RecordProperty("frames", int(record.size()));
    RecordProperty("frames_before_fit", int(record.size() - after.size()));
    RecordProperty("overflows_after_fit", int(after.size() - fitting));
    RecordProperty("level", int(level));
    EXPECT_GE(double(fitting), kFittingShare * double(after.size()));
    EXPECT_GE(longest, kFittingRun);
    EXPECT_EQ(s.finish(), STATUS_SUCCESS);
}

// A bridge's overflowing frame is cut short. Every second frame, reported as overflow with
// only half its scan sent, is dropped: no decode error, and every picture delivered is whole.
TEST_F(CompressionSize, FramesCutShortByOverflowAreNeverDelivered) {
    StreamSession s(host::RigOptions::product(0x1B3F, 0x2D3E, 6));
    sim::PictureStream& stream = s.rig().camera().pictureStream();
    stream.setFaultPlan(
        sim::StreamFaultPlan()
            .add(sim::FaultRule::periodic(sim::StreamFault::Overflow, kFirstCutFrame, 2))
            .add(sim::FaultRule::periodic(sim::StreamFault::TruncatedScan, kFirstCutFrame, 2)));
    ASSERT_NO_FATAL_FAILURE(startNaturalStream(s, kWideAlternate));
    CameraDevice& camera = *s.rig().extension().camera;
    int pictures = 0;
    for (int i = 0; i < kMaxReads && pictures < kCutPictures; ++i) {
        ASSERT_NO_FATAL_FAILURE(readScenePicture(s, pictures));
    }
    ASSERT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(pictures, kCutPictures);
    EXPECT_GT(camera.pixelOutput->DroppedFrames(), 0u);
    EXPECT_EQ(camera.pixelOutput->DecodeErrors(), 0u);
    const std::vector<sim::FrameRecord> record = stream.record();
    EXPECT_TRUE(std::any_of(record.begin(), record.end(), [](const sim::FrameRecord& r) {
        return r.overflow && !r.pictureValid;
    }));
    EXPECT_EQ(s.finish(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace vxcam::test
