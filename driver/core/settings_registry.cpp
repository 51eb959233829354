/*
 * Moves camera settings between registry keys, the CameraSettings words and their mirror words in
 * ParameterTables. readBackSettings and storeSettingsInTables map each setting to a fixed table
 * word. loadSettings reads the stored settings and frame path from a key and then pushes them into
 * the tables. saveSettings reads them back from the tables and writes them out. readSensorDefaults
 * builds one large query over every tuning table plus the driver options. Reads go into local
 * copies, and these reach the target only after the query has succeeded.
 */
#include "core/settings_registry.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "core/registry_keys.h"
#include "registry/system_registry.h"

namespace vxcam {
namespace {

using registry::QUERY_REQUIRED;
using registry::QueryEntry;
using registry::REG_DWORD;
using registry::REG_SZ;

// The settings stored in every settings key, in the order they are read and written.
struct NamedSetting {
    const char* name;
    SettingId id;
};
// The order fixes both the entry index in loadSettings and the write order in saveSettings;
// FrameFileName always follows these.
constexpr NamedSetting kStoredSettings[] = {
    {"Mirror", kMirror},
    {"VerticalFlip", kVerticalFlip},
    {"Brightness", kBrightness},
    {"Contrast", kContrast},
    {"Gamma", kGamma},
    {"Hue", kHue},
    {"Saturation", kSaturation},
    {"Sharpness", kSharpness},
    {"SnapShotImageSize", kSnapShotImageSize},
    {"USBBandWidthAuto", kUsbBandwidthAuto},
    {"USBBandWidth", kUsbBandwidth},
    {"ExposureAuto", kExposureAuto},
    {"Exposure", kExposure},
    {"WhiteBalanceAuto", kWhiteBalanceAuto},
    {"RGain", kRGain},
    {"GGain", kGGain},
    {"BGain", kBGain},
    {"InOutDoor", kInOutDoor},
    {"Flicker", kFlicker},
    {"BackLightComp", kBackLightComp},
    {"LowLight", kLowLight},
    {"AuxLEDMode", kAuxLedMode},
    {"BWMode", kBwMode},
    {"Effect", kEffect},
};
constexpr uint32_t kStoredSettingCount = sizeof kStoredSettings / sizeof kStoredSettings[0];
// loadSettings sizes its entry array from this count, plus one slot for the frame path.
static_assert(kStoredSettingCount == 24);

// User-visible defaults kept in the per-sensor key.
constexpr NamedSetting kSensorKeySettings[] = {
    {"VGASubSample", kVgaSubSample},
    {"USBBandWidthAuto", kUsbBandwidthAuto},
    {"USBBandWidth", kUsbBandwidth},
    {"SnapShotImageSize", kSnapShotImageSize},
    {"ImageFormatControl", kImageFormatControl},
    {"LowLight", kLowLight},
    {"Effect", kEffect},
};

constexpr uint32_t kFlicker50Hz = 100;
constexpr uint32_t kFlicker60Hz = 120;
// Sum of the table blocks added in readSensorDefaults (10+14+43+31+26+4+1 = 129), plus 7
// sensor-key settings, 4 required options and 4 optional options, giving 144 entries, one per used
// slot.
constexpr uint32_t kSensorKeyEntries = 10 + 14 + 43 + 31 + 26 + 4 + 1 + 7 + 4 + 4;
// Room for a generated name such as "Sensor0013" with its terminator; snprintf truncates anything
// longer.
constexpr uint32_t kNameLength = 24;

// Adds entries named "<prefix>%04u" for `count` words at `words`.
void addBlock(QueryEntry* entries, char (*names)[kNameLength], uint32_t* used, const char* prefix,
              uint32_t* words, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // used is shared across calls, so names and entries stay paired by index: after the 10 ASC
        // words, the first Sensor entry lands at index 10 as "Sensor0000".
        uint32_t n = (*used)++;
        std::snprintf(names[n], kNameLength, "%s%04u", prefix, static_cast<unsigned>(i));
        entries[n] = QueryEntry{names[n], QUERY_REQUIRED, REG_DWORD, &words[i]};
    }
}

// Maps the AE table word to the Flicker setting: 100 gives 0, 120 gives 1, and any other value
// keeps the current setting.
uint32_t flickerFromTable(uint32_t ae2, uint32_t current) {
    if (ae2 == kFlicker50Hz) {
        return 0;
    }
    if (ae2 == kFlicker60Hz) {
        return 1;
    }
    return current;
}

}  // namespace

