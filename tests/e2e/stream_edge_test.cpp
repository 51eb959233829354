// The read path's edge cases against the simulated camera: buffers of the wrong size,
// picture numbers, drop counts and pacing on a master clock whose time the test fixes,
// a change of clock, power changes while running, the camera pulled out mid-stream, and
// reads while the command channel has the camera.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "core/driver_entry.h"
#include "imaging/camera_controller.h"
#include "usb/camera_device.h"
#include "registry/system_registry.h"
#include "stream_session.h"
#include "support/driver_harness.h"

namespace vxcam::test {
namespace {

using std::chrono::milliseconds;

constexpr int64_t kFrame15 = 666'666;  // 15 frames a second, 100 ns units
constexpr int64_t kStart = 10'000'000'000;  // any non-zero master clock time
constexpr uint32_t kTimedFlags =
    ks::KSSTREAM_HEADER_OPTIONSF_TIMEVALID | ks::KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;

host::RigOptions camera() { return host::RigOptions::product(0x1B3F, 0x2D3E, 6); }

class StreamEdges : public ::testing::Test {
protected:
    void SetUp() override { registry::systemRegistry().clear(); }
    void TearDown() override { registry::systemRegistry().clear(); }
};

NTSTATUS streamCall(StreamSession& s, int32_t command, sc::HANDLE clock = nullptr) {
    sc::Request& request = s.adapter().newRequest(command, s.stream());
    request.srb.CommandData.MasterClockHandle = clock;
    return s.adapter().call(request);
}

NTSTATUS setPower(StreamSession& s, sc::DEVICE_POWER_STATE state) {
    sc::Request& power = s.adapter().newRequest(sc::SRB_CHANGE_POWER_STATE);
    power.srb.CommandData.DeviceState = state;
    return s.adapter().call(power);
}

// Reads until one read delivers a picture (a camera may have none for a few frames after a
// start); that read, or null. A read without a picture is empty and flagged.
sc::Request* readPicture(StreamSession& s, int attempts = 40) {
    for (int i = 0; i < attempts; ++i) {
        sc::Request& read = s.read();
        EXPECT_EQ(read.status(), STATUS_SUCCESS);
        if (read.status() != STATUS_SUCCESS) {
            return nullptr;
        }
        if (read.header(0)->DataUsed != 0) {
            EXPECT_EQ(read.header(0)->DataUsed, s.imageSize());
            EXPECT_EQ(read.bytesTransferred(), s.imageSize());
            return &read;
        }
        EXPECT_EQ(read.header(0)->OptionsFlags, ks::KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY);
    }
    return nullptr;
}

// A picture delivered while the master clock reads `time`.
sc::Request* readPictureAt(StreamSession& s, int64_t time) {
    s.adapter().setMasterClockTime(time);
    return readPicture(s);
}

// A running 320 x 240 I420 stream; `frameTime` replaces the format's frame time when not 0.
void startStream(StreamSession& s, int64_t frameTime = 0) {
    ASSERT_TRUE(s.bringUp());
    ASSERT_EQ(s.open(320, 240, 12, frameTime), STATUS_SUCCESS);
    ASSERT_EQ(s.setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
}

// A running 15 fps stream on the adapter's master clock, its first picture (number 0)
// delivered at kStart.
void startClockedStream(StreamSession& s) {
    ASSERT_NO_FATAL_FAILURE(startStream(s, kFrame15));
    ASSERT_EQ(streamCall(s, sc::SRB_OPEN_MASTER_CLOCK, s.adapter().masterClock()), STATUS_SUCCESS);
    sc::Request* first = readPictureAt(s, kStart);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->frameInfo(0)->PictureNumber, 0);
    ASSERT_EQ(first->frameInfo(0)->DropCount, 0);
    ASSERT_EQ(first->header(0)->PresentationTime.Time, kStart);
}

void stopAndFinish(StreamSession& s) {
    EXPECT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(s.finish(), STATUS_SUCCESS);
    expectEveryRequestCompletedOnce(s.adapter());
}

// Buffers whose FrameExtent is not the picture size come back untouched and empty, with
// only the discontinuity flag and the numbers of the picture before them, in the same read
// or an earlier one; the buffers around them are served as usual.
TEST_F(StreamEdges, WrongSizedBufferComesBackEmptyWithThePreviousNumbers) {
    StreamSession s(camera());
    ASSERT_NO_FATAL_FAILURE(startStream(s));
    ASSERT_NE(readPicture(s), nullptr);
    sc::Request* second = readPicture(s);  // numbers past 0, so that "previous" shows
    ASSERT_NE(second, nullptr);
    int64_t number = second->frameInfo(0)->PictureNumber;
    int64_t drops = second->frameInfo(0)->DropCount;
    const uint32_t size = s.imageSize();

    struct Case {
        const char* name;
        std::vector<int64_t> extentChange;  // per buffer, added to the picture size
    };
    for (const Case& c : {Case{"short in the middle", {0, -1, 0}},
                          Case{"long first", {16, 0, 0}},
                          Case{"empty last", {0, 0, -int64_t(size)}},
                          Case{"none right", {-2, 32}}}) {
        SCOPED_TRACE(c.name);
        const auto buffers = uint32_t(c.extentChange.size());
        // Every buffer can hold more than the largest extent claimed.
        sc::Request& read = s.adapter().newRead(s.stream(), buffers, size + 64);
        for (uint32_t i = 0; i < buffers; ++i) {
            read.header(i)->FrameExtent = uint32_t(int64_t(size) + c.extentChange[i]);
            read.header(i)->OptionsFlags = 0xFFFF'FFFF;
            std::memset(read.data(i), 0x5A, size + 64);
        }
        ASSERT_EQ(s.adapter().call(read), STATUS_SUCCESS);

        uint32_t delivered = 0;
        for (uint32_t i = 0; i < buffers; ++i) {
            SCOPED_TRACE(testing::Message() << "buffer " << i);
            const ks::KSSTREAM_HEADER& header = *read.header(i);
            const ks::KS_FRAME_INFO& info = *read.frameInfo(i);
            EXPECT_EQ(read.data(i)[size + 63], 0x5A);  // nothing past the picture is written
            if (c.extentChange[i] != 0) {
                EXPECT_EQ(header.DataUsed, 0u);
                EXPECT_EQ(header.OptionsFlags, ks::KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY);
                EXPECT_EQ(read.data(i)[0], 0x5A);
            } else if (header.DataUsed != 0) {
                EXPECT_EQ(header.DataUsed, size);
                EXPECT_TRUE(header.OptionsFlags & ks::KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT);
                EXPECT_GT(info.PictureNumber, number);
                delivered += size;
                number = info.PictureNumber;
                drops = info.DropCount;
                continue;
            }
            // Empty: the picture before it, in this read or an earlier one.
            EXPECT_EQ(info.PictureNumber, number);
            EXPECT_EQ(info.DropCount, drops);
        }
        EXPECT_EQ(read.bytesTransferred(), delivered);
    }
    // The next good read follows the last picture.
    sc::Request* next = readPicture(s);
    ASSERT_NE(next, nullptr);
    EXPECT_GT(next->frameInfo(0)->PictureNumber, number);
    stopAndFinish(s);
}

// At 15 frames a second, pictures are numbered by the master clock time since the first one:
// a picture 100 ms after the previous one is one or two numbers on, a second later fifteen,
// and every number skipped counts as a drop.
TEST_F(StreamEdges, PictureNumbersAndDropsFollowTheMasterClock) {
    StreamSession s(camera());
    ASSERT_NO_FATAL_FAILURE(startClockedStream(s));
    struct Step {
        int64_t time;  // since the first picture
        int64_t picture;
        int64_t drops;
    };
    for (const Step& step : {Step{1'000'000, 1, 0},    // 1.5 frame times: nothing skipped
                             Step{2'000'000, 3, 1},    // 3.0: number 2 skipped
                             Step{3'000'000, 4, 1},    // 4.5
                             Step{4'000'000, 6, 2},    // 6.0
                             Step{14'000'000, 21, 16}, // a second later: 14 skipped
                             Step{14'700'000, 22, 16}}) {  // 22.05
        SCOPED_TRACE(testing::Message() << "at " << step.time);
        sc::Request* read = readPictureAt(s, kStart + step.time);
        ASSERT_NE(read, nullptr);
        const ks::KSSTREAM_HEADER& header = *read->header(0);
        EXPECT_EQ(read->frameInfo(0)->PictureNumber, step.picture);
        EXPECT_EQ(read->frameInfo(0)->DropCount, step.drops);
        EXPECT_EQ(header.PresentationTime.Time, kStart + step.time);
        EXPECT_EQ(header.PresentationTime.Numerator, 1u);
        EXPECT_EQ(header.PresentationTime.Denominator, 1u);
        // The simulated camera runs at 30 frames a second: the format's frame time is longer.
        EXPECT_EQ(header.Duration, kFrame15);
        EXPECT_EQ(header.OptionsFlags, kTimedFlags | ks::KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT);
    }
    stopAndFinish(s);
}

// A picture that is ready more than 16.7 ms before its time is stamped with that time (and
// held back until then); one that is less early, or late, is stamped when it was taken.
// Either way it gets the next number and nothing counts as dropped.
TEST_F(StreamEdges, EarlyPicturesAreHeldBackToTheirTime) {
    StreamSession s(camera());
    ASSERT_NO_FATAL_FAILURE(startClockedStream(s));
    struct Case {
        int64_t early;  // before the picture's expected time
        bool held;
    };
    int64_t picture = 0;
    for (const Case& c : {Case{200'000, true}, Case{100'000, false}, Case{166'668, true},
                          Case{166'667, false}, Case{0, false}, Case{-50'000, false}}) {
        SCOPED_TRACE(testing::Message() << c.early << " early");
        const int64_t expected = kStart + (picture + 1) * kFrame15;
        const int64_t now = expected - c.early;
        sc::Request* read = readPictureAt(s, now);
        ASSERT_NE(read, nullptr);
        ++picture;
        EXPECT_EQ(read->frameInfo(0)->PictureNumber, picture);
        EXPECT_EQ(read->frameInfo(0)->DropCount, 0);
        EXPECT_EQ(read->header(0)->PresentationTime.Time, c.held ? expected : now);
    }
    stopAndFinish(s);
}

// Numbering starts again at 0 whenever the stream's master clock changes: another clock,
// or the same one after it was closed. The same clock indicated again changes nothing.
TEST_F(StreamEdges, ChangingTheMasterClockRestartsNumbering) {
    StreamSession s(camera());
    ASSERT_NO_FATAL_FAILURE(startClockedStream(s));
    // A second adapter's clock stands for another clock of the graph.
    sc::StreamClassHost otherHost(&DriverEntry);
    std::unique_ptr<sc::Adapter> other = otherHost.createAdapter();
    ASSERT_NE(other, nullptr);
    const sc::HANDLE own = s.adapter().masterClock();
    const sc::HANDLE foreign = other->masterClock();
    const int64_t otherStart = 3 * kStart;
    other->setMasterClockTime(otherStart);

    struct Step {
        const char* name;
        int32_t command;  // -1: none
        sc::HANDLE clock;
        sc::Adapter* timeOf;
        int64_t time;
        int64_t picture;
    };
    for (const Step& step : {
             Step{"continues", -1, nullptr, &s.adapter(), kStart + kFrame15, 1},
             Step{"same clock", sc::SRB_INDICATE_MASTER_CLOCK, own, &s.adapter(),
                  kStart + 2 * kFrame15, 2},
             Step{"other clock", sc::SRB_OPEN_MASTER_CLOCK, foreign, other.get(), otherStart, 0},
             Step{"on the other clock", -1, nullptr, other.get(), otherStart + 3 * kFrame15, 3},
             // Without a clock the system time counts: a new time base, so a first frame.
             Step{"closed", sc::SRB_CLOSE_MASTER_CLOCK, nullptr, nullptr, 0, 0},
             Step{"reopened", sc::SRB_OPEN_MASTER_CLOCK, foreign, other.get(), otherStart + 9 * kFrame15, 0},
             Step{"back to own", sc::SRB_INDICATE_MASTER_CLOCK, own, &s.adapter(), kStart, 0},
             Step{"own again", -1, nullptr, &s.adapter(), kStart + kFrame15, 1}}) {
        SCOPED_TRACE(step.name);
        if (step.command >= 0) {
            ASSERT_EQ(streamCall(s, step.command, step.clock), STATUS_SUCCESS);
        }
        if (step.timeOf != nullptr) {
            step.timeOf->setMasterClockTime(step.time);
        }
        sc::Request* read = readPicture(s);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->frameInfo(0)->PictureNumber, step.picture);
        if (step.timeOf != nullptr) {
            EXPECT_EQ(read->header(0)->PresentationTime.Time, step.time);
        }
        if (step.picture == 0) {
            EXPECT_EQ(read->frameInfo(0)->DropCount, 0);
        }
    }
    stopAndFinish(s);
}

// Power-down while running stops capture; after power-up the next read starts it again
// without a state request and gets a picture. Stopped, the stream stays stopped.
TEST_F(StreamEdges, PowerDownWhileRunningRestartsCaptureOnTheNextRead) {
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "running" : "stopped");
        const ResourceSnapshot before;
        {
            StreamSession s(camera());
            ASSERT_NO_FATAL_FAILURE(startStream(s));
            ASSERT_NE(readPicture(s), nullptr);
            if (!running) {
                ASSERT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
            }
            const uint64_t runs = s.rig().camera().pictureStream().counters().runs;

            ASSERT_EQ(setPower(s, sc::PowerDeviceD3), STATUS_SUCCESS);
            if (running) {
                // Powered down, the stream is still running but has no pictures: reads come
                // back empty at once.
                sc::Request& asleep = s.read();
                EXPECT_EQ(asleep.status(), STATUS_SUCCESS);
                EXPECT_EQ(asleep.header(0)->DataUsed, 0u);
                EXPECT_EQ(asleep.header(0)->OptionsFlags,
                          ks::KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY);
            }
            ASSERT_EQ(setPower(s, sc::PowerDeviceD0), STATUS_SUCCESS);

            if (running) {
                EXPECT_NE(readPicture(s), nullptr);
                EXPECT_EQ(s.rig().camera().pictureStream().counters().runs, runs + 1);
            } else {
                EXPECT_EQ(s.read().status(), STATUS_CANCELLED);
                EXPECT_EQ(s.rig().camera().pictureStream().counters().runs, runs);
            }
            sc::Request& state = s.adapter().newRequest(sc::SRB_GET_STREAM_STATE, s.stream());
            EXPECT_EQ(s.adapter().call(state), STATUS_SUCCESS);
            EXPECT_EQ(state.srb.CommandData.StreamState,
                      running ? ks::KSSTATE_RUN : ks::KSSTATE_STOP);
            stopAndFinish(s);
        }
        expectResourcesReturned(before);
    }
}

