// The capture helper with the real driver behind it: the simulated camera listed by the
// host, connected through Vidflow, recorded to AVI with the simulated microphone and saved as
// stills; the files are read back as a player would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "capture_helper/vidflow.h"
#include "com/module_registry.h"
#include "core/registry_keys.h"
#include "ks/device_control.h"
#include "ks/ks_object.h"
#include "registry/system_registry.h"
#include "ui/dialog.h"
#include "ui/dialog_user.h"
#include "ui/property_frame.h"
#include "vxcam/camera_property_set.h"
#include "host/camera_rig.h"
#include "media/capture_graph_builder.h"
#include "media/compressor_settings.h"
#include "media/compressors.h"
#include "media/mpeg_filters.h"
#include "media/device_categories.h"
#include "media/filter_graph.h"
#include "media/mux_filters.h"
#include "media/render_filters.h"
#include "media/simulated_audio_source.h"
#include "support/avi_probe.h"
#include "ui/message_box.h"

namespace vxcam::test {
namespace {

namespace fs = std::filesystem;

class VidflowCamera : public ::testing::Test {
protected:
    void SetUp() override {
        media::registerDeviceEnumerator();
        media::registerFilterGraph();
        media::registerCaptureGraphBuilder();
        media::registerRenderFilters();
        media::registerMuxFilters();
        media::registerMpegFilters();
        compressors_ = media::registerCompressors();
        ui::clearMessageBoxes();
        // Each test's camera starts from the installation's settings, not from what another
        // test saved.
        registry::systemRegistry().clear();
        rig_ = std::make_unique<host::CameraRig>(host::RigOptions::product(0x1B3F, 0x2D3E, 6));
        ASSERT_TRUE(rig_->installed()) << rig_->installError();
        rig_->camera().pictureStream().setScene(sim::Scene::ColourBars);
        ASSERT_EQ(rig_->initialize(), STATUS_SUCCESS);
        ASSERT_EQ(rig_->initializationComplete(), STATUS_SUCCESS);
        rig_->registerVideoInput();
        microphone_ = media::registerSimulatedAudioSource(u"Simulated Microphone");
        dir_ = fs::temp_directory_path() / ("vidflow-camera-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        ASSERT_EQ(Vidflow_Initialize(), com::S_FALSE);
        ASSERT_EQ(Vidflow_ConnectDevice(0, nullptr), com::S_OK);
    }

    void TearDown() override {
        Vidflow_Uninitialize();
        media::removeDevice(microphone_);
        media::unregisterCompressors(compressors_);
        EXPECT_EQ(rig_->unregisterVideoInput(), 0u);  // no capture filter outlives the helper
        EXPECT_TRUE(rig_->adapter().pending().empty());
        EXPECT_TRUE(rig_->adapter().faults().empty());
        rig_.reset();
        std::error_code error;
        fs::remove_all(dir_, error);
    }

    std::unique_ptr<host::CameraRig> rig_;
    media::DeviceId microphone_ = 0;
    media::RegisteredCompressors compressors_;
    fs::path dir_;
};

TEST_F(VidflowCamera, RecordsUncompressedVideoWithSound) {
    vidflow::VideoInfoRecord info{};
    ASSERT_EQ(Vidflow_GetVideoInfo(0, &info, vidflow::kCapturePin), com::S_OK);
    EXPECT_EQ(info.bmiHeader.biWidth, 320);  // where the start-up pass left the pin
    Vidflow_IfCaptureAudio(0, 1);
    const std::string base = (dir_ / "clip").string();
    Vidflow_SetCaptureFile(0, base.c_str());
    ASSERT_EQ(Vidflow_StartCapture(0, 0, "Microphone"), com::S_OK);
    int capturing = 0;
    Vidflow_IsCapturing(0, &capturing);
    EXPECT_EQ(capturing, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(Vidflow_StopCapture(0), com::S_OK);
    EXPECT_TRUE(ui::shownMessageBoxes().empty());

    std::optional<media::test::FileProbe> probe = media::test::probeFile(base + ".avi");
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->format, "avi");
    ASSERT_EQ(probe->streams.size(), 2u);
    const media::test::StreamProbe& video = probe->streams[0];
    const media::test::StreamProbe& audio = probe->streams[1];
    EXPECT_EQ(video.kind, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(video.codec, AV_CODEC_ID_RAWVIDEO);
    EXPECT_EQ(video.tag, MKTAG('I', '4', '2', '0'));
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    EXPECT_EQ(audio.kind, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(audio.codec, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(audio.sampleRate, 44100);
    // The sound is paced by the clock, and the video's frames are placed by their time stamps
    // (the time before the first picture held over): the video fills the sound's time. It
    // can end a little early: the pictures still on their way through the driver when the
    // capture stops are not recorded, more of them on a busy machine. It can never run ahead.
    const double rate = 1e7 / static_cast<double>(info.avgTimePerFrame);
    const double clockFrames = audio.duration * rate;
    EXPECT_GT(audio.duration, 1.0);
    EXPECT_LE(static_cast<double>(video.frames), clockFrames + 1.5);
    EXPECT_GE(static_cast<double>(video.frames), clockFrames - 0.4 * rate);
    EXPECT_GT(video.packets, 0);

    // Capture file names grow by one extension per start.
    ASSERT_EQ(Vidflow_StartCapture(0, 0, ""), com::S_OK);
    ASSERT_EQ(Vidflow_StopCapture(0), com::S_OK);
    EXPECT_TRUE(fs::exists(base + ".avi.avi"));
    // After a capture the preview runs again.
    int state = -1;
    Vidflow_GetStreamStatus(0, &state);
    EXPECT_EQ(state, vidflow::kRun);
}

// Positions of the video's key frames in a file, in packet order.
std::vector<int> keyFrames(const std::string& path) {
    std::vector<int> positions;
    media::test::InputPtr input = media::test::openInput(path);
    if (!input) {
        return positions;
    }
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    std::unique_ptr<AVPacket, media::test::PacketFreer> packet(av_packet_alloc());
    int index = 0;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == video) {
            if ((packet->flags & AV_PKT_FLAG_KEY) != 0) {
                positions.push_back(index);
            }
            ++index;
        }
        av_packet_unref(packet.get());
    }
    return positions;
}

// The compressed recordings: MPEG (video and sound in a program stream, at 352 x 288, or at
// the current size for the custom MPEG type) and AVI with the MPEG-4 compressor and ADPCM
// sound, with the compressor's own settings or a stored state.
TEST_F(VidflowCamera, RecordsMpegAndMpeg4WithSound) {
    // Stored compressor states with a key frame every 10 pictures, at a generous and at the
    // lowest bit rate.
    auto stateOf = [](int32_t bitRate) {
        media::CompressorSettings stored;
        stored.bitRate = bitRate;
        stored.keyFrameInterval = 10;
        const media::CompressorState record = media::CompressorState::of(stored);
        std::vector<uint8_t> state(256, 0);
        std::memcpy(state.data(), &record, sizeof record);
        return state;
    };
    const std::vector<uint8_t> generous = stateOf(2'000'000);
    const std::vector<uint8_t> lowest = stateOf(8'000);
    // A picture that changes, so that the rate is the compressor's choice.
    rig_->camera().pictureStream().setScene(sim::Scene::Moving);
    struct Case {
        int type;
        int mode;  // of the custom type
        const char* extension;
        const char* format;
        AVCodecID video;
        int width;
        AVCodecID audio;
        int keySpacing;
        // Long enough for three key frames at 6 pictures a second: the sensor's 11 to 15, less
        // what a slow build (sanitizers) leaves of them.
        int milliseconds;
        const std::vector<uint8_t>* state;  // of the custom MPEG-4 type
    };
    const Case cases[] = {
        // At the size the start-up pass left.
        {9, 1, ".mpg", "mpeg", AV_CODEC_ID_MPEG1VIDEO, 320, AV_CODEC_ID_MP2, 12, 4200, nullptr},
        {1, 0, ".mpg", "mpeg", AV_CODEC_ID_MPEG1VIDEO, 352, AV_CODEC_ID_MP2, 12, 4200, nullptr},
        // The MPEG recording left the pin at its size: the next recordings keep it.
        {2, 0, ".avi", "avi", AV_CODEC_ID_MSMPEG4V2, 352, AV_CODEC_ID_ADPCM_MS, 15, 5200, nullptr},
        {9, 4, ".avi", "avi", AV_CODEC_ID_MSMPEG4V2, 352, AV_CODEC_ID_ADPCM_MS, 10, 3500, &generous},
        {9, 4, ".avi", "avi", AV_CODEC_ID_MSMPEG4V2, 352, AV_CODEC_ID_ADPCM_MS, 10, 3500, &lowest},
    };
    double generousRate = 0;  // kbit/s with the generous state
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " mode " + std::to_string(c.mode));
        Vidflow_IfCaptureAudio(0, 1);
        const std::string base =
            (dir_ / ("clip" + std::to_string(c.type) + "-" + std::to_string(c.mode) + (c.state == &lowest ? "-low" : "")))
                .string();
        Vidflow_SetCaptureFile(0, base.c_str());
        Vidflow_SetCustomRecordFormat(0, 0, 0, 0, c.mode);
        if (c.state != nullptr) {
            Vidflow_SetCustomRecordFormat4(c.state->data());
        }
        ASSERT_EQ(Vidflow_StartCapture(0, c.type, "Microphone"), com::S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.milliseconds));
        ASSERT_EQ(Vidflow_StopCapture(0), com::S_OK);
        EXPECT_TRUE(ui::shownMessageBoxes().empty());
        std::optional<media::test::FileProbe> probe = media::test::probeFile(base + c.extension);
        ASSERT_TRUE(probe.has_value());
        EXPECT_EQ(probe->format, c.format);
        bool video = false;
        bool audio = false;
        for (const media::test::StreamProbe& stream : probe->streams) {
            if (stream.kind == AVMEDIA_TYPE_VIDEO) {
                video = true;
                EXPECT_EQ(stream.codec, c.video);
                EXPECT_EQ(stream.width, c.width);
                EXPECT_GT(stream.packets, 5);
                const double kbits = static_cast<double>(stream.bytes) * 8 / 1000 / stream.duration;
                if (c.video == AV_CODEC_ID_MPEG1VIDEO) {
                    // The encoder's parameters as the recipe sends them: 1120 kbit/s.
                    EXPECT_NEAR(kbits, 1120, 1120 * 0.2);
                } else if (c.state == &generous) {
                    generousRate = kbits;
                } else if (c.state == &lowest) {
                    // The stored state's rate reaches the compressor that records.
                    EXPECT_LT(kbits, 0.5 * generousRate);
                }
                // A key frame every so many pictures: the encoder's GOP, the compressor's
                // own interval or the stored state's.
                const std::vector<int> keys = keyFrames(base + c.extension);
                ASSERT_GE(keys.size(), 3u);
                for (size_t k = 2; k < keys.size(); ++k) {
                    EXPECT_EQ(keys[k] - keys[k - 1], c.keySpacing) << k;
                }
            } else if (stream.kind == AVMEDIA_TYPE_AUDIO) {
                audio = true;
                EXPECT_EQ(stream.codec, c.audio);
                EXPECT_EQ(stream.sampleRate, 44100);
                // The sound's format is set after its encoder is connected: the encoder's
                // output follows it, and the sound reaches the file.
                EXPECT_GT(stream.packets, 10);
            }
        }
        EXPECT_TRUE(video);
        EXPECT_TRUE(audio);
    }
}

// One camera setting read straight from the device behind `filter`, as a client of the
// proxy does; nullopt when the request fails.
std::optional<int32_t> deviceSetting(com::IUnknown* filter, uint32_t id) {
    com::ComPtr<ks::IKsObject> object;
    filter->QueryInterface(ks::IKsObject::kIid, object.putVoid());
    auto control = reinterpret_cast<ks::KsSynchronousDeviceControlFunction>(
        com::moduleSymbol(com::loadModule(ks::kKsProxyModule), ks::kKsSynchronousDeviceControl));
    if (!object || control == nullptr) {
        return std::nullopt;
    }
    vxcam::camera_set::Request request{};
    request.set = vxcam::camera_set::kCameraSettings;
    request.id = id;
    request.flags = vxcam::camera_set::kTypeGet;
    uint32_t bytes = 0;
    if (control(object->KsGetObjectHandle(), ks::IOCTL_KS_PROPERTY, &request, sizeof request, &request,
                sizeof request, &bytes) != com::S_OK) {
        return std::nullopt;
    }
    return request.value;
}

// The camera's own page, opened as a capture application opens it: a drag of the Brightness
// thumb reaches the driver; Save keeps it in the registry, Reset brings back the defaults and
// Restore what was saved, and the page shows each.
TEST_F(VidflowCamera, TheSettingsPageWorksTheDriversSettings) {
    int exists = 0;
    ASSERT_EQ(Vidflow_IsPropertyExist(0, 0, &exists), com::S_OK);
    ASSERT_EQ(exists, 1);
    constexpr int32_t kBrightnessTrackbar = 3041;
    constexpr int32_t kBrightnessText = 3044;
    constexpr int32_t kReset = 3063;
    constexpr int32_t kSave = 2;
    constexpr int32_t kRestore = 3;
    std::vector<std::string> steps;
    ui::setPropertyFrameScript([&](ui::PropertyFrame& frame) {
        EXPECT_EQ(frame.pages().at(0).title, u"Settings");
        ui::HWND page = ui::GetWindow(frame.window(), ui::GW_CHILD);
        com::IUnknown* filter = frame.objects().at(0);
        auto text = [&] {
            char buffer[32] = {};
            ui::GetDlgItemTextA(page, kBrightnessText, buffer, sizeof buffer);
            return std::string(buffer);
        };
        const std::optional<int32_t> before = deviceSetting(filter, vxcam::camera_set::kBrightness);
        EXPECT_EQ(text(), std::to_string(before.value_or(-1)));
        ui::user::drag(page, kBrightnessTrackbar, 40);
        EXPECT_EQ(deviceSetting(filter, vxcam::camera_set::kBrightness), 40);  // while dragged
        ui::user::release(page, kBrightnessTrackbar);
        EXPECT_EQ(text(), "40");
        ui::user::click(page, kSave);
        const auto saved = registry::systemRegistry().read(kCurrentSettingsKey, "Brightness");
        EXPECT_TRUE(saved.has_value() && saved->asDword() == 40u);
        ui::user::click(page, kReset);
        EXPECT_EQ(deviceSetting(filter, vxcam::camera_set::kBrightness), before);
        EXPECT_EQ(text(), std::to_string(before.value_or(-1)));
        ui::user::click(page, kRestore);
        EXPECT_EQ(deviceSetting(filter, vxcam::camera_set::kBrightness), 40);
        EXPECT_EQ(text(), "40");
        steps.push_back("done");
        return ui::FrameButton::Ok;
    });
    EXPECT_EQ(Vidflow_DisplayPropertyDialogs(0, 0, nullptr, "Camera"), com::S_OK);
    ui::setPropertyFrameScript({});
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_TRUE(ui::shownMessageBoxes().empty());
}

// Every control of the page, worked as a user would, through the real driver: what the driver's
// settings hold afterwards and, once Save is pressed, what the registry keeps.
TEST_F(VidflowCamera, EveryControlOfTheSettingsPageReachesTheDriverAndTheRegistry) {
    enum class Act { Click, Drag };
    struct Case {
        const char* what;
        Act act;
        int32_t control;
        int32_t position;  // for a drag
        uint32_t property;
        int32_t value;         // what the driver holds
        const char* stored;    // the registry value Save writes, or null
    };
    namespace p = vxcam::camera_set;
    const Case cases[] = {
        {"Image Mirror", Act::Click, 3055, 0, p::kMirror, 1, "Mirror"},
        {"Image Flip", Act::Click, 3056, 0, p::kFlip, 1, "VerticalFlip"},
        {"B/W Mode", Act::Click, 3102, 0, p::kMonochrome, 1, "BWMode"},
        {"Brightness", Act::Drag, 3041, 40, p::kBrightness, 40, "Brightness"},
        {"Contrast", Act::Drag, 3042, 150, p::kContrast, 15000, "Contrast"},
        {"Gamma", Act::Drag, 3047, 70, p::kGamma, 7000, "Gamma"},
        {"Hue", Act::Drag, 3057, 200, p::kHue, 2000000, "Hue"},
        {"Saturation", Act::Drag, 3060, 100, p::kSaturation, 10000, "Saturation"},
        {"Sharpness", Act::Drag, 3069, 200, p::kSharpness, 20000, "Sharpness"},
        {"VGA SnapSize", Act::Drag, 3090, 2, p::kSnapshotSize, 2, "SnapShotImageSize"},
        {"Digital Zoom", Act::Drag, 3104, 10, p::kDigitalZoom, 10, nullptr},
        {"USB Bandwidth AUTO off", Act::Click, 3053, 0, p::kBandwidthAuto, 0, "USBBandWidthAuto"},
        {"USB Bandwidth", Act::Drag, 3051, 5, p::kBandwidth, 5, "USBBandWidth"},
        {"Exposure", Act::Drag, 3072, 50, p::kExposure, 500000, "Exposure"},
        {"White balance AUTO off", Act::Click, 3078, 0, p::kWhiteBalanceAuto, 0, "WhiteBalanceAuto"},
        {"Red", Act::Drag, 3075, 150, p::kRedGain, 15000, "RGain"},
        {"Green", Act::Drag, 3076, 60, p::kGreenGain, 6000, "GGain"},
        {"Blue", Act::Drag, 3077, 180, p::kBlueGain, 18000, "BGain"},
        {"50 Hz", Act::Click, 3084, 0, p::kFlickerFrequency, 0, "Flicker"},
        {"Outdoor", Act::Click, 3091, 0, p::kIndoor, 0, "InOutDoor"},
        {"Backlight Comp.", Act::Click, 3101, 0, p::kBacklight, 1, "BackLightComp"},
        {"Low Light", Act::Click, 3066, 0, p::kLowLight, 1, "LowLight"},
    };
    ui::setPropertyFrameScript([&](ui::PropertyFrame& frame) -> ui::FrameButton {
        ui::HWND page = ui::GetWindow(frame.window(), ui::GW_CHILD);
        com::IUnknown* filter = frame.objects().at(0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            if (c.act == Act::Click) {
                EXPECT_TRUE(ui::user::click(page, c.control));
            } else {
                EXPECT_TRUE(ui::user::drag(page, c.control, c.position));
                EXPECT_TRUE(ui::user::release(page, c.control));
            }
            EXPECT_EQ(deviceSetting(filter, c.property), c.value);
        }
        EXPECT_TRUE(ui::user::click(page, 2));  // Save
        registry::Registry& reg = registry::systemRegistry();
        for (const Case& c : cases) {
            if (c.stored != nullptr) {
                const auto saved = reg.read(kCurrentSettingsKey, c.stored);
                EXPECT_TRUE(saved.has_value() && saved->asDword() == static_cast<uint32_t>(c.value)) << c.stored;
            }
        }
        return ui::FrameButton::Ok;
    });
    EXPECT_EQ(Vidflow_DisplayPropertyDialogs(0, 0, nullptr, nullptr), com::S_OK);
    ui::setPropertyFrameScript({});
    EXPECT_TRUE(ui::shownMessageBoxes().empty());
}

// The bitmap Vidflow writes: a file header whose size and offset describe it, and the
// camera's colour bars (light grey, yellow, cyan, green, magenta, red, blue, black).
TEST_F(VidflowCamera, StillIsABitmapOfTheScene) {
    Vidflow_IfCaptureAudio(0, 0);
    const std::string base = (dir_ / "for-still").string();
    Vidflow_SetCaptureFile(0, base.c_str());
    ASSERT_EQ(Vidflow_StartCapture(0, 0, ""), com::S_OK);
    const std::string still = (dir_ / "still.bmp").string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(still) && std::chrono::steady_clock::now() < deadline) {
        ASSERT_GE(Vidflow_CaptureStillToFile(0, still.c_str()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(Vidflow_StopCapture(0), com::S_OK);
    std::ifstream in(still, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    ASSERT_EQ(bytes.size(), 3u * kWidth * kHeight + 54);
    const auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(u32(2), bytes.size());
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(static_cast<int32_t>(u32(18)), kWidth);
    EXPECT_EQ(static_cast<int32_t>(u32(22)), kHeight);  // bottom-up

    // Rows are bottom-up BGR; the middle row's bar centres.
    const struct {
        bool r, g, b;
    } kBars[8] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    const size_t row = 54 + static_cast<size_t>(kHeight / 2) * kWidth * 3;
    for (int bar = 0; bar < 8; ++bar) {
        const size_t at = row + static_cast<size_t>((bar * kWidth / 8 + kWidth / 16) * 3);
        const int b = bytes[at];
        const int g = bytes[at + 1];
        const int r = bytes[at + 2];
        EXPECT_EQ(r > 98, kBars[bar].r) << "bar " << bar << " rgb " << r << "," << g << "," << b;
        EXPECT_EQ(g > 98, kBars[bar].g) << "bar " << bar << " rgb " << r << "," << g << "," << b;
        EXPECT_EQ(b > 98, kBars[bar].b) << "bar " << bar << " rgb " << r << "," << g << "," << b;
    }
}

}  // namespace
}  // namespace vxcam::test