void readBackSettings(CameraSettings& s, const ParameterTables& t, const double* controllerExposure) {
    s[kMirror] = t.shell[1];
    s[kVerticalFlip] = t.shell[2];
    s[kBrightness] = t.asic[9];
    s[kContrast] = t.asic[10];
    s[kGamma] = t.asic[8];
    s[kHue] = t.asic[11];
    s[kSaturation] = t.asic[12];
    s[kSharpness] = t.asic[31];
    s[kExposureAuto] = t.ae[0];
    // With automatic exposure on, the AE table holds the exposure. With it off, the controller
    // value is scaled, so 0.0125 becomes 125. With no controller value, the old setting stays.
    if (s[kExposureAuto] != 0) {
        s[kExposure] = t.ae[4];
    } else if (controllerExposure != nullptr) {
        s[kExposure] = static_cast<uint32_t>(*controllerExposure * 10000.0);
    }
    s[kWhiteBalanceAuto] = t.awb[0];
    const bool autoWhite = s[kWhiteBalanceAuto] != 0;
    // Automatic white balance keeps its gains in asic words 25 to 27, manual in awb words 2 to 4;
    // storeSettingsInTables makes the same choice.
    s[kRGain] = autoWhite ? t.asic[25] : t.awb[2];
    s[kGGain] = autoWhite ? t.asic[26] : t.awb[3];
    s[kBGain] = autoWhite ? t.asic[27] : t.awb[4];
    s[kInOutDoor] = t.ae[1];
    s[kFlicker] = flickerFromTable(t.ae[2], s[kFlicker]);
    s[kBackLightComp] = t.ae[25];
    s[kLowLight] = t.ae[13];
    s[kAuxLedMode] = t.asc[3];
    s[kBwMode] = t.asic[33];
}

void storeSettingsInTables(const CameraSettings& s, ParameterTables& t) {
    t.shell[1] = s[kMirror];
    t.shell[2] = s[kVerticalFlip];
    t.asic[9] = s[kBrightness];
    t.asic[10] = s[kContrast];
    t.asic[8] = s[kGamma];
    t.asic[11] = s[kHue];
    t.asic[12] = s[kSaturation];
    t.asic[31] = s[kSharpness];
    // Written to asic[0] here, but readBackSettings does not read it back, so the setting word
    // stays its source.
    t.asic[0] = s[kUsbBandwidth];
    t.ae[0] = s[kExposureAuto];
    t.ae[4] = s[kExposure];
    t.awb[0] = s[kWhiteBalanceAuto];
    uint32_t* gains = s[kWhiteBalanceAuto] != 0 ? &t.asic[25] : &t.awb[2];
    gains[0] = s[kRGain];
    gains[1] = s[kGGain];
    gains[2] = s[kBGain];
    t.ae[1] = s[kInOutDoor];
    // Only 0 and 1 have table values; any other Flicker setting leaves ae[2] as it was, matching
    // flickerFromTable.
    if (s[kFlicker] == 0 || s[kFlicker] == 1) {
        t.ae[2] = s[kFlicker] == 0 ? kFlicker50Hz : kFlicker60Hz;
    }
    t.ae[25] = s[kBackLightComp];
    t.ae[13] = s[kLowLight];
    t.asc[3] = s[kAuxLedMode];
    t.asic[33] = s[kBwMode];
}

