#pragma once

#include <cstddef>
#include <cstdint>

// The camera's own property set as user-mode components see it: its identifier, the ids the
// driver answers, and the request a client sends through the proxy (the property part and
// the value in one 40-byte block, passed as both input and output). The driver and the
// camera's property page both take these from here, so they cannot disagree.
namespace vxcam::camera_set {

// {B31C1A84-647D-4C42-8E26-2FDF17F6F5D5}, as its 16 bytes' fields.
struct SetId {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
inline constexpr SetId kCameraSettings = {
    0xB31C1A84, 0x647D, 0x4C42, {0x8E, 0x26, 0x2F, 0xDF, 0x17, 0xF6, 0xF5, 0xD5}};

// The ids of the camera-settings set: stored settings 0..24 and 28..31, and commands.
enum PropertyId : uint32_t {
    kMirror = 0,
    kFlip = 1,
    kBrightness = 2,
    kContrast = 3,
    kGamma = 4,
    kHue = 5,
    kSaturation = 6,
    kSharpness = 7,
    kBandwidthAuto = 9,
    kBandwidth = 10,
    kExposureAuto = 11,
    kExposure = 12,
    kWhiteBalanceAuto = 13,
    kRedGain = 14,
    kBlueGain = 15,
    kGreenGain = 16,
    kIndoor = 17,
    kFlickerFrequency = 18,
    kBacklight = 20,
    kSnapshotSize = 21,
    kLowLight = 24,
    kReloadDefaults = 25,  // set only
    kSaveSettings = 26,    // set only
    kLoadSettings = 27,    // set only
    kDigitalZoom = 28,
    kAuxLed = 29,
    kMonochrome = 30,
    kFrameFileName = 32,
    kFormatWidth = 33,   // get only
    kFormatHeight = 34,  // get only
    kLastId = 37,
};

inline constexpr uint32_t kTypeGet = 1;
inline constexpr uint32_t kTypeSet = 2;

// One request: the property (set, id, flags) and the value.
struct Request {
    SetId set;
    uint32_t id;
    uint32_t flags;
    int32_t value;  // written for a set, read back after a get
    uint8_t zero[12];
};
static_assert(sizeof(Request) == 40);
static_assert(offsetof(Request, value) == 24);

}  // namespace vxcam::camera_set
