// The compressed recordings' graphs on a fake camera (no pictures flow): for MPEG (type 1),
// AVI with MPEG-4 (type 2) and the custom types, the filters and connections each shape of
// device gets, the file names they write, and the build's failures.
#include <algorithm>
#include <filesystem>

#include <unistd.h>

#include "media/compressors.h"
#include "media/filter_classes.h"
#include "media/mpeg_filters.h"
#include "media/mux_filters.h"
#include "media/simulated_audio_source.h"
#include "tests/capture_helper/vidflow_fixture.h"

namespace vxcam::test {
namespace {

// Registers the MPEG filters and compressors on each SetUp and unregisters the compressors in
// TearDown. The recording's base name has no extension, because StartCapture adds one.
class VidflowRecipes : public VidflowTest {
protected:
    void SetUp() override {
        VidflowTest::SetUp();
        media::registerMpegFilters();
        compressors_ = media::registerCompressors();
        base_ = (std::filesystem::temp_directory_path() / ("vidflow-recipes-" + std::to_string(::getpid())))
                    .string();
    }
    void TearDown() override {
        VidflowTest::TearDown();
        media::unregisterCompressors(compressors_);
        if (microphone_ != 0) {
            media::removeDevice(microphone_);
            microphone_ = 0;
        }
        // Zeroing the custom record format keeps the mode set by one case from carrying into the
        // next case or test.
        Vidflow_SetCustomRecordFormat(0, 0, 0, 0, 0);
        std::error_code error;
        // Covers both single and doubled extensions, since repeated MPEG recordings stack them.
        for (const char* ext : {".avi", ".mpg", ".mpg.mpg", ".avi.avi"}) {
            std::filesystem::remove(base_ + ext, error);
        }
    }

    // The capture file is set to the bare base name. Audio capture is set explicitly either way,
    // so nothing carries over from an earlier connect.
    void connect(const FakeCaptureShape& shape, bool audio) {
        addCamera(u"Camera", shape);
        if (audio) {
            microphone_ = media::registerSimulatedAudioSource(u"Microphone");
        }
        Vidflow_Initialize();
        ASSERT_EQ(Vidflow_ConnectDevice(0, nullptr), com::S_OK);
        Vidflow_IfCaptureAudio(0, audio ? 1 : 0);
        Vidflow_SetCaptureFile(0, base_.c_str());
    }

