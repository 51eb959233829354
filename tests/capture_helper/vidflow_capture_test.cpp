// The uncompressed AVI capture's graph on a fake camera (no pictures flow): the filters and
// connections each shape of device gets, and what a failed build shows and leaves.
#include <algorithm>
#include <filesystem>

#include <unistd.h>

#include "media/filter_classes.h"
#include "media/mux_filters.h"
#include "media/simulated_audio_source.h"
#include "tests/capture_helper/vidflow_fixture.h"

namespace vxcam::test {
namespace {

// Builds the uncompressed AVI recording on fake cameras that deliver no pictures, and checks three
// things: which filters and pin connections each device shape gets, that stopping brings back a
// plain preview, and what a failed build reports and leaves behind. The fixture adds to
// VidflowTest a base file path in the temp directory, made unique per process by its id. Each test
// follows the same order: add devices, call Vidflow_Initialize, connect, set the capture file,
// then start. The case loops end each pass with TearDown and SetUp so that the next case again
// finds its camera at index 0.
class VidflowCapture : public VidflowTest {
protected:
    void SetUp() override {
        VidflowTest::SetUp();
        media::registerMuxFilters();
        // The base has no extension; the recording adds its own, which is why TearDown removes
        // names built from it.
        base_ = (std::filesystem::temp_directory_path() / ("vidflow-capture-" + std::to_string(::getpid())))
                    .string();
    }
    void TearDown() override {
        // The base TearDown uninitialises the helper first, so its graphs are released before the
        // files are removed.
        VidflowTest::TearDown();
        std::error_code error;
        // Removes both names a recording may leave. The error_code overload keeps a file that was
        // never written from throwing.
        for (const char* ext : {".avi", ".avi.avi"}) {
            std::filesystem::remove(base_ + ext, error);
        }
    }
    std::string base_;
};

TEST_F(VidflowCapture, GraphOfEachDeviceShape) {
    struct Case {
        const char* what;
        FakeCaptureShape shape;
        bool audio;
        Strings connections;
    };
    // Without a preview pin, the still filter feeds a SmartTee whose Capture pin goes to the mux
    // and whose Preview pin goes to the renderer. With a preview pin, Capture goes straight to the
    // mux, and the preview passes through the still filter to the renderer; an AVI Decompressor is
    // added only when that pin gives I420. Sound adds a mux input, Input 02.
    const Case cases[] = {
        {"capture pin only, I420",
         FakeCaptureShape{},
         false,
         {"Video Capture Device:Capture -> InterVideo Still Capture:Input",
          "InterVideo Still Capture:Output -> Video SmartTee:Input",
          "Video SmartTee:Capture -> Avi Mux:Input 01", "Video SmartTee:Preview -> Video Renderer:Input",
          "Avi Mux:AVI Out -> File Writer:in"}},
        {"capture pin only, RGB24",
         FakeCaptureShape{.offersI420 = false},
         false,
         {"Video Capture Device:Capture -> InterVideo Still Capture:Input",
          "InterVideo Still Capture:Output -> Video SmartTee:Input",
          "Video SmartTee:Capture -> Avi Mux:Input 01", "Video SmartTee:Preview -> Video Renderer:Input",
          "Avi Mux:AVI Out -> File Writer:in"}},
        {"preview pin, I420",
         FakeCaptureShape{.previewPin = true},
         false,
         {"Video Capture Device:Preview -> InterVideo Still Capture:Input",
          "InterVideo Still Capture:Output -> AVI Decompressor:Input",
          "AVI Decompressor:Output -> Video Renderer:Input", "Video Capture Device:Capture -> Avi Mux:Input 01",
          "Avi Mux:AVI Out -> File Writer:in"}},
        {"preview pin, RGB24",
         FakeCaptureShape{.previewPin = true, .offersI420 = false},
         false,
         {"Video Capture Device:Preview -> InterVideo Still Capture:Input",
          "InterVideo Still Capture:Output -> Video Renderer:Input",
          "Video Capture Device:Capture -> Avi Mux:Input 01", "Avi Mux:AVI Out -> File Writer:in"}},
        {"capture pin only, with sound",
         FakeCaptureShape{},
         true,
         {"Video Capture Device:Capture -> InterVideo Still Capture:Input",
          "InterVideo Still Capture:Output -> Video SmartTee:Input",
          "Video SmartTee:Capture -> Avi Mux:Input 01", "Video SmartTee:Preview -> Video Renderer:Input",
          "Avi Mux:AVI Out -> File Writer:in", "Audio Capture Device:Capture -> Avi Mux:Input 02"}},
    };
    for (const Case& c : cases) {
        // Labels every failure in this pass with the case's description.
        SCOPED_TRACE(c.what);
        addCamera(u"Camera", c.shape);
        // A value of 0 means no microphone was registered; one is removed at the end only when the
        // case asked for sound.
        media::DeviceId microphone = 0;
        if (c.audio) {
            microphone = media::registerSimulatedAudioSource(u"Microphone");
        }
        Vidflow_Initialize();
        ASSERT_EQ(Vidflow_ConnectDevice(0, nullptr), com::S_OK);
        // The audio flag must be set before StartCapture, because the build reads it to decide
        // whether the audio device joins the mux.
        Vidflow_IfCaptureAudio(0, c.audio ? 1 : 0);
        Vidflow_SetCaptureFile(0, base_.c_str());
        ASSERT_EQ(Vidflow_StartCapture(0, 0, "Line In"), com::S_OK);
        // The filter most recently made by a bind is the one ConnectDevice put into the graph.
        FakeCaptureFilter& camera = *bound.back();
        // Both lists are sorted, because the order of connections follows the graph's filter
        // enumeration, which the cases do not fix.
        EXPECT_EQ(sorted(connections(&camera)), sorted(c.connections));
        EXPECT_TRUE(messages().empty());
        // While recording, a pause request is refused with VFW_E_WRONG_STATE.
        EXPECT_EQ(Vidflow_SetStreamStatus(0, vidflow::kPause), media::VFW_E_WRONG_STATE);
        // A start during a running capture returns the plain value 1, not an HRESULT.
        EXPECT_EQ(Vidflow_StartCapture(0, 0, ""), 1);  // already capturing
        ASSERT_EQ(Vidflow_StopCapture(0), com::S_OK);
        // The preview again, with the capture's filters gone and the tee, still filter and null
        // renderer left disconnected.
        const FakeOutputPin& pin = c.shape.previewPin ? *camera.preview() : camera.capture();
        // After the stop, the selected pin feeds the renderer directly; the still filter and tee
        // that stay in the graph have no connections.
        EXPECT_EQ(connections(&camera),
                  Strings{std::string("Video Capture Device:") + (c.shape.previewPin ? "Preview" : "Capture") +
                          " -> Video Renderer:Input"});
        EXPECT_TRUE(pin.isConnected());
        const Strings names = filterNames(&camera);
        // Counting names shows that the stop removed the mux and the audio device from the graph
        // rather than only disconnecting them.
        EXPECT_EQ(std::count(names.begin(), names.end(), "Avi Mux"), 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Audio Capture Device"), 0);
        Vidflow_Uninitialize();
        if (c.audio) {
            media::removeDevice(microphone);
        }
        // Removes the devices and resets the registrations and message boxes, so the next case's
        // camera again binds as device 0.
        TearDown();
        SetUp();
    }
}

TEST_F(VidflowCapture, TheFilesPathMustConnectOrTheBuildFails) {
    // Each pass removes one of the two filters on the path to the file.
    for (const com::CLSID* missing : {&media::CLSID_AviDest, &media::CLSID_FileWriter}) {
        addCamera(u"Camera");
        Vidflow_Initialize();
        ASSERT_EQ(Vidflow_ConnectDevice(0, nullptr), com::S_OK);
        // The preview is running before the build, so the test can check that the state is
        // restored after the failure.
        ASSERT_EQ(Vidflow_SetStreamStatus(0, vidflow::kRun), com::S_OK);
        // The class is removed after connection, so the preview builds and only the recording's
        // file path cannot connect.
        com::unregisterClass(*missing);
        Vidflow_SetCaptureFile(0, base_.c_str());
        // A failed build returns a negative HRESULT.
        EXPECT_LT(Vidflow_StartCapture(0, 0, ""), 0);
        EXPECT_EQ(messages(), Strings{"Connect 2 pins error!"});
        int capturing = -1;
        Vidflow_IsCapturing(0, &capturing);
        EXPECT_EQ(capturing, 0);
        // The preview is back, in the state it was in.
        EXPECT_EQ(connections(bound.back().get()),
                  Strings{"Video Capture Device:Capture -> Video Renderer:Input"});
        int state = -1;
        Vidflow_GetStreamStatus(0, &state);
        // The stream state from before the start, kRun, is put back.
        EXPECT_EQ(state, vidflow::kRun);
        // Puts the mux classes back before the reset, so the removed class exists again for the
        // next pass.
        media::registerMuxFilters();
        TearDown();
        SetUp();
    }
}

// The MPEG and MPEG-4 recordings need encoders this machine does not have: each build says
// what is missing as its recipe does and fails, and the preview comes back.
TEST_F(VidflowCapture, RecordingsWithoutTheirEncodersFail) {
    // type is StartCapture's second argument and mode is SetCustomRecordFormat's last.
    struct Case {
        int type;
        int mode;
        Strings messages;
    };
    // Type 1 reports the still filter twice before its connection fails. Type 2 names the missing
    // MPEG-4 filter. Type 7 fails on connection in both modes.
    const Case cases[] = {
        {1, 0,
         {"Add InterVideo Still Capture Filter error!", "Add InterVideo Still Capture Filter error!",
          "Connect 2 pins error!"}},
        {2, 0, {"你可能没有安装MPEG-4压缩Filter!", "Connect 2 pins error!"}},
        {7, 1, {"Connect 2 pins error!"}},
        {7, 0, {"Connect 2 pins error!"}},
    };
    for (const Case& c : cases) {
        // The trace value packs both fields, so type 7 with mode 1 is labelled 71.
        SCOPED_TRACE(c.type * 10 + c.mode);
        addCamera(u"Camera");
        Vidflow_Initialize();
        ASSERT_EQ(Vidflow_ConnectDevice(0, nullptr), com::S_OK);
        Vidflow_SetCustomRecordFormat(0, 0, 0, 0, c.mode);
        Vidflow_SetCaptureFile(0, base_.c_str());
        EXPECT_LT(Vidflow_StartCapture(0, c.type, ""), 0);
        EXPECT_EQ(messages(), c.messages);
        // Whatever the recipe, the failure leaves the capture pin feeding the renderer directly.
        EXPECT_EQ(connections(bound.back().get()),
                  Strings{"Video Capture Device:Capture -> Video Renderer:Input"});
        TearDown();
        SetUp();
    }
}

// One microphone cannot record into two graphs: the second capture with sound asks whether
// to go on without it. No fails the build; Yes goes on and then cannot connect the sound.
TEST_F(VidflowCapture, SoundAlreadyRecordingElsewhereIsAskedAbout) {
    struct Case {
        int32_t answer;
        Strings messages;
    };
    const Case cases[] = {
        {ui::IDNO, {"Add audio capture filter to filter graph manager error! Continue?"}},
        {ui::IDYES,
         {"Add audio capture filter to filter graph manager error! Continue?",
          "Connect Audio Capture Filter's Pin error!"}},
    };
    // Two cameras share the one microphone, so the second capture finds it already in use by the
    // first graph.
    for (const Case& c : cases) {
        addCamera(u"Camera 0");
        addCamera(u"Camera 1");
        media::DeviceId microphone = media::registerSimulatedAudioSource(u"Microphone");
        Vidflow_Initialize();
        ASSERT_EQ(Vidflow_ConnectDevice(0, nullptr), com::S_OK);
        ASSERT_EQ(Vidflow_ConnectDevice(1, nullptr), com::S_OK);
        Vidflow_SetCaptureFile(0, base_.c_str());
        const std::string second = base_ + "-1";
        Vidflow_SetCaptureFile(1, second.c_str());
        ASSERT_EQ(Vidflow_StartCapture(0, 0, ""), com::S_OK);
        // Queues the answer the next message box returns.
        ui::scriptMessageBoxAnswers({c.answer});
        // Both answers end in failure: No at the question, Yes at connecting the sound.
        EXPECT_LT(Vidflow_StartCapture(1, 0, ""), 0);
        EXPECT_EQ(messages(), c.messages);
        const std::vector<ui::MessageBoxRecord> boxes = ui::shownMessageBoxes();
        EXPECT_EQ(boxes.front().type, ui::MB_YESNO);
        int capturing = -1;
        Vidflow_IsCapturing(1, &capturing);
        EXPECT_EQ(capturing, 0);
        // Stopping the first capture releases the microphone before the helper is uninitialised.
        Vidflow_StopCapture(0);
        Vidflow_Uninitialize();
        media::removeDevice(microphone);
        std::error_code error;
        // The second capture's file is named after base_ plus "-1", which TearDown does not cover,
        // so it is removed here.
        std::filesystem::remove(second + ".avi", error);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace vxcam::test
