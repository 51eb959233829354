// Settings in the registry: the per-sensor defaults, the device and shared settings keys,
// and the mirror words between the settings record and the tuning tables.
#include "core/settings_registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/registry_keys.h"
#include "registry/system_registry.h"

namespace vxcam {
namespace {

// The tests read this per-sensor key through sensor type 2.
const std::string kMi0360Key = std::string(kDefaultSettingsKey) + "MI0360";
const char* kDeviceKey =
    "\\Registry\\MACHINE\\System\\CurrentControlSet\\Control\\Class\\{cam}\\0000\\Settings";

// Writes a complete per-sensor key whose table words are 1000 + their position, with the
// tables' mirror words set to plausible settings.
void seedSensorKey(const std::string& key, bool withOptionalOptions = false) {
    // Word values run on across blocks: ASC 0-9 are 1000-1009, Sensor 10-23 are 1010-1023, ASIC
    // starts at 1024, AE at 1067, AWB at 1098, Shell at 1124 and Scale at 1128. The later writes
    // then overwrite some of these words.
    registry::Registry& reg = registry::systemRegistry();
    uint32_t position = 0;
    auto block = [&](const char* prefix, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            char name[24];
            // Names take the form prefix plus a four-digit index, for example "AE0004".
            std::snprintf(name, sizeof name, "%s%04u", prefix, i);
            reg.write(key, name, registry::Value::dword(1000 + position++));
        }
    };
    block("ASC", 10);
    block("Sensor", 14);
    block("ASIC", 43);
    block("AE", 31);
    block("AWB", 26);
    block("Shell", 4);
    block("Scale", 1);
    for (const char* name : {"VGASubSample", "USBBandWidthAuto", "USBBandWidth",
                             "SnapShotImageSize", "ImageFormatControl", "LowLight", "Effect",
                             "APInterfaceEnable", "PowerSavingMode", "PSMode2Interval1",
                             "PSMode2Interval2"}) {
        reg.write(key, name, registry::Value::dword(7));
    }
    // These writes come after the blocks, so these words do not follow the 1000 + position
    // pattern.
    reg.write(key, "AE0000", registry::Value::dword(1));       // automatic exposure on
    reg.write(key, "AE0002", registry::Value::dword(120));     // 60 Hz
    reg.write(key, "AWB0000", registry::Value::dword(0));      // manual white balance
    reg.write(key, "ASIC0009", registry::Value::dword(40));    // brightness
    reg.write(key, "ASIC0010", registry::Value::dword(15000)); // contrast
    reg.write(key, "ASIC0011", registry::Value::dword(1900000));
    if (withOptionalOptions) {
        reg.write(key, "MotorCtrlSDAGPIO", registry::Value::dword(5));
    }
}

class SettingsRegistry : public ::testing::Test {
protected:
    // The system registry is shared by every test, so it is emptied both before and after each
    // one.
    void SetUp() override { registry::systemRegistry().clear(); }
    void TearDown() override { registry::systemRegistry().clear(); }

    // Bundles references to the four fixture members, so calls write straight into them.
    SettingsTarget target() { return SettingsTarget{settings_, tables_, defaults_, ext_}; }

