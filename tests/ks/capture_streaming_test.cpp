// Pictures from the simulated camera through the capture filter and a filter graph to a
// sink: samples of the format's size with increasing time stamps while the graph runs, none
// once it has paused or stopped, and nothing left behind by a stop (no read out, no thread).
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "camera_fixture.h"
#include "ks/stream_reader.h"
#include "media/capture_interfaces.h"
#include "sample_sink.h"

namespace vxcam::test {
namespace {

using com::ComPtr;
using com::S_OK;

// Enough pictures to see the stream going (about half a second of it), and the most any
// wait for them may take.
constexpr size_t kPictures = 12;
constexpr std::chrono::seconds kArrivalLimit{10};

struct StreamCase {
    const char* name;
    com::GUID subtype;
    uint32_t imageSize;  // 320 x 240
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class CaptureGraph : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        graph_ = newGraph();
        ASSERT_TRUE(graph_);
        ASSERT_EQ(graph_.as(control_), S_OK);
        sink_ = com::makeComObject<SampleSink>();
        ASSERT_EQ(graph_->AddFilter(filter_.get(), u"Camera"), S_OK);
        ASSERT_EQ(graph_->AddFilter(sink_.get(), u"Sink"), S_OK);
    }
    void TearDown() override {
        control_.reset();
        graph_.reset();  // stops the graph and breaks its connections
        sink_.reset();
        CameraFixture::TearDown();
    }

    // Sets the pin's format to 320 x 240 of `subtype` at 30 frames a second and connects the
    // pin to the sink.
    void connect(const com::GUID& subtype) {
        ComPtr<media::IAMStreamConfig> config;
        ASSERT_EQ(ComPtr<media::IPin>(&pin()).as(config), S_OK);
        media::AM_MEDIA_TYPE* type = nullptr;
        ASSERT_EQ(config->GetFormat(&type), S_OK);
        media::MediaType format(*type);
        media::deleteMediaType(type);
        format.get().subtype = subtype;
        media::videoInfo(format.get())->bmiHeader.biWidth = 320;
        media::videoInfo(format.get())->bmiHeader.biHeight = 240;
        media::videoInfo(format.get())->AvgTimePerFrame = 333333;
        ASSERT_EQ(config->SetFormat(&format.get()), S_OK);
        ASSERT_EQ(graph_->ConnectDirect(&pin(), &sink_->in(), nullptr), S_OK);
        frameTime_ = media::videoInfo(pin().connectionType().get())->AvgTimePerFrame;
        ASSERT_EQ(frameTime_, 333333);
    }

    // The samples of one run: the size of the format, not blank, start times increasing from
    // the run's start, each lasting one frame time.
    void checkRun(const std::vector<SampleRecord>& samples, uint32_t imageSize) {
        ASSERT_GE(samples.size(), kPictures);
        EXPECT_TRUE(samples.front().discontinuity);
        EXPECT_GE(samples.front().start, 0);
        for (size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE("sample " + std::to_string(i));
            EXPECT_EQ(samples[i].length, imageSize);
            EXPECT_FALSE(samples[i].blank);
            EXPECT_EQ(samples[i].stop - samples[i].start, frameTime_);
            if (i > 0) {
                EXPECT_GT(samples[i].start, samples[i - 1].start);
            }
        }
    }

    // Nothing of a run is left: no read out, no reader thread, no sample after the stop.
    void checkNothingLeft() {
        EXPECT_TRUE(adapter().pending().empty());
        EXPECT_EQ(ks::StreamReader::liveThreads(), 0);
        EXPECT_EQ(sink_->lateSamples(), 0u);
        EXPECT_TRUE(adapter().faults().empty());
    }

    ComPtr<media::IGraphBuilder> graph_;
    ComPtr<media::IMediaControl> control_;
    ComPtr<SampleSink> sink_;
    int64_t frameTime_ = 0;
};

class CaptureStreaming : public CaptureGraph, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(CaptureStreaming, RunsAndStopsTwice) {
    const StreamCase& c = GetParam();
    connect(c.subtype);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        sink_->clear();
        ASSERT_EQ(control_->Run(), S_OK);
        const bool arrived = sink_->waitFor(kPictures, kArrivalLimit);

        // The format cannot change under a running stream.
        ComPtr<media::IAMStreamConfig> config;
        ASSERT_EQ(ComPtr<media::IPin>(&pin()).as(config), S_OK);
        EXPECT_EQ(config->SetFormat(&pin().connectionType().get()), media::VFW_E_NOT_STOPPED);

        ASSERT_EQ(control_->Stop(), S_OK);
        ASSERT_TRUE(arrived);
        checkNothingLeft();
        checkRun(sink_->records(), c.imageSize);
    }
}

INSTANTIATE_TEST_SUITE_P(
    At320x240, CaptureStreaming,
    ::testing::Values(StreamCase{"RGB24", media::MEDIASUBTYPE_RGB24, 320 * 240 * 3},
                      StreamCase{"I420", media::MEDIASUBTYPE_I420, 320 * 240 * 3 / 2}),
    [](const ::testing::TestParamInfo<StreamCase>& param) { return std::string(param.param.name); });

TEST_F(CaptureGraph, PauseEndsTheReadsAndKeepsTheStreamForTheNextRun) {
    connect(media::MEDIASUBTYPE_RGB24);
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(sink_->waitFor(kPictures, kArrivalLimit));
    ASSERT_EQ(control_->Pause(), S_OK);
    // Paused: the reads are back and the thread has ended, so no sample can follow.
    EXPECT_TRUE(adapter().pending().empty());
    EXPECT_EQ(ks::StreamReader::liveThreads(), 0);
    const size_t atPause = sink_->records().size();

    // Running again from pause goes on with the same open stream.
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(sink_->waitFor(atPause + kPictures, kArrivalLimit));
    ASSERT_EQ(control_->Stop(), S_OK);
    checkNothingLeft();
    const std::vector<SampleRecord> all = sink_->records();
    checkRun(std::vector<SampleRecord>(all.begin() + std::ptrdiff_t(atPause), all.end()),
             320 * 240 * 3);
}

TEST_F(CaptureGraph, AnUnconnectedPinDoesNotStream) {
    ASSERT_EQ(control_->Run(), S_OK);
    EXPECT_EQ(ks::StreamReader::liveThreads(), 0);
    EXPECT_TRUE(adapter().pending().empty());
    ASSERT_EQ(control_->Stop(), S_OK);
    EXPECT_TRUE(sink_->records().empty());
}

}  // namespace
}  // namespace vxcam::test