NTSTATUS readSensorDefaults(uint32_t sensorType, SettingsTarget& target) {
    // Also bounds the index into kSensorNames.
    if (sensorType >= kSensorTypeCount) {
        return STATUS_UNSUCCESSFUL;
    }
    char key[kRegistryPathMax];
    std::snprintf(key, sizeof key, "%s%s", kDefaultSettingsKey, kSensorNames[sensorType]);

    // Everything is read into copies and taken over only when the whole query succeeded.
    ParameterTables tables = target.tables;
    CameraSettings settings = target.settings;
    DeviceExtension& ext = target.ext;
    // The options are copied so the extension changes only once the whole query has succeeded.
    uint32_t options[8] = {ext.apInterfaceEnable, ext.powerSavingMode,  ext.psMode2Interval1,
                           ext.psMode2Interval2,  ext.dumpEeprom,       ext.motorCtrlEnable,
                           ext.motorCtrlSclGpio,  ext.motorCtrlSdaGpio};

    QueryEntry entries[kSensorKeyEntries];
    char names[kSensorKeyEntries][kNameLength];
    uint32_t used = 0;
    addBlock(entries, names, &used, "ASC", tables.asc, 10);
    addBlock(entries, names, &used, "Sensor", tables.sensor, 14);
    addBlock(entries, names, &used, "ASIC", tables.asic, 43);
    addBlock(entries, names, &used, "AE", tables.ae, 31);
    addBlock(entries, names, &used, "AWB", tables.awb, 26);
    addBlock(entries, names, &used, "Shell", tables.shell, 4);
    addBlock(entries, names, &used, "Scale", tables.scale, 1);
    // These seven land directly in the settings copy by id; VGASubSample and ImageFormatControl
    // are read here but are not in kStoredSettings.
    for (const NamedSetting& s : kSensorKeySettings) {
        entries[used++] = QueryEntry{s.name, QUERY_REQUIRED, REG_DWORD, &settings.word[s.id]};
    }
    static const char* const kRequiredOptions[] = {"APInterfaceEnable", "PowerSavingMode",
                                                   "PSMode2Interval1", "PSMode2Interval2"};
    for (uint32_t i = 0; i < 4; ++i) {
        entries[used++] = QueryEntry{kRequiredOptions[i], QUERY_REQUIRED, REG_DWORD, &options[i]};
    }
    static const char* const kOptionalOptions[] = {"DumpEEPROM", "MotorCtrlEnable",
                                                   "MotorCtrlSCLGPIO", "MotorCtrlSDAGPIO"};
    static const uint32_t kOptionalDefaults[] = {0, 0, 0, 1};
    // Entries without QUERY_REQUIRED carry a 4-byte REG_DWORD default, so an absent value yields
    // 0, 0, 0, 1 in turn instead of failing the query.
    for (uint32_t i = 0; i < 4; ++i) {
        entries[used++] = QueryEntry{kOptionalOptions[i], 0, REG_DWORD, &options[4 + i],
                                     REG_DWORD, &kOptionalDefaults[i], 4};
    }
    NTSTATUS status = registry::queryRegistryValues(key, entries, used);
    if (!ntSuccess(status)) {
        return STATUS_UNSUCCESSFUL;
    }

    target.tables = tables;
    // Settings mirrored in the tables are refreshed from the freshly read tables. Zoom and the
    // frame path are then reset because this query does not read them.
    readBackSettings(settings, tables, nullptr);
    settings[kZoom] = 0;
    settings.resetFramePath();
    target.settings = settings;
    ext.apInterfaceEnable = options[0];
    ext.powerSavingMode = options[1];
    ext.psMode2Interval1 = options[2];
    ext.psMode2Interval2 = options[3];
    ext.dumpEeprom = options[4];
    ext.motorCtrlEnable = options[5];
    ext.motorCtrlSclGpio = options[6];
    ext.motorCtrlSdaGpio = options[7];

    PropertyDefaults& d = target.defaults;
    d[kBrightness] = settings[kBrightness];
    // Property defaults use coarser units, all by integer division: a contrast word of 5000 gives
    // 50, a hue word of 30000 gives 3, and an exposure word of 125 gives 0.
    d[kContrast] = settings[kContrast] / 100;
    d[kHue] = settings[kHue] / 10000;
    d[kSaturation] = settings[kSaturation] / 100;
    d[kSharpness] = settings[kSharpness] / 100;
    d[kGamma] = settings[kGamma] / 100;
    d[kRGain] = settings[kRGain] / 100;  // the white-balance property
    d[kExposure] = settings[kExposure] / 10000;
    // These defaults keep the same units as their settings.
    for (SettingId id : {kUsbBandwidthAuto, kUsbBandwidth, kReserved19, kBackLightComp,
                         kSnapShotImageSize, kAuxLedMode, kBwMode, kEffect}) {
        d[id] = settings[id];
    }
    d[kZoom] = 0;
    return STATUS_SUCCESS;
}