    CameraSettings settings_;
    ParameterTables tables_{};
    PropertyDefaults defaults_{};
    DeviceExtension ext_{};
};

TEST_F(SettingsRegistry, SensorDefaultsFillTablesSettingsOptionsAndPropertyDefaults) {
    seedSensorKey(kMi0360Key);
    // Zoom and the frame path are set beforehand to show that reading defaults resets them.
    settings_[kZoom] = 12;
    std::strcpy(settings_.framePath, "\\DosDevices\\old.bmp");
    SettingsTarget t = target();
    ASSERT_EQ(readSensorDefaults(2, t), STATUS_SUCCESS);

    EXPECT_EQ(tables_.asc[0], 1000u);
    EXPECT_EQ(tables_.sensor[13], 1023u);
    EXPECT_EQ(tables_.scale[0], 1128u);
    EXPECT_EQ(settings_[kBrightness], 40u);                // read back from ASIC0009
    // AE0000 is 1, so the exposure setting is taken from AE0004 = 1071.
    EXPECT_EQ(settings_[kExposure], tables_.ae[4]);        // automatic exposure: AE0004
    // AWB0000 is 0, so the red gain is taken from AWB0002 = 1100.
    EXPECT_EQ(settings_[kRGain], tables_.awb[2]);          // manual white balance: AWB0002
    EXPECT_EQ(settings_[kFlicker], 1u);                    // 120 -> 60 Hz
    EXPECT_EQ(settings_[kImageFormatControl], 7u);
    EXPECT_EQ(settings_[kZoom], 0u);
    EXPECT_STREQ(settings_.framePath, "\\DosDevices\\");
    EXPECT_EQ(ext_.psMode2Interval2, 7u);
    EXPECT_EQ(ext_.motorCtrlSdaGpio, 1u);  // default when the key has none
    EXPECT_EQ(ext_.dumpEeprom, 0u);
    EXPECT_EQ(defaults_[kBrightness], 40u);
    // Contrast comes from ASIC0010 = 15000 and hue from ASIC0011 = 1900000.
    EXPECT_EQ(defaults_[kContrast], 150u);
    EXPECT_EQ(defaults_[kHue], 190u);
    EXPECT_EQ(defaults_[kRGain], tables_.awb[2] / 100);
}

// The key lacks one required value but has the optional one. The read must fail before writing
// anything: tables, settings and extension fields all keep their earlier values, including
// motorCtrlSdaGpio.
TEST_F(SettingsRegistry, MissingRequiredValueChangesNothing) {
    seedSensorKey(kMi0360Key, true);
    registry::systemRegistry().remove(kMi0360Key, "PSMode2Interval2");  // the last required
    tables_.asic[9] = 55;
    settings_[kBrightness] = 21;
    ext_.psMode2Interval1 = 300;
    ParameterTables tablesBefore = tables_;
    CameraSettings settingsBefore = settings_;
    SettingsTarget t = target();
    EXPECT_EQ(readSensorDefaults(2, t), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(std::memcmp(&tables_, &tablesBefore, sizeof tables_), 0);
    EXPECT_EQ(settings_.word, settingsBefore.word);
    EXPECT_EQ(ext_.psMode2Interval1, 300u);
    EXPECT_EQ(ext_.motorCtrlSdaGpio, 0u);
}

TEST_F(SettingsRegistry, UnknownSensorTypeIsRefused) {
    SettingsTarget t = target();
    // 11 is refused outright.
    EXPECT_EQ(readSensorDefaults(11, t), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(readSensorDefaults(0, t), STATUS_UNSUCCESSFUL);  // key not installed
}

// Saving and then loading into a fresh record brings back only the stored settings and the frame
// path, and pushes them into the tables during the load.
TEST_F(SettingsRegistry, SavedSettingsLoadBackIntoAFreshRecord) {
    seedSensorKey(kMi0360Key);
    SettingsTarget t = target();
    ASSERT_EQ(readSensorDefaults(2, t), STATUS_SUCCESS);
    std::strcpy(settings_.framePath, "\\DosDevices\\frames\\summer.bmp");
    ASSERT_EQ(saveSettings(kCurrentSettingsKey, t), STATUS_SUCCESS);

    CameraSettings loaded;
    ParameterTables tables{};
    PropertyDefaults defaults{};
    DeviceExtension ext{};
    SettingsTarget fresh{loaded, tables, defaults, ext};
    ASSERT_EQ(loadSettings(kCurrentSettingsKey, fresh), STATUS_SUCCESS);
    // The 24 stored settings come back; per-sensor words (format control, subsampling) do not
    // travel through a settings key.
    for (uint32_t id = 0; id < kSettingCount; ++id) {
        // The ids a settings key carries; every other word must come back zero in the fresh
        // record.
        bool stored = id <= kSharpness || (id >= kUsbBandwidthAuto && id <= kFlicker) ||
                      id == kBackLightComp || id == kSnapShotImageSize || id == kLowLight ||
                      id == kAuxLedMode || id == kBwMode || id == kEffect;
        EXPECT_EQ(loaded.word[id], stored ? settings_.word[id] : 0u) << "setting " << id;
    }
    EXPECT_STREQ(loaded.framePath, "\\DosDevices\\frames\\summer.bmp");
    // Brightness 40 reaches ASIC0009 and flicker reaches AE0002 = 120 during the load itself.
    EXPECT_EQ(tables.asic[9], 40u);   // applied to the tables at once
    EXPECT_EQ(tables.ae[2], 120u);
}

// A stored frame path always comes back behind the device prefix, which the frame-file
// property takes off and puts back: one stored without it is the part after the prefix.
TEST_F(SettingsRegistry, AFramePathWithoutThePrefixIsTakenAsTheFileName) {
    seedSensorKey(kMi0360Key);
    SettingsTarget t = target();
    ASSERT_EQ(readSensorDefaults(2, t), STATUS_SUCCESS);
    const struct {
        std::string stored;
        std::string loaded;
    } cases[] = {
        {"", "\\DosDevices\\"},
        {"\\Dos", "\\DosDevices\\\\Dos"},
        {"C:\\frames\\x.bmp", "\\DosDevices\\C:\\frames\\x.bmp"},
        {"\\DosDevices\\C:\\y.bmp", "\\DosDevices\\C:\\y.bmp"},
        {std::string(272, 'z'), "\\DosDevices\\" + std::string(260, 'z')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The device key is saved again before each case, so FrameFileName is the only value that
        // differs.
        ASSERT_EQ(saveSettings(kDeviceKey, t), STATUS_SUCCESS);
        registry::systemRegistry().write(kDeviceKey, "FrameFileName", registry::Value::string(c.stored));
        ASSERT_EQ(loadSettings(kDeviceKey, t), STATUS_SUCCESS);
        EXPECT_EQ(std::string(settings_.framePath), c.loaded);
    }
}

// Each kind of damage must make the load fail without changing any setting word or the frame path.
// Loading from a key that does not exist must also fail.
TEST_F(SettingsRegistry, IncompleteOrOversizedKeysLeaveTheRecordAlone) {
    seedSensorKey(kMi0360Key);
    SettingsTarget t = target();
    ASSERT_EQ(readSensorDefaults(2, t), STATUS_SUCCESS);
    ASSERT_EQ(saveSettings(kDeviceKey, t), STATUS_SUCCESS);
    CameraSettings before = settings_;

    struct Case {
        const char* what;
        void (*damage)();
    };
    for (Case c : {Case{"missing value", [] { registry::systemRegistry().remove(kDeviceKey, "Effect"); }},
                   Case{"path too long",
                        [] {
                            registry::systemRegistry().write(
                                kDeviceKey, "FrameFileName",
                                registry::Value::string("\\DosDevices\\" + std::string(300, 'x')));
                        }},
                   Case{"wrong type", [] {
                            registry::systemRegistry().write(kDeviceKey, "Mirror",
                                                             registry::Value::string("1"));
                        }}}) {
        SCOPED_TRACE(c.what);
        // Saving again restores a complete key before this case's damage is applied.
        ASSERT_EQ(saveSettings(kDeviceKey, t), STATUS_SUCCESS);
        c.damage();
        // The saved key holds the earlier Mirror value. Setting 1 here, in both the record and the
        // expected copy, exposes a load that partly applied the key.
        settings_[kMirror] = 1;
        before[kMirror] = 1;
        EXPECT_FALSE(ntSuccess(loadSettings(kDeviceKey, t)));
        EXPECT_EQ(settings_.word, before.word);
        EXPECT_STREQ(settings_.framePath, before.framePath);
        settings_[kMirror] = 0;
        before[kMirror] = 0;
    }
    EXPECT_FALSE(ntSuccess(loadSettings("\\Registry\\MACHINE\\Nowhere", t)));
}

// The injected failure hits the Brightness write, yet later values such as Effect are still
// written and the save reports failure.
TEST_F(SettingsRegistry, SaveReportsAFailedWriteButWritesTheRest) {
    seedSensorKey(kMi0360Key);
    SettingsTarget t = target();
    ASSERT_EQ(readSensorDefaults(2, t), STATUS_SUCCESS);
    registry::systemRegistry().injectWriteFailure(3);  // "Brightness"
    EXPECT_EQ(saveSettings(kCurrentSettingsKey, t), STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(registry::systemRegistry().read(kCurrentSettingsKey, "Brightness").has_value());
    EXPECT_TRUE(registry::systemRegistry().read(kCurrentSettingsKey, "Effect").has_value());
}

// When reading back: AE0002 at 100 gives flicker 0, at 120 gives 1, and any other value leaves
// flicker as it was. With automatic white balance the red gain comes from ASIC0025, otherwise from
// AWB0002. With automatic exposure it comes from AE0004; in the third case the controller value is
// used and the result is 125000.
TEST(SettingsMirror, TableWordsFollowTheSpecialCases) {
    struct Case {
        uint32_t whiteAuto, exposureAuto, ae2;
        uint32_t flickerBefore, flickerAfter;
        uint32_t expectedRGain, expectedExposure;
    };
    ParameterTables t{};
    t.asic[25] = 11000;  // automatic white balance gains
    t.awb[2] = 9000;     // manual gains
    t.ae[4] = 640000;
    const double controller = 12.5;
    for (Case c : {Case{1, 1, 100, 1, 0, 11000, 640000}, Case{0, 1, 120, 0, 1, 9000, 640000},
                   Case{0, 0, 110, 1, 1, 9000, 125000}}) {
        t.awb[0] = c.whiteAuto;
        t.ae[0] = c.exposureAuto;
        t.ae[2] = c.ae2;
        CameraSettings s;
        s[kFlicker] = c.flickerBefore;
        readBackSettings(s, t, &controller);
        EXPECT_EQ(s[kFlicker], c.flickerAfter);
        EXPECT_EQ(s[kRGain], c.expectedRGain);
        EXPECT_EQ(s[kExposure], c.expectedExposure);
    }
    // And back: flicker 0/1 become 100/120, other values leave the word; gains go to the
    // block chosen by the white-balance mode; the bandwidth lands in ASIC0000.
    CameraSettings s;
    s[kFlicker] = 2;
    s[kWhiteBalanceAuto] = 1;
    s[kRGain] = 12345;
    s[kUsbBandwidth] = 6;
    t.ae[2] = 100;
    storeSettingsInTables(s, t);
    EXPECT_EQ(t.ae[2], 100u);
    EXPECT_EQ(t.asic[25], 12345u);
    EXPECT_EQ(t.awb[2], 9000u);
    EXPECT_EQ(t.asic[0], 6u);
    s[kFlicker] = 1;
    storeSettingsInTables(s, t);
    EXPECT_EQ(t.ae[2], 120u);
}

// A new process that loads what an earlier one saved gets the same record.
// Saves `record` to the device key as a camera with it would (its tables filled from it).
NTSTATUS saveRecord(const CameraSettings& record) {
    // The tables are filled from the record first, as a running camera's would be, then the device
    // key is saved.
    ParameterTables tables{};
    storeSettingsInTables(record, tables);
    CameraSettings copy = record;
    PropertyDefaults defaults{};
    DeviceExtension ext{};
    SettingsTarget target{copy, tables, defaults, ext};
    return saveSettings(kDeviceKey, target);
}

// A forked child attaches a file-backed registry and saves a record. The parent attaches the same
// file and loads it. The result is compared with a save and load done within one process.
TEST_F(SettingsRegistry, SettingsSurviveARestart) {
    // The pid in the file name keeps concurrent runs from sharing a file.
    std::string file = (std::filesystem::temp_directory_path() /
                        ("vxcam-settings-" + std::to_string(::getpid()) + ".reg"))
                           .string();
    std::filesystem::remove(file);
    // Every stored setting away from its default: switches on, the rest distinct values.
    CameraSettings saved;
    for (uint32_t i = 0; i < kSettingCount; ++i) {
        // Distinct values 1000 + 7i. Switches and small-range settings are then overwritten with
        // values in range.
        saved.word[i] = 1000 + 7 * i;
    }
    for (SettingId on : {kMirror, kVerticalFlip, kUsbBandwidthAuto, kExposureAuto, kWhiteBalanceAuto,
                         kInOutDoor, kFlicker, kBackLightComp, kLowLight, kBwMode}) {
        saved[on] = 1;
    }
    saved[kUsbBandwidth] = 5;
    saved[kAuxLedMode] = 2;
    saved[kSnapShotImageSize] = 3;
    saved[kBrightness] = 33;
    saved[kEffect] = 254;
    std::strcpy(saved.framePath, "\\DosDevices\\me.bmp");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child exits through _exit, so gtest's and the C library's exit handlers do not run in
    // it. Exit codes: 0 saved, 1 save failed, 2 attach failed.
    if (child == 0) {
        registry::Registry& reg = registry::systemRegistry();
        std::string error;
        if (!reg.attachFile(file, &error)) {
            ::_exit(2);
        }
        ::_exit(saveRecord(saved) == STATUS_SUCCESS ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::string error;
    ASSERT_TRUE(registry::systemRegistry().attachFile(file, &error)) << error;
    SettingsTarget t = target();
    ASSERT_EQ(loadSettings(kDeviceKey, t), STATUS_SUCCESS);
    EXPECT_EQ(settings_[kBrightness], 33u);
    EXPECT_EQ(settings_[kEffect], 254u);
    EXPECT_STREQ(settings_.framePath, "\\DosDevices\\me.bmp");
    // Some words do not travel through a settings key. The restart result is therefore compared
    // with an in-process round trip rather than with saved.
    const CameraSettings afterRestart = settings_;
    registry::systemRegistry().clear();

    // The whole record comes back as a save and load within one process gives it.
    ASSERT_EQ(saveRecord(saved), STATUS_SUCCESS);
    settings_ = CameraSettings{};
    SettingsTarget reload = target();
    ASSERT_EQ(loadSettings(kDeviceKey, reload), STATUS_SUCCESS);
    EXPECT_EQ(afterRestart.word, settings_.word);
    // These switches and small settings must come back exactly as saved.
    for (SettingId id : {kMirror, kVerticalFlip, kUsbBandwidth, kExposureAuto, kWhiteBalanceAuto,
                         kBackLightComp, kLowLight, kAuxLedMode, kBwMode, kSnapShotImageSize}) {
        EXPECT_EQ(afterRestart[id], saved[id]) << "setting " << id;
    }
    registry::systemRegistry().clear();
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace vxcam
