// The Smart Tee: its outputs connect only after the input, with the input's type; capture
// gets every picture on the deliverer's thread, while a preview that is held up loses
// pictures instead of holding up the capture, and still gets the latest one and the end.
#include <gtest/gtest.h>

#include "com/com_runtime.h"
#include "media/filter_graph.h"
#include "media/smart_tee.h"
#include "test_sink.h"
#include "pushed_frame_source.h"

namespace {

using namespace media;
using namespace media::test;
using com::ComPtr;
using com::S_FALSE;
using com::S_OK;

// The tee and both video sinks are created with the fixture and added to a new graph in SetUp;
// each test adds its own source. TearDown releases the preview before stopping, so no receive is
// left blocked on a hold when the graph stops.
class SmartTeeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
        registerFilterGraph();
        ASSERT_EQ(com::createInstance(CLSID_FilterGraph, graph_), S_OK);
        ASSERT_EQ(graph_.as(control_), S_OK);
        graph_->AddFilter(tee_.get(), u"Smart Tee");
        graph_->AddFilter(capture_.get(), u"Capture Sink");
        graph_->AddFilter(preview_.get(), u"Preview Sink");
    }
    void TearDown() override {
        preview_->release();
        control_->Stop();
        control_.reset();
        graph_.reset();
        com::CoUninitialize();
    }

    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<SmartTee> tee_ = com::makeComObject<SmartTee>();
    ComPtr<TestSink> capture_ = com::makeComObject<TestSink>(MEDIATYPE_Video);
    ComPtr<TestSink> preview_ = com::makeComObject<TestSink>(MEDIATYPE_Video);
};

// Until the tee's input is connected, its capture output refuses to connect. The input accepts a
// default-settings type as well as the source's I420.
TEST_F(SmartTeeTest, OutputsConnectWithTheInputsType) {
    VideoSourceSettings settings;
    settings.format = PixelFormat::I420;
    auto source = com::makeComObject<TestVideoSource>(settings);
    graph_->AddFilter(source.get(), u"Source");

    EXPECT_EQ(graph_->Connect(&tee_->capture(), &capture_->input()), VFW_E_CANNOT_CONNECT);
    VideoSourceSettings rgb;
    EXPECT_EQ(tee_->input().QueryAccept(&videoSourceType(rgb).get()), S_OK);
    ASSERT_EQ(graph_->Connect(&source->output(), &tee_->input()), S_OK);

    // After the input connects with I420, both outputs connect with I420 and accept only the
    // input's exact type. Another subtype, or I420 at another width, gets S_FALSE.
    ASSERT_EQ(graph_->Connect(&tee_->capture(), &capture_->input()), S_OK);
    ASSERT_EQ(graph_->Connect(&tee_->preview(), &preview_->input()), S_OK);
    EXPECT_EQ(preview_->input().connectionType().get().subtype, MEDIASUBTYPE_I420);
    EXPECT_EQ(tee_->capture().QueryAccept(&videoSourceType(settings).get()), S_OK);
    EXPECT_EQ(tee_->capture().QueryAccept(&videoSourceType(rgb).get()), S_FALSE);
    settings.width = 32;  // same subtype, another picture size
    EXPECT_EQ(tee_->preview().QueryAccept(&videoSourceType(settings).get()), S_FALSE);
}

// Twenty frames are pushed while the preview sink is held. The source finishing while the preview
// is known to be blocked shows that delivery to capture never waited for the preview.
TEST_F(SmartTeeTest, AHeldUpPreviewDropsPicturesAndNeverHoldsUpCapture) {
    VideoSourceSettings settings;
    settings.frames = 20;
    auto source = com::makeComObject<TestVideoSource>(settings);
    graph_->AddFilter(source.get(), u"Source");
    ASSERT_EQ(graph_->Connect(&source->output(), &tee_->input()), S_OK);
    ASSERT_EQ(graph_->Connect(&tee_->capture(), &capture_->input()), S_OK);
    ASSERT_EQ(graph_->Connect(&tee_->preview(), &preview_->input()), S_OK);

    preview_->hold();
    ASSERT_EQ(control_->Run(), S_OK);
    // Every picture reaches capture, in order, while the preview is stuck on one.
    ASSERT_TRUE(source->waitDone());
    // waitBlocked confirms that the preview really is stuck inside receive, not just idle.
    ASSERT_TRUE(preview_->waitBlocked());
    ASSERT_TRUE(capture_->waitFor([](const auto& samples, bool ended) { return ended && samples.size() == 20; }));
    const auto captured = capture_->samples();
    for (int i = 0; i < 20; ++i) {
        // Capture gets all twenty frames in order, with frame i starting at i × period.
        EXPECT_EQ(captured[size_t(i)].start, i * settings.period);
    }

    // Released, the preview gets the latest picture, whole, then the end: each picture
    // was either shown or dropped.
    preview_->release();
    ASSERT_TRUE(preview_->waitFor([](const auto&, bool ended) { return ended; }));
    const auto previewed = preview_->samples();
    ASSERT_FALSE(previewed.empty());
    // Every frame was either shown or counted as dropped, and with the preview held at least one
    // was dropped.
    EXPECT_EQ(previewed.size() + tee_->previewDropped(), 20u);
    EXPECT_GE(tee_->previewDropped(), 1u);
    // The last picture previewed is frame 19 with the same bytes as the last one captured.
    EXPECT_EQ(previewed.back().start, 19 * settings.period);
    EXPECT_EQ(previewed.back().data, captured.back().data);
    ASSERT_EQ(control_->Stop(), S_OK);
}

// With no preview connected, all five frames reach capture, none are counted as dropped, and the
// last one matches paintFrame for index 4, the fifth frame.
TEST_F(SmartTeeTest, WithoutPreviewEverythingGoesToCapture) {
    VideoSourceSettings settings;
    settings.frames = 5;
    auto source = com::makeComObject<TestVideoSource>(settings);
    graph_->AddFilter(source.get(), u"Source");
    ASSERT_EQ(graph_->Connect(&source->output(), &tee_->input()), S_OK);
    ASSERT_EQ(graph_->Connect(&tee_->capture(), &capture_->input()), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(capture_->waitFor([](const auto& samples, bool ended) { return ended && samples.size() == 5; }));
    ASSERT_EQ(control_->Stop(), S_OK);
    EXPECT_EQ(tee_->previewDropped(), 0u);
    std::vector<uint8_t> expected;
    paintFrame(settings, 4, expected);
    EXPECT_EQ(capture_->samples().back().data, expected);
}

}  // namespace