    // The handle returned by registration, needed to unregister the same compressors.
    media::RegisteredCompressors compressors_;
    media::DeviceId microphone_ = 0;
    std::string base_;
};

// Connections shared by the MPEG recipes.
const Strings kMpegTail = {"InterVideo MPEG Video Encoder:Output -> InterVideo Multiplexer:Video",
                           "InterVideo Multiplexer:Output -> InterVideo File Writer:in"};
// These two links appear only in the MPEG cases with sound.
const Strings kMpegSound = {"Audio Capture Device:Capture -> InterVideo MPEG Audio Encoder:Input",
                            "InterVideo MPEG Audio Encoder:Output -> InterVideo Multiplexer:Audio"};
// Video enters the multiplexer on input 01, and the sound in kAviSound on input 02.
const Strings kAviTail = {"Smart Tee:Capture -> Microsoft MPEG-4 VKI V1:Input",
                          "Microsoft MPEG-4 VKI V1:Output -> Avi Mux:Input 01",
                          "Avi Mux:AVI Out -> File Writer:in"};
const Strings kAviSound = {"Audio Capture Device:Capture -> Microsoft ADPCM:Input",
                           "Microsoft ADPCM:Output -> Avi Mux:Input 02"};

// Concatenates in order. The test compares sorted lists, so the order does not matter there.
Strings joined(std::initializer_list<Strings> parts) {
    Strings all;
    for (const Strings& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST_F(VidflowRecipes, GraphOfEachTypeAndDeviceShape) {
    struct Case {
        const char* what;
        int type;
        int mode;  // of the custom record format, for the other types
        FakeCaptureShape shape;
        bool audio;
        Strings connections;
        const char* extension;
    };
    // Type 9 follows the custom mode: 1 builds the MPEG graph and 0 the AVI one. An I420 camera
    // previews through a decompressor, and an RGB24 one through a color space converter. With a
    // preview pin, the custom MPEG graph uses no Smart Tee.
    const Case cases[] = {
        {"MPEG, I420", 1, 0, FakeCaptureShape{}, false,
         joined({{"Video Capture Device:Capture -> InterVideo Still Capture:Input",
                  "InterVideo Still Capture:Output -> AVI Decompressor:Input",
                  "AVI Decompressor:Output -> Smart Tee:Input",
                  "Smart Tee:Preview -> Video Renderer:Input",
                  "Smart Tee:Capture -> InterVideo MPEG Video Encoder:Input"},
                 kMpegTail}),
         ".mpg"},
        {"MPEG, RGB24, with sound", 1, 0, FakeCaptureShape{.offersI420 = false}, true,
         joined({{"Video Capture Device:Capture -> InterVideo Still Capture:Input",
                  "InterVideo Still Capture:Output -> Smart Tee:Input",
                  "Smart Tee:Preview -> Color Space Converter:Input",
                  "Color Space Converter:Output -> Video Renderer:Input",
                  "Smart Tee:Capture -> InterVideo MPEG Video Encoder:Input"},
                 kMpegTail, kMpegSound}),
         ".mpg"},
        {"MPEG-4 AVI, with sound", 2, 0, FakeCaptureShape{}, true,
         joined({{"Video Capture Device:Capture -> Smart Tee:Input",
                  "Smart Tee:Preview -> AVI Decompressor:Input",
                  "AVI Decompressor:Output -> Video Renderer:Input"},
                 kAviTail, kAviSound}),
         ".avi"},
        {"MPEG-4 AVI, preview pin", 2, 0, FakeCaptureShape{.previewPin = true}, false,
         joined({{"Video Capture Device:Capture -> Smart Tee:Input",
                  "Smart Tee:Preview -> AVI Decompressor:Input",
                  "AVI Decompressor:Output -> Video Renderer:Input"},
                 kAviTail}),
         ".avi"},
        {"custom MPEG, capture pin only, I420", 9, 1, FakeCaptureShape{}, true,
         joined({{"Video Capture Device:Capture -> InterVideo Still Capture:Input",
                  "InterVideo Still Capture:Output -> Smart Tee:Input",
                  "Smart Tee:Preview -> AVI Decompressor:Input",
                  "AVI Decompressor:Output -> Video Renderer:Input",
                  "Smart Tee:Capture -> InterVideo MPEG Video Encoder:Input"},
                 kMpegTail, kMpegSound}),
         ".mpg"},
        {"custom MPEG, preview pin, RGB24", 9, 1, FakeCaptureShape{.previewPin = true, .offersI420 = false},
         false,
         joined({{"Video Capture Device:Preview -> InterVideo Still Capture:Input",
                  "InterVideo Still Capture:Output -> Video Renderer:Input",
                  "Video Capture Device:Capture -> InterVideo MPEG Video Encoder:Input"},
                 kMpegTail}),
         ".mpg"},
        {"custom MPEG-4 AVI", 9, 0, FakeCaptureShape{}, true,
         joined({{"Video Capture Device:Capture -> Smart Tee:Input",
                  "Smart Tee:Preview -> AVI Decompressor:Input",
                  "AVI Decompressor:Output -> Video Renderer:Input"},
                 kAviTail, kAviSound}),
         ".avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connect(c.shape, c.audio);
        // The mode must be set before StartCapture reads it.
        Vidflow_SetCustomRecordFormat(0, 0, 0, 0, c.mode);
        ASSERT_EQ(Vidflow_StartCapture(0, c.type, ""), com::S_OK);
        FakeCaptureFilter& camera = *bound.back();
        // Both sides are sorted, so only the set of links is checked, not their order.
        EXPECT_EQ(sorted(connections(&camera)), sorted(c.connections));
        // PrintToString shows the messages when the list is not empty.
        EXPECT_TRUE(messages().empty()) << testing::PrintToString(messages());
        // No filter is in the graph twice.
        Strings names = filterNames(&camera);
        std::sort(names.begin(), names.end());
        // On a sorted list, adjacent_find finds any name that appears twice. Reaching end means
        // none does.
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
        ASSERT_EQ(Vidflow_StopCapture(0), com::S_OK);
        // The file exists only under the name with the type's extension added.
        EXPECT_TRUE(std::filesystem::exists(base_ + c.extension));
        TearDown();
        SetUp();
    }
}
// The same stored name is reused, so the first recording writes base.mpg and the second
// base.mpg.mpg.
TEST_F(VidflowRecipes, EachMpegRecordingAddsItsExtensionToTheStoredName) {
    connect(FakeCaptureShape{}, false);
    for (const char* expected : {".mpg", ".mpg.mpg"}) {
        ASSERT_EQ(Vidflow_StartCapture(0, 1, ""), com::S_OK);
        ASSERT_EQ(Vidflow_StopCapture(0), com::S_OK);
        EXPECT_TRUE(std::filesystem::exists(base_ + expected)) << expected;
    }
}

TEST_F(VidflowRecipes, TheFirstInstalledCandidateCompresses) {
    // A compressor under the list's first name comes before the one installed by default.
    int decoyBinds = 0;
    // Each bind of this decoy builds a fake filter with an input pin and counts the bind.
    addDevice(media::CLSID_VideoCompressorCategory, u"Microsoft MPEG-4  VKI  Codec V1",
              [&decoyBinds](const com::IID& iid, void** object) {
                  ++decoyBinds;
                  return com::makeComObject<FakeCaptureFilter>(FakeCaptureShape{.inputPin = true})
                      ->QueryInterface(iid, object);
              });
    connect(FakeCaptureShape{}, false);
    ASSERT_EQ(Vidflow_StartCapture(0, 2, ""), com::S_OK);
    // At least one bind shows that the decoy was tried.
    EXPECT_GE(decoyBinds, 1);
    const Strings links = connections(bound.front().get());
    // The pin name here differs from the compressor input in kAviTail, which tells the decoy apart
    // from the default compressor.
    EXPECT_NE(std::find(links.begin(), links.end(), "Smart Tee:Capture -> Microsoft MPEG-4 VKI V1:Video In"),
              links.end())
        << testing::PrintToString(links);
    EXPECT_TRUE(messages().empty());
    Vidflow_StopCapture(0);
}

TEST_F(VidflowRecipes, AMultiplexerThatCannotReachItsFileFailsTheBuild) {
    connect(FakeCaptureShape{}, false);
    ASSERT_EQ(Vidflow_SetStreamStatus(0, vidflow::kRun), com::S_OK);
    // Removing the file writer's class after the preview runs leaves the MPEG multiplexer with
    // nothing to connect to.
    com::unregisterClass(media::CLSID_FileWriter);
    // Only a negative status is required, not a particular code.
    EXPECT_LT(Vidflow_StartCapture(0, 1, ""), 0);
    EXPECT_EQ(messages(), (Strings{"Add InterVideo Still Capture Filter error!", "Connect 2 pins error!"}));
    int capturing = -1;
    Vidflow_IsCapturing(0, &capturing);
    EXPECT_EQ(capturing, 0);
    // The preview is back, running, and the recording's filters are gone.
    FakeCaptureFilter& camera = *bound.back();
    const Strings names = filterNames(&camera);
    EXPECT_EQ(std::count(names.begin(), names.end(), "InterVideo Multiplexer"), 0);
    EXPECT_TRUE(camera.capture().isConnected());
    int state = -1;
    Vidflow_GetStreamStatus(0, &state);
    EXPECT_EQ(state, vidflow::kRun);
    // Puts back the class this test removed, so later tests in the process can build recordings.
    media::registerMuxFilters();
}

}  // namespace
}  // namespace vxcam::test
