// Connecting a device: the base objects, the start-up pass, the preview graph, and what a
// failure on the way shows and leaves.
#include "media/filter_classes.h"
#include "tests/capture_helper/vidflow_fixture.h"

namespace vxcam::test {
namespace {

using Strings = std::vector<std::string>;

// Reads the pin's current format as a VIDEOINFOHEADER, so the pin must hold a video format block.
const media::VIDEOINFOHEADER& formatOf(FakeOutputPin& pin) { return *media::videoInfo(pin.current().get()); }

TEST_F(VidflowTest, PreviewGraphsWithAndWithoutAPreviewPin) {
    struct Case {
        FakeCaptureShape shape;
        Strings connections;
    };
    const Case cases[] = {
        {FakeCaptureShape{}, {"Video Capture Device:Capture -> Video Renderer:Input"}},
        {FakeCaptureShape{.previewPin = true}, {"Video Capture Device:Preview -> Video Renderer:Input"}},
    };
    for (const Case& c : cases) {
        addCamera(u"Camera", c.shape);
        // S_FALSE is the return value here even with a camera listed.
        ASSERT_EQ(Vidflow_Initialize(), com::S_FALSE);
        ui::HWND owner = ui::CreateWindowModel(nullptr, ui::WS_OVERLAPPEDWINDOW, {0, 0, 640, 480});
        ASSERT_EQ(Vidflow_ConnectDevice(0, owner), com::S_OK);
        FakeCaptureFilter& camera = *bound.back();
        EXPECT_EQ(connections(&camera), c.connections);
        // The still capture filter and the null renderer are added to the preview graph but left
        // unconnected, since the connection list shows only the pin that feeds the renderer.
        EXPECT_EQ(filterNames(&camera), (Strings{"Video Capture Device", "Video Renderer",
                                                 "InterVideo Still Capture", "Null Renderer"}));
        // The pass ran the capture pin at 640 x 480 and left it at 320 x 240; the pin that
        // previews is in I420.
        EXPECT_GE(camera.capture().formatSets, 2);
        // The start-up pass leaves the capture pin at 320 x 240, whichever pin previews.
        EXPECT_EQ(formatOf(camera.capture()).bmiHeader.biWidth, 320);
        EXPECT_EQ(formatOf(camera.capture()).bmiHeader.biHeight, 240);
        FakeOutputPin& pin = c.shape.previewPin ? *camera.preview() : camera.capture();
        EXPECT_EQ(formatOf(pin).bmiHeader.biWidth, 320);
        // Both shapes' fakes offer I420, and the previewing pin takes it.
        EXPECT_EQ(pin.current().get().subtype, media::MEDIASUBTYPE_I420);
        // The owner now clips its children; nothing was shown.
        EXPECT_TRUE(ui::GetWindowLong(owner, ui::GWL_STYLE) & ui::WS_CLIPCHILDREN);
        EXPECT_TRUE(messages().empty());
        int state = -1;
        EXPECT_EQ(Vidflow_GetStreamStatus(0, &state), com::S_OK);
        EXPECT_EQ(state, vidflow::kStop);
        // A device that is already connected cannot be connected again.
        EXPECT_EQ(Vidflow_ConnectDevice(0, owner), media::VFW_E_WRONG_STATE);
        EXPECT_EQ(Vidflow_DisconnectDevice(0), com::S_OK);
        // After the first disconnect the device is no longer connected, so a second disconnect is
        // refused as an invalid argument.
        EXPECT_EQ(Vidflow_DisconnectDevice(0), com::E_INVALIDARG);
        Vidflow_Uninitialize();
        ui::DestroyWindow(owner);
        // Resets the machine so the next shape's camera is again device 0.
        TearDown();
        SetUp();
    }
}

TEST_F(VidflowTest, PreviewRunsPausesAndStopsAndReportsTheVideoSize) {
    // The camera offers no I420, so the capture pin stays RGB24.
    addCamera(u"Camera", FakeCaptureShape{.offersI420 = false});
    Vidflow_Initialize();
    ASSERT_EQ(Vidflow_ConnectDevice(0, nullptr), com::S_OK);
    EXPECT_EQ(bound.back()->capture().current().get().subtype, media::MEDIASUBTYPE_RGB24);
    // Positions the video window inside its owner; no owner window is given, and the call still
    // succeeds.
    EXPECT_EQ(Vidflow_SetVideoWndPos(0, 10, 20, 330, 260), com::S_OK);
    // Moves through every state, including stop back to run, and checks that each change reads
    // back.
    for (int state : {vidflow::kRun, vidflow::kPause, vidflow::kStop, vidflow::kRun}) {
        EXPECT_EQ(Vidflow_SetStreamStatus(0, state), com::S_OK);
        int got = -1;
        Vidflow_GetStreamStatus(0, &got);
        EXPECT_EQ(got, state);
    }
    // 3 is not one of the stream states and is refused with E_FAIL.
    EXPECT_EQ(Vidflow_SetStreamStatus(0, 3), com::E_FAIL);
    int32_t width = 0;
    int32_t height = 0;
    // The export's name is spelled this way; it reports the current video size.
    EXPECT_EQ(Vidflw_GetPropertyDialogs(0, &width, &height), com::S_OK);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    int w = 0;
    int h = 0;
    // Returns a plain 0 on success, not an HRESULT.
    EXPECT_EQ(GetCurrentVideoSize(0, 0, &w, &h), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // The renderer has no full-screen mode: switching on says so.
    EXPECT_EQ(Vidflow_FullScreen(0, 1), com::E_NOTIMPL);
    EXPECT_EQ(messages(), Strings{"The Full Screen mode is disabled!"});
}

TEST_F(VidflowTest, NotificationsCarryTheDeviceInTheirInstanceValue) {
    addCamera(u"Camera 0");
    addCamera(u"Camera 1");
    Vidflow_Initialize();
    // Only device 1 is connected, to show that the notification carries that index and not 0.
    ASSERT_EQ(Vidflow_ConnectDevice(1, nullptr), com::S_OK);
    ui::HWND window = ui::CreateWindowModel(nullptr, 0, {0, 0, 1, 1});
    ASSERT_EQ(Vidflow_SetNotifyWindow(1, window, 0x8010), com::S_OK);
    // An unconnected device has no graph to notify from.
    EXPECT_EQ(Vidflow_SetNotifyWindow(0, window, 0x8010), com::E_FAIL);  // not connected
    media::FILTER_INFO info{};
    bound.back()->QueryFilterInfo(&info);
    ASSERT_NE(info.pGraph, nullptr);
    // adopt takes over the graph reference that QueryFilterInfo added, so it is released at scope
    // end.
    com::ComPtr<media::IFilterGraph> graph = com::ComPtr<media::IFilterGraph>::adopt(info.pGraph);
    com::ComPtr<media::IMediaEventSink> sink;
    ASSERT_EQ(graph->QueryInterface(media::IMediaEventSink::kIid, sink.putVoid()), com::S_OK);
    // Raises EC_COMPLETE through the graph's event sink, as a filter would.
    sink->Notify(media::EC_COMPLETE, 0, 0);
    std::optional<ui::MSG> msg = ui::PeekMessage(window);
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(msg->message, 0x8010u);
    // The device index, 1, sits in the upper 16 bits of lParam.
    EXPECT_EQ(msg->lParam, 0x00011234);
    ui::DestroyWindow(window);
}

TEST_F(VidflowTest, FormatsAreReadAndWrittenThroughTheCapturePin) {
    addCamera(u"Camera");
    Vidflow_Initialize();
    ASSERT_EQ(Vidflow_ConnectDevice(0, nullptr), com::S_OK);
    vidflow::VideoInfoRecord info{};
    // kCapturePin selects the capture pin; selector 3 and a null record are refused.
    ASSERT_EQ(Vidflow_GetVideoInfo(0, &info, vidflow::kCapturePin), com::S_OK);
    EXPECT_EQ(info.subtypeCode, -1);  // I420 reads as "other"
    EXPECT_EQ(info.bmiHeader.biWidth, 320);
    EXPECT_EQ(Vidflow_GetVideoInfo(0, &info, 3), com::E_INVALIDARG);
    EXPECT_EQ(Vidflow_GetVideoInfo(0, nullptr, 1), com::E_INVALIDARG);

    // Code -1 changes size and timing and keeps the subtype; code 1 makes it RGB24.
    info.bmiHeader.biWidth = 640;
    info.bmiHeader.biHeight = 480;
    info.avgTimePerFrame = 666666;
    // Code -1 keeps I420 and applies 640 x 480 and an AvgTimePerFrame of 666666. That value is in
    // 100 ns units, 66.67 ms, or about 15 frames a second.
    ASSERT_EQ(Vidflow_SetVideoInfo(0, info, vidflow::kCapturePin), com::S_OK);
    FakeOutputPin& pin = bound.back()->capture();
    EXPECT_EQ(pin.current().get().subtype, media::MEDIASUBTYPE_I420);
    EXPECT_EQ(formatOf(pin).AvgTimePerFrame, 666666);
    info.subtypeCode = vidflow::kSubtypeRgb24;
    ASSERT_EQ(Vidflow_SetVideoInfo(0, info, vidflow::kCapturePin), com::S_OK);
    EXPECT_EQ(pin.current().get().subtype, media::MEDIASUBTYPE_RGB24);
    int w = 0;
    int h = 0;
    // The size read back follows the format that was last accepted.
    GetCurrentVideoSize(0, 0, &w, &h);
    EXPECT_EQ(w, 640);

    // A size the device refuses is not taken for the current one.
    pin.refuseSetFormat = true;
    // With the fake refusing formats, width 1000 fails with VFW_E_INVALIDMEDIATYPE, and the size
    // stays 640.
    info.bmiHeader.biWidth = 1000;
    EXPECT_EQ(Vidflow_SetVideoInfo(0, info, vidflow::kCapturePin), media::VFW_E_INVALIDMEDIATYPE);
    GetCurrentVideoSize(0, 0, &w, &h);
    EXPECT_EQ(w, 640);
    // No preview pin: the preview selector finds nothing to set.
    EXPECT_EQ(Vidflow_SetVideoInfo(0, info, vidflow::kPreviewPin), com::E_FAIL);
    int exists = -1;
    // A missing preview pin gives S_FALSE with the flag at 0.
    EXPECT_EQ(Vidflow_IsPreviewPinExisted(0, &exists), com::S_FALSE);
    EXPECT_EQ(exists, 0);
}

TEST_F(VidflowTest, FailedConnectionsShowTheirMessageAndReleaseTheDevice) {
    struct Case {
        const com::CLSID* missing;
        const char* message;
    };
    const Case cases[] = {
        {&media::CLSID_CaptureGraphBuilder2, "Make capture graph builder error!"},
        {&media::CLSID_FilterGraph, "Make filter graph manager error!"},
    };
    for (const Case& c : cases) {
        addCamera(u"Camera");
        Vidflow_Initialize();
        // The class is removed after Initialize, so enumeration succeeds and only the connection
        // cannot make its object.
        com::unregisterClass(*c.missing);
        EXPECT_EQ(Vidflow_ConnectDevice(0, nullptr), com::E_FAIL);
        EXPECT_EQ(messages(), Strings{c.message});
        // The capture filter went with the failure: the device cannot connect again.
        media::registerFilterGraph();
        media::registerCaptureGraphBuilder();
        ui::clearMessageBoxes();
        EXPECT_EQ(Vidflow_ConnectDevice(0, nullptr), com::E_FAIL);
        EXPECT_EQ(messages(), Strings{"Create video capture filter error!"});
        // Resets the machine so the next missing class is tried on a fresh camera.
        TearDown();
        SetUp();
    }
}

// Without the still-capture filter the device still connects and previews; a recording,
// which takes its pictures through that filter, cannot be built.
TEST_F(VidflowTest, WithoutTheStillFilterThePreviewRunsAndRecordingFails) {
    addCamera(u"Camera");
    Vidflow_Initialize();
    // The still capture class is removed before connecting, so the preview build cannot add that
    // filter.
    com::unregisterClass(media::CLSID_StillCapture);
    ASSERT_EQ(Vidflow_ConnectDevice(0, nullptr), com::S_OK);
    // The missing filter is reported, but the connection still returns S_OK.
    EXPECT_EQ(messages(), Strings{"Add InterVideo Still Capture Filter error!"});
    EXPECT_EQ(connections(bound.back().get()), Strings{"Video Capture Device:Capture -> Video Renderer:Input"});
    // A still picture to file fails without the still filter.
    EXPECT_EQ(Vidflow_CaptureStillToFile(0, "/nonexistent/still.bmp"), com::E_FAIL);
    ui::clearMessageBoxes();
    Vidflow_SetCaptureFile(0, "/nonexistent/clip");
    // A recording needs the still filter, so its build fails at connection.
    EXPECT_LT(Vidflow_StartCapture(0, 0, ""), 0);
    EXPECT_EQ(messages(), Strings{"Connect 2 pins error!"});
    media::registerRenderFilters();
}

TEST_F(VidflowTest, WithoutARendererThePreviewCannotBeBuilt) {
    addCamera(u"Camera");
    Vidflow_Initialize();
    // With no renderer, the preview graph cannot connect, and ConnectDevice fails.
    com::unregisterClass(media::CLSID_VideoRenderer);
    EXPECT_EQ(Vidflow_ConnectDevice(0, nullptr), com::E_FAIL);
    EXPECT_EQ(messages(), Strings{"Connect 2 pins error!"});
    media::registerRenderFilters();
}

}  // namespace
}  // namespace vxcam::test