NTSTATUS loadSettings(const char* key, SettingsTarget& target) {
    CameraSettings settings = target.settings;
    // One slot per stored setting, with FrameFileName in the last slot.
    QueryEntry entries[kStoredSettingCount + 1];
    for (uint32_t i = 0; i < kStoredSettingCount; ++i) {
        entries[i] = QueryEntry{kStoredSettings[i].name, QUERY_REQUIRED, REG_DWORD,
                                &settings.word[kStoredSettings[i].id]};
    }
    char path[kFramePathMax + 1];
    // The query fills path and sets frame.Length. Below, the copy goes by Length and writes its
    // own terminator rather than relying on one in path.
    registry::CountedString frame{0, uint16_t(kFramePathMax), path};
    entries[kStoredSettingCount] = QueryEntry{"FrameFileName", QUERY_REQUIRED, REG_SZ, &frame};
    NTSTATUS status = registry::queryRegistryValues(key, entries, kStoredSettingCount + 1);
    if (!ntSuccess(status)) {
        return status;
    }
    // The path always begins with the device prefix, which the frame-file property shows
    // and changes only after: a stored name without it (an empty one, or one edited by hand)
    // is taken as the part after the prefix, cut to the path's room.
    constexpr size_t kPrefix = sizeof kDosDevicesPrefix - 1;
    const size_t length = frame.Length;
    if (length >= kPrefix && std::memcmp(path, kDosDevicesPrefix, kPrefix) == 0) {
        std::memcpy(settings.framePath, path, length);
        settings.framePath[length] = '\0';
    } else {
        // An empty stored name has length 0, so kept is 0 and framePath becomes the prefix alone.
        // A longer name is cut so that prefix plus name fits in kFramePathMax.
        const size_t kept = std::min<size_t>(length, kFramePathMax - kPrefix);
        std::memcpy(settings.framePath, kDosDevicesPrefix, kPrefix);
        std::memcpy(settings.framePath + kPrefix, path, kept);
        settings.framePath[kPrefix + kept] = '\0';
    }
    target.settings = settings;
    // Applied from target.settings only after the whole copy has replaced it, so the tables never
    // mix old and new values.
    storeSettingsInTables(target.settings, target.tables);
    return STATUS_SUCCESS;
}

NTSTATUS saveSettings(const char* key, SettingsTarget& target, const double* controllerExposure,
                      bool settingsPending) {
    // Pending settings are newer than the tables, so reading back would overwrite them with older
    // values.
    if (!settingsPending) {
        readBackSettings(target.settings, target.tables, controllerExposure);
    }
    bool allWritten = true;
    for (const NamedSetting& s : kStoredSettings) {
        uint32_t value = target.settings[s.id];
        // &= keeps the loop going after a failure, so every value is still attempted.
        allWritten &= ntSuccess(registry::writeRegistryValue(key, s.name, REG_DWORD, &value, 4));
    }
    const char* path = target.settings.framePath;
    // The written length comes from strlen and so excludes the terminator.
    allWritten &= ntSuccess(registry::writeRegistryValue(key, "FrameFileName", REG_SZ, path,
                                                         uint32_t(std::strlen(path))));
    return allWritten ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

}  // namespace vxcam
