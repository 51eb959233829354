// Property requests through the stream class: the camera's settings set, its motor, the
// standard video controls and the stream's properties, against a simulated camera.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/camera_settings.h"
#include "core/property_sets.h"
#include "core/registry_keys.h"
#include "kernel/interlocked.h"
#include "kernel/mutex.h"
#include "registry/system_registry.h"
#include "stream_session.h"
#include "usb/camera_device.h"
#include "streamclass/ks_property.h"

namespace vxcam::test {
namespace {

using sc::SRB_GET_DEVICE_PROPERTY;
using sc::SRB_GET_STREAM_PROPERTY;
using sc::SRB_SET_DEVICE_PROPERTY;

host::RigOptions ov7648() { return host::RigOptions::product(0x1B3F, 0x2D3E, 6); }

// A camera brought up and described (the class reads the property tables from the
// stream information), with helpers for value properties.
class Properties : public ::testing::Test {
protected:
    void SetUp() override {
        registry::systemRegistry().clear();
        session_ = std::make_unique<StreamSession>(options());
        ASSERT_TRUE(session_->bringUp());
        info_ = &adapter().newStreamInfo();
        ASSERT_EQ(adapter().call(*info_), STATUS_SUCCESS);
    }
    void TearDown() override {
        if (session_->stream() != nullptr) {
            session_->setState(ks::KSSTATE_STOP);
        }
        const NTSTATUS finished = session_->stream() != nullptr ? session_->finish()
                                                               : session_->rig().uninitialize();
        EXPECT_EQ(finished, STATUS_SUCCESS);
        EXPECT_TRUE(adapter().faults().empty());
        registry::systemRegistry().clear();
    }
    virtual host::RigOptions options() { return ov7648(); }

    sc::Adapter& adapter() { return session_->adapter(); }
    StreamSession& session() { return *session_; }
    const sc::HW_STREAM_HEADER& described() {
        return sc::Adapter::descriptorOf(*info_)->StreamHeader;
    }

    sc::Request& value(int32_t command, const ks::GUID& set, uint32_t id, int32_t v = 0,
                       uint32_t dataSize = kValuePropertySize) {
        const uint32_t flags =
            command == SRB_SET_DEVICE_PROPERTY ? ks::KSPROPERTY_TYPE_SET : ks::KSPROPERTY_TYPE_GET;
        sc::Request& r = adapter().newProperty(command, set, id, flags, kValuePropertySize, dataSize);
        if (dataSize >= kValuePropertySize) {
            std::memcpy(r.propertyData() + 24, &v, sizeof v);
        }
        adapter().call(r);
        return r;
    }
    NTSTATUS set(const ks::GUID& s, uint32_t id, int32_t v) {
        return value(SRB_SET_DEVICE_PROPERTY, s, id, v).status();
    }
    // The value of a get, or -1 when it failed.
    int64_t get(const ks::GUID& s, uint32_t id) {
        sc::Request& r = value(SRB_GET_DEVICE_PROPERTY, s, id);
        if (r.status() != STATUS_SUCCESS) {
            return -1;
        }
        int32_t v = 0;
        std::memcpy(&v, r.propertyData() + 24, sizeof v);
        return v;
    }
    int64_t setting(uint32_t id) { return get(PROPSETID_CAMERA_SETTINGS, id); }

