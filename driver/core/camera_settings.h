#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace vxcam {

// The user's image settings: 38 words indexed by the custom camera-settings property id.
enum SettingId : uint32_t {
    kMirror = 0,
    kVerticalFlip = 1,
    kBrightness = 2,
    kContrast = 3,
    kGamma = 4,
    kHue = 5,
    kSaturation = 6,
    kSharpness = 7,
    kUsbBandwidthAuto = 9,
    kUsbBandwidth = 10,
    kExposureAuto = 11,
    kExposure = 12,
    kWhiteBalanceAuto = 13,
    kRGain = 14,
    kBGain = 15,
    kGGain = 16,
    kInOutDoor = 17,
    kFlicker = 18,
    kReserved19 = 19,
    kBackLightComp = 20,
    kSnapShotImageSize = 21,
    kImageFormatControl = 22,
    kVgaSubSample = 23,
    kLowLight = 24,
    kZoom = 28,
    kAuxLedMode = 29,
    kBwMode = 30,
    kEffect = 31,
};

inline constexpr uint32_t kSettingCount = 38;

// Photo-frame path: "\DosDevices\" followed by the file name, at most 272 characters.
inline constexpr char kDosDevicesPrefix[] = "\\DosDevices\\";
inline constexpr uint32_t kFramePathMax = 272;

struct CameraSettings {
    std::array<uint32_t, kSettingCount> word{};
    char framePath[kFramePathMax + 1] = "\\DosDevices\\";

    uint32_t& operator[](SettingId id) { return word[id]; }
    uint32_t operator[](SettingId id) const { return word[id]; }

    void resetFramePath() { std::memcpy(framePath, kDosDevicesPrefix, sizeof kDosDevicesPrefix); }
};

// Per-sensor tuning tables, each a run of words named "<block>%04d" from 0.
struct ParameterTables {
    uint32_t asc[10];
    uint32_t sensor[14];
    uint32_t asic[43];
    uint32_t ae[31];
    uint32_t awb[26];
    uint32_t shell[4];
    uint32_t scale[1];
};

// Default values reported for the image-control properties, by setting id.
using PropertyDefaults = std::array<uint32_t, kSettingCount>;

}  // namespace vxcam