// The camera pulled out while reads flow: with the removal request, without it, or both.
// Every read comes back exactly once and in time; after the removal reads fail; tear-down
// completes and returns every allocation and thread.
TEST_F(StreamEdges, CameraPulledOutMidStream) {
    struct Case {
        const char* name;
        bool unplug;
        bool removal;
    };
    for (const Case& c : {Case{"removal request", false, true},
                          Case{"unplugged and removed", true, true},
                          Case{"unplugged only", true, false}}) {
        SCOPED_TRACE(c.name);
        const ResourceSnapshot before;
        {
            StreamSession s(camera());
            ASSERT_NO_FATAL_FAILURE(startStream(s));
            ASSERT_NE(readPicture(s), nullptr);
            sc::Adapter& adapter = s.adapter();

            std::vector<sc::Request*> early;
            for (int i = 0; i < 3; ++i) {
                early.push_back(&adapter.newRead(s.stream(), 1, s.imageSize()));
                adapter.send(*early.back());
            }
            if (c.unplug) {
                s.rig().usb().unplug();
            }
            sc::Request* removal = nullptr;
            if (c.removal) {
                removal = &adapter.newRequest(sc::SRB_SURPRISE_REMOVAL);
                adapter.send(*removal);
            }
            std::vector<sc::Request*> late;
            for (int i = 0; i < 3; ++i) {
                late.push_back(&adapter.newRead(s.stream(), 1, s.imageSize()));
                adapter.send(*late.back());
            }

            for (sc::Request* read : early) {
                ASSERT_TRUE(read->waitForCompletion(milliseconds(10'000)));
                // Taken while the stream still ran: a picture, or empty once the camera is gone.
                EXPECT_EQ(read->status(), STATUS_SUCCESS);
            }
            if (removal != nullptr) {
                ASSERT_TRUE(removal->waitForCompletion(milliseconds(10'000)));
                EXPECT_EQ(removal->status(), STATUS_SUCCESS);
            }
            for (sc::Request* read : late) {
                ASSERT_TRUE(read->waitForCompletion(milliseconds(10'000)));
                // Unplugged only, the stream still runs: the reads succeed (empty, below).
                EXPECT_EQ(read->status(), c.removal ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS);
            }
            // Whatever was in flight when it went, the camera has no pictures any more.
            sc::Request& last = s.read();
            EXPECT_EQ(last.status(), c.removal ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS);
            EXPECT_EQ(last.header(0)->DataUsed, 0u);

            // After the removal there is nothing to stop; unplugged only, the stop stops
            // capture although the camera that is gone cannot take its button transfer back.
            EXPECT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
            sc::Request& state = adapter.newRequest(sc::SRB_GET_STREAM_STATE, s.stream());
            EXPECT_EQ(adapter.call(state), STATUS_SUCCESS);
            EXPECT_EQ(state.srb.CommandData.StreamState, ks::KSSTATE_STOP);
            EXPECT_EQ(s.finish(), STATUS_SUCCESS);
            expectEveryRequestCompletedOnce(adapter);
        }
        expectResourcesReturned(before);
    }
}

// Power changes write registers 0x02 and 0xF1 through the controller's register model once it
// exists, so that the model's copy is what the bridge holds.
TEST_F(StreamEdges, PowerChangesKeepTheBridgeModelCurrent) {
    StreamSession s(camera());
    ASSERT_NO_FATAL_FAILURE(startStream(s));
    ASSERT_NE(readPicture(s), nullptr);
    ASSERT_EQ(s.setState(ks::KSSTATE_STOP), STATUS_SUCCESS);
    AsicModel& model = *s.rig().extension().camera->controller->Bridge();
    const auto expectModelIsBridge = [&](uint16_t reg, uint8_t expected) {
        uint16_t modelled = 0;
        ASSERT_TRUE(model.ReadBlock(reg, &modelled, 1, false));
        EXPECT_EQ(s.rig().camera().registerValue(reg), expected) << "register " << reg;
        EXPECT_EQ(modelled, expected) << "model of register " << reg;
    };
    ASSERT_EQ(setPower(s, sc::PowerDeviceD3), STATUS_SUCCESS);
    expectModelIsBridge(0x02, 0x70);
    expectModelIsBridge(0xF1, 1);
    ASSERT_EQ(setPower(s, sc::PowerDeviceD0), STATUS_SUCCESS);
    expectModelIsBridge(0x02, s.rig().camera().registerValue(0x02));
    expectModelIsBridge(0xF1, s.rig().camera().registerValue(0xF1));
    stopAndFinish(s);
}

// While the command channel has the camera, reads are refused and their buffers untouched.
TEST_F(StreamEdges, ReadsAreRefusedWhileTheCommandChannelIsOn) {
    StreamSession s(camera());
    ASSERT_NO_FATAL_FAILURE(startStream(s));
    ASSERT_NE(readPicture(s), nullptr);
    s.rig().extension().apInterfaceEnable = 1;
    sc::Request& refused = s.adapter().newRead(s.stream(), 1, s.imageSize());
    refused.header(0)->DataUsed = 7;
    EXPECT_EQ(s.adapter().call(refused), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(refused.header(0)->DataUsed, 7u);
    s.rig().extension().apInterfaceEnable = 0;
    EXPECT_NE(readPicture(s), nullptr);
    stopAndFinish(s);
}

}  // namespace
}  // namespace vxcam::test