    std::unique_ptr<StreamSession> session_;
    sc::Request* info_ = nullptr;
};

const ks::GUID& kProcAmp = ks::PROPSETID_VIDCAP_VIDEOPROCAMP;
const ks::GUID& kCameraControl = ks::PROPSETID_VIDCAP_CAMERACONTROL;
const ks::GUID& kVideoControl = ks::PROPSETID_VIDCAP_VIDEOCONTROL;

// Each standard control stores its value in the camera's setting with the setting's scale,
// refuses values outside its range without a change, and reads back what was set.
TEST_F(Properties, StandardControlsStoreTheirSettingInItsScale) {
    struct Case {
        const char* name;
        const ks::GUID& set;
        uint32_t id;
        uint32_t setting;
        int32_t min, max, factor;
    };
    const Case cases[] = {
        {"brightness", kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, kBrightness, 0, 63, 1},
        {"contrast", kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_CONTRAST, kContrast, 100, 200, 100},
        {"hue", kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_HUE, kHue, 0, 360, 10000},
        {"saturation", kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_SATURATION, kSaturation, 0, 299, 100},
        {"sharpness", kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_SHARPNESS, kSharpness, 0, 799, 100},
        {"gamma", kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_GAMMA, kGamma, 0, 100, 100},
        {"white balance", kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE, kRGain, 80, 120, 100},
        {"exposure", kCameraControl, ks::KSPROPERTY_CAMERACONTROL_EXPOSURE, kExposure, 0, 255,
         10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t v = c.name == std::string("contrast") ? 150 : (c.min + c.max) / 2 + 1;
        ASSERT_EQ(set(c.set, c.id, v), STATUS_SUCCESS);
        EXPECT_EQ(get(c.set, c.id), v);
        EXPECT_EQ(setting(c.setting), int64_t(v) * c.factor);

        EXPECT_EQ(set(c.set, c.id, c.min - 1), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(set(c.set, c.id, c.max + 1), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(get(c.set, c.id), v);

        sc::Request& r = value(SRB_GET_DEVICE_PROPERTY, c.set, c.id);
        uint32_t flags[2];
        std::memcpy(flags, r.propertyData() + 28, sizeof flags);
        EXPECT_EQ(flags[0], ks::KSPROPERTY_FLAGS_MANUAL);
        EXPECT_EQ(flags[1], ks::KSPROPERTY_FLAGS_MANUAL);
        EXPECT_EQ(r.bytesTransferred(), kValuePropertySize);
    }
    // Contrast 150 is kept as 15000 in the camera's own set.
    EXPECT_EQ(setting(kContrast), 15000);
}

// The class refuses, from the tables alone, what the camera does not describe: the driver
// never sees those requests.
TEST_F(Properties, TheClassChecksRequestsAgainstTheDescribedTables) {
    const ks::GUID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    struct Case {
        const char* name;
        int32_t command;
        const ks::GUID& set;
        uint32_t id;
        uint32_t dataSize;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"unknown set", SRB_GET_DEVICE_PROPERTY, unknown, 0, 40, STATUS_NOT_FOUND},
        {"undescribed id", SRB_GET_DEVICE_PROPERTY, PROPSETID_CAMERA_SETTINGS, 22, 40,
         STATUS_NOT_FOUND},
        {"command without get", SRB_GET_DEVICE_PROPERTY, PROPSETID_CAMERA_SETTINGS, 26, 40,
         STATUS_NOT_FOUND},
        {"size without set", SRB_SET_DEVICE_PROPERTY, PROPSETID_CAMERA_SETTINGS, 33, 40,
         STATUS_NOT_FOUND},
        {"motor get", SRB_GET_DEVICE_PROPERTY, PROPSETID_CAMERA_MOTOR, 0, 40, STATUS_NOT_FOUND},
        {"short data", SRB_GET_DEVICE_PROPERTY, kProcAmp, 0, 36, STATUS_BUFFER_TOO_SMALL},
        {"short file name", SRB_GET_DEVICE_PROPERTY, PROPSETID_CAMERA_SETTINGS, 32, 40,
         STATUS_BUFFER_TOO_SMALL},
        // A standard control the camera does not describe.
        {"procamp backlight", SRB_GET_DEVICE_PROPERTY, kProcAmp, 8, 40, STATUS_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(value(c.command, c.set, c.id, 0, c.dataSize).status(), c.status);
    }
    // The settings set in the order the class sees it, each item pointing at its default.
    const sc::HW_STREAM_HEADER& h = described();
    ASSERT_EQ(h.NumDevPropArrayEntries, 5u);
    const ks::KSPROPERTY_SET& settings = h.DevicePropertiesArray[0];
    EXPECT_EQ(*settings.Set, PROPSETID_CAMERA_SETTINGS);
    ASSERT_EQ(settings.PropertiesCount, 36u);
    EXPECT_EQ(settings.PropertyItem[0].PropertyId, 2u);
    EXPECT_EQ(settings.PropertyItem[35].PropertyId, 37u);
}

// Default values follow the camera's per-sensor defaults, and reloading them restores the
// settings and leaves the stream running.
TEST_F(Properties, DefaultsFollowTheSensorAndReloadRestoresThem) {
    const sc::HW_STREAM_HEADER& h = described();
    const ks::KSPROPERTY_SET& settings = h.DevicePropertiesArray[0];
    const ks::KSPROPERTY_SET& procAmp = h.DevicePropertiesArray[2];
    // What the item of `id` points at (an empty word when the set has no such item).
    static const uint32_t kNone = 0xFFFFFFFF;
    auto defaultOf = [](const ks::KSPROPERTY_SET& s, uint32_t id) -> const void* {
        for (uint32_t i = 0; i < s.PropertiesCount; ++i) {
            if (s.PropertyItem[i].PropertyId == id && s.PropertyItem[i].Values != nullptr) {
                return s.PropertyItem[i].Values;
            }
        }
        return &kNone;
    };
    const uint32_t brightness = *static_cast<const uint32_t*>(defaultOf(settings, kBrightness));
    ASSERT_NE(brightness, kNone);
    EXPECT_EQ(setting(kBrightness), brightness);  // nothing changed yet
    const auto* values = static_cast<const ks::KSPROPERTY_VALUES*>(
        defaultOf(procAmp, ks::KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS));
    ASSERT_NE(static_cast<const void*>(values), static_cast<const void*>(&kNone));
    ASSERT_EQ(values->MembersListCount, 2u);
    const auto* range =
        static_cast<const ks::KSPROPERTY_STEPPING_LONG*>(values->MembersList[0].Members);
    EXPECT_EQ(range->SignedMaximum, 63);
    EXPECT_EQ(*static_cast<const uint32_t*>(values->MembersList[1].Members), brightness);
    // The red-gain setting keeps its own default; the white-balance control's is a gain in %.
    EXPECT_EQ(*static_cast<const uint32_t*>(defaultOf(settings, kRGain)), 10000u);

    ASSERT_EQ(set(kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, int32_t(brightness + 20) % 64),
              STATUS_SUCCESS);
    EXPECT_NE(setting(kBrightness), brightness);
    ASSERT_EQ(set(PROPSETID_CAMERA_SETTINGS, setting_property::kReloadDefaults, 0), STATUS_SUCCESS);
    EXPECT_EQ(setting(kBrightness), brightness);
}

// Saved settings go to the shared "CurrentSettings" key (not the camera's own) and come back
// with a load; the load restarts capture, which then delivers. A save with a write that fails
// says so.
TEST_F(Properties, SaveAndLoadRoundTripAndCaptureRestarts) {
    ASSERT_EQ(session().open(320, 240, 12), STATUS_SUCCESS);
    ASSERT_EQ(session().setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(set(kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_SATURATION, 120), STATUS_SUCCESS);
    registry::Registry& reg = registry::systemRegistry();
    const char* ownKey = session().rig().extension().camera->identity.settingsKeyPath;
    const auto ownBefore = reg.read(ownKey, "Saturation");
    ASSERT_EQ(set(PROPSETID_CAMERA_SETTINGS, setting_property::kSaveSettings, 0), STATUS_SUCCESS);
    ASSERT_TRUE(reg.read(kCurrentSettingsKey, "Saturation").has_value());
    EXPECT_EQ(reg.read(kCurrentSettingsKey, "Saturation")->asDword(), 12000u);
    const auto ownAfter = reg.read(ownKey, "Saturation");
    EXPECT_EQ(ownAfter.has_value() ? ownAfter->asDword() : 0u,
              ownBefore.has_value() ? ownBefore->asDword() : 0u)
        << "the camera's own key is saved at close, not by the property";
    reg.injectWriteFailure(3);  // one value of the next save
    EXPECT_EQ(set(PROPSETID_CAMERA_SETTINGS, setting_property::kSaveSettings, 0),
              STATUS_UNSUCCESSFUL);
    ASSERT_EQ(set(PROPSETID_CAMERA_SETTINGS, setting_property::kSaveSettings, 0), STATUS_SUCCESS);
    ASSERT_EQ(set(kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_SATURATION, 40), STATUS_SUCCESS);
    EXPECT_EQ(setting(kSaturation), 4000);
    ASSERT_EQ(set(PROPSETID_CAMERA_SETTINGS, setting_property::kLoadSettings, 0), STATUS_SUCCESS);
    EXPECT_EQ(setting(kSaturation), 12000);
    int delivered = 0;
    for (int i = 0; i < 40 && delivered < 2; ++i) {
        sc::Request& r = session().read();
        delivered += r.status() == STATUS_SUCCESS && r.header(0)->DataUsed != 0 ? 1 : 0;
    }
    EXPECT_EQ(delivered, 2);
}

// Controls set one after another while frames flow: the frame-processing thread hands each
// change to the controller as the requests store the next, and ends with the last values.
TEST_F(Properties, ControlsSetWhileStreamingEndWithTheLastValues) {
    ASSERT_EQ(session().open(320, 240, 24), STATUS_SUCCESS);
    ASSERT_EQ(session().setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    CameraDevice& camera = *session().rig().extension().camera;
    const auto processed = [&] { return kernel::atomicLoad(&camera.framesSinceStart); };
    const auto waitForFrames = [&](int32_t n) {
        for (int i = 0; i < 2000 && processed() < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return processed() >= n;
    };
    ASSERT_TRUE(waitForFrames(4));
    // Long enough for frames to be processed while the settings change under them.
    const int32_t until = processed() + 12;
    int32_t brightness = 0;
    for (int i = 0; i < 5000 && processed() < until; ++i) {
        brightness = 10 + i % 40;
        ASSERT_EQ(set(kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, brightness), STATUS_SUCCESS);
        ASSERT_EQ(set(PROPSETID_CAMERA_SETTINGS, kContrast, 10000 + 100 * (i % 50)), STATUS_SUCCESS);
        ASSERT_EQ(set(PROPSETID_CAMERA_SETTINGS, kBwMode, i % 2), STATUS_SUCCESS);
    }
    ASSERT_EQ(set(PROPSETID_CAMERA_SETTINGS, kBwMode, 0), STATUS_SUCCESS);
    // The frame after the last change applies it.
    ASSERT_TRUE(waitForFrames(processed() + 2));
    for (int i = 0; i < 1000 && camera.settingsPending(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(camera.settingsPending());
    kernel::MutexLock lock(camera.modelLock);
    EXPECT_EQ(camera.tables.asic[9], uint32_t(brightness));
    EXPECT_EQ(camera.tables.asic[10], camera.settings[kContrast]);
    EXPECT_EQ(camera.tables.asic[33], 0u);
}

// The bandwidth settings restart capture whatever the stream state: a stopped stream runs.
TEST_F(Properties, BandwidthChangeStartsAStoppedStream) {
    ASSERT_EQ(session().open(320, 240, 12), STATUS_SUCCESS);
    ASSERT_EQ(set(PROPSETID_CAMERA_SETTINGS, kUsbBandwidth, 6), STATUS_SUCCESS);
    sc::Request& state = adapter().newRequest(sc::SRB_GET_STREAM_STATE, session().stream());
    ASSERT_EQ(adapter().call(state), STATUS_SUCCESS);
    EXPECT_EQ(state.srb.CommandData.StreamState, ks::KSSTATE_RUN);
    int delivered = 0;
    for (int i = 0; i < 40 && delivered < 1; ++i) {
        sc::Request& r = session().read();
        delivered += r.status() == STATUS_SUCCESS && r.header(0)->DataUsed != 0 ? 1 : 0;
    }
    EXPECT_EQ(delivered, 1);
}

// Sizes, the frame-file name and the settings that are only stored.
TEST_F(Properties, FormatSizesFileNameAndStoredSettings) {
    // No format negotiated yet: the built-in default.
    EXPECT_EQ(setting(setting_property::kFormatWidth), 320);
    EXPECT_EQ(setting(setting_property::kFormatHeight), 240);
    ASSERT_EQ(session().open(640, 480, 24), STATUS_SUCCESS);
    EXPECT_EQ(setting(setting_property::kFormatWidth), 640);
    EXPECT_EQ(setting(setting_property::kFormatHeight), 480);

    ASSERT_EQ(set(PROPSETID_CAMERA_SETTINGS, kSnapShotImageSize, 3), STATUS_SUCCESS);
    EXPECT_EQ(setting(kSnapShotImageSize), 3);

    // A name that fills the field is cut where the field ends.
    sc::Request& named = adapter().newProperty(
        SRB_SET_DEVICE_PROPERTY, PROPSETID_CAMERA_SETTINGS, setting_property::kFrameFileName,
        ks::KSPROPERTY_TYPE_SET, kFrameFileNamePropertySize, kFrameFileNamePropertySize);
    std::memset(named.propertyData() + 24, 'x', kFrameFileNamePropertySize - 24);
    std::memcpy(named.propertyData() + 24, "C:\\frames\\", 10);
    // The frame cannot be loaded here; the effect is chosen all the same.
    EXPECT_EQ(adapter().call(named), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(setting(kEffect), 254);
    sc::Request& read = adapter().newProperty(
        SRB_GET_DEVICE_PROPERTY, PROPSETID_CAMERA_SETTINGS, setting_property::kFrameFileName,
        ks::KSPROPERTY_TYPE_GET, kFrameFileNamePropertySize, kFrameFileNamePropertySize);
    ASSERT_EQ(adapter().call(read), STATUS_SUCCESS);
    EXPECT_EQ(read.bytesTransferred(), kFrameFileNamePropertySize);
    const std::string name(reinterpret_cast<const char*>(read.propertyData() + 24));
    EXPECT_EQ(name.size(), 259u);  // 260 bytes from offset 24 end at the forced terminator
    EXPECT_EQ(name.substr(0, 10), "C:\\frames\\");
}

// The video-control set: capabilities, mode, the frame-rate list and its size query.
TEST_F(Properties, VideoControlFrameRatesAndTrigger) {
    sc::Request& sizeOnly = adapter().newProperty(
        SRB_GET_DEVICE_PROPERTY, kVideoControl, ks::KSPROPERTY_VIDEOCONTROL_FRAME_RATES,
        ks::KSPROPERTY_TYPE_GET, sizeof(ks::KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S), 0);
    EXPECT_EQ(adapter().call(sizeOnly), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(sizeOnly.bytesTransferred(), 64u);
    sc::Request& tooSmall = adapter().newProperty(
        SRB_GET_DEVICE_PROPERTY, kVideoControl, ks::KSPROPERTY_VIDEOCONTROL_FRAME_RATES,
        ks::KSPROPERTY_TYPE_GET, sizeof(ks::KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S), 63);
    EXPECT_EQ(adapter().call(tooSmall), STATUS_UNSUCCESSFUL);

    sc::Request& rates = adapter().newProperty(
        SRB_GET_DEVICE_PROPERTY, kVideoControl, ks::KSPROPERTY_VIDEOCONTROL_FRAME_RATES,
        ks::KSPROPERTY_TYPE_GET, sizeof(ks::KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S), 64);
    reinterpret_cast<ks::KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S*>(rates.property())->DimensionsX =
        800;
    ASSERT_EQ(adapter().call(rates), STATUS_SUCCESS);
    EXPECT_EQ(rates.bytesTransferred(), 64u);
    ks::KSMULTIPLE_ITEM header;
    std::memcpy(&header, rates.propertyData(), sizeof header);
    EXPECT_EQ(header.Size, 56u);
    EXPECT_EQ(header.Count, 7u);
    int64_t intervals[7];
    std::memcpy(intervals, rates.propertyData() + 8, sizeof intervals);
    EXPECT_EQ(intervals[0], 666666);
    EXPECT_EQ(intervals[6], 2500000);

    sc::Request& caps = adapter().newProperty(SRB_GET_DEVICE_PROPERTY, kVideoControl,
                                              ks::KSPROPERTY_VIDEOCONTROL_CAPS,
                                              ks::KSPROPERTY_TYPE_GET, 32, 32);
    ASSERT_EQ(adapter().call(caps), STATUS_SUCCESS);
    EXPECT_EQ(reinterpret_cast<ks::KSPROPERTY_VIDEOCONTROL_CAPS_S*>(caps.propertyData())
                  ->VideoControlCaps,
              12u);
    sc::Request& trigger = adapter().newProperty(SRB_SET_DEVICE_PROPERTY, kVideoControl,
                                                 ks::KSPROPERTY_VIDEOCONTROL_MODE,
                                                 ks::KSPROPERTY_TYPE_SET, 32, 32);
    reinterpret_cast<ks::KSPROPERTY_VIDEOCONTROL_MODE_S*>(trigger.propertyData())->Mode =
        int32_t(ks::KS_VideoControlFlag_Trigger);
    EXPECT_EQ(adapter().call(trigger), STATUS_SUCCESS);
    EXPECT_EQ(session().rig().extension().camera->softwareTrigger, 1);
}

// Stream properties need the open stream; then framing and dropped frames describe it.
TEST_F(Properties, StreamFramingAndDroppedFrames) {
    ASSERT_EQ(session().open(320, 240, 12), STATUS_SUCCESS);
    ASSERT_EQ(session().setState(ks::KSSTATE_RUN), STATUS_SUCCESS);
    for (int i = 0; i < 3; ++i) {
        session().read();
    }
    sc::Request& framing = adapter().newProperty(
        SRB_GET_STREAM_PROPERTY, ks::KSPROPSETID_Connection,
        ks::KSPROPERTY_CONNECTION_ALLOCATORFRAMING, ks::KSPROPERTY_TYPE_GET, 24, 24,
        session().stream());
    ASSERT_EQ(adapter().call(framing), STATUS_SUCCESS);
    const auto* f = reinterpret_cast<const ks::KSALLOCATOR_FRAMING*>(framing.propertyData());
    EXPECT_EQ(f->OptionsFlags, 0x80000003u);
    EXPECT_EQ(f->Frames, 1u);
    EXPECT_EQ(f->FrameSize, session().imageSize());

    sc::Request& dropped = adapter().newProperty(
        SRB_GET_STREAM_PROPERTY, ks::PROPSETID_VIDCAP_DROPPEDFRAMES,
        ks::KSPROPERTY_DROPPEDFRAMES_CURRENT, ks::KSPROPERTY_TYPE_GET, 48, 48, session().stream());
    ASSERT_EQ(adapter().call(dropped), STATUS_SUCCESS);
    EXPECT_EQ(dropped.bytesTransferred(), 48u);
    const auto* d =
        reinterpret_cast<const ks::KSPROPERTY_DROPPEDFRAMES_CURRENT_S*>(dropped.propertyData());
    EXPECT_GT(d->PictureNumber, 0);
    EXPECT_GE(d->DropCount, 0);
    EXPECT_EQ(d->AverageFrameSize, session().imageSize());
}

// The motor command, enabled by the camera's options, clocks its bits out on register 0x02:
// {9, 8, 0, 0} is 1001 1000 0000 0000 with the clock pin alternating per bit.
TEST_F(Properties, MotorCommandClocksItsBitsOut) {
    EXPECT_EQ(set(PROPSETID_CAMERA_MOTOR, 0, 0x00000809), STATUS_UNSUCCESSFUL);  // not enabled
    session().rig().extension().motorCtrlEnable = 1;
    session().rig().extension().motorCtrlSclGpio = 0;
    session().rig().extension().motorCtrlSdaGpio = 1;
    const size_t mark = session().rig().camera().vendorLog().size();
    ASSERT_EQ(set(PROPSETID_CAMERA_MOTOR, 0, 0x00000809), STATUS_SUCCESS);
    std::vector<uint8_t> writes;
    const auto log = session().rig().camera().vendorLog();
    for (size_t i = mark; i < log.size(); ++i) {
        if (!log[i].isIn() && log[i].wValue == 0x02 && !log[i].data.empty()) {
            writes.push_back(log[i].data[0]);
        }
    }
    ASSERT_EQ(writes.size(), 18u);  // set-up, 16 bits, end
    const char* bits = "1001100000000000";
    for (int i = 0; i < 16; ++i) {
        const uint8_t w = writes[size_t(i) + 1];
        SCOPED_TRACE(i);
        EXPECT_EQ((w >> 1) & 1, bits[i] - '0');      // data level
        EXPECT_EQ(w & 1, i % 2 == 0 ? 1 : 0);        // clock level
        EXPECT_EQ(w & 0x30, 0x30);                   // both enables
    }
    EXPECT_EQ(writes.back() & 1, 0);
    // Command 9 with a step past 8, and command 16, are refused.
    EXPECT_EQ(set(PROPSETID_CAMERA_MOTOR, 0, 0x00000909), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(set(PROPSETID_CAMERA_MOTOR, 0, 0x00000010), STATUS_UNSUCCESSFUL);
}

}  // namespace
}  // namespace vxcam::test
