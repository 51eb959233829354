/*
 * Builds the per-camera tables of KS property sets and keeps the default words their items point
 * at. The constructor fills each item array first, pointing the camera-settings items and the
 * standard-control descriptions at words_ and whiteBalance_, then builds the device and stream
 * sets over those arrays. tables() hands out pointers into the object, which is neither copyable
 * nor assignable. refreshDefaults overwrites the words in place, so the items show the new
 * defaults without being rebuilt.
 */
#include "core/property_sets.h"

namespace vxcam {
namespace {

// Camera-settings ids in table order (22 and 23 are not properties).
constexpr std::array<uint32_t, 36> kSettingsOrder = {
    2, 3, 4, 5, 6, 7, 9, 10, 13, 11, 12, 17, 18, 0, 1, 20, 14, 15, 16, 21, 25, 26, 27, 8,
    19, 24, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37};

// Default words before any per-sensor defaults are read.
constexpr std::array<uint32_t, kSettingCount> kLoadDefaults = [] {
    // Every setting not assigned below starts at zero.
    std::array<uint32_t, kSettingCount> w{};
    w[kBrightness] = 50;
    w[kContrast] = 50;
    w[kGamma] = 6400;
    w[kHue] = 180;
    w[kSaturation] = 14000;
    w[kSharpness] = 50;
    w[kUsbBandwidthAuto] = 1;
    w[kUsbBandwidth] = 8;
    w[kExposureAuto] = 1;
    w[kExposure] = 60;
    w[kWhiteBalanceAuto] = 1;
    w[kRGain] = w[kBGain] = w[kGGain] = 10000;
    w[kSnapShotImageSize] = 5;
    return w;
}();

// The words the per-sensor defaults refresh.
constexpr std::array<SettingId, 16> kRefreshed = {
    kBrightness, kContrast,     kGamma,      kHue,        kSaturation,         kSharpness,
    kUsbBandwidthAuto, kUsbBandwidth, kExposure, kReserved19, kBackLightComp, kSnapShotImageSize,
    kZoom,       kAuxLedMode,   kBwMode,     kEffect};

// Fills the item positionally: id, get flag, minimum property and data sizes, set flag, values, no
// relations, no support handler and a serialised size of one 32-bit word.
constexpr ks::KSPROPERTY_ITEM item(uint32_t id, bool get, bool set, uint32_t minProperty,
                                   uint32_t minData, const void* values = nullptr) {
    return ks::KSPROPERTY_ITEM{id, get, minProperty, minData, set, values, 0, nullptr, nullptr,
                               sizeof(uint32_t)};
}

// Keeps the GUID by address, so it must outlive the set; every caller passes a namespace-scope
// constant. The set has no fast-I/O table.
constexpr ks::KSPROPERTY_SET set(const ks::GUID& guid, const ks::KSPROPERTY_ITEM* items,
                                 uint32_t count) {
    return ks::KSPROPERTY_SET{&guid, count, items, 0, nullptr};
}

}  // namespace

// words_ is filled before the loop takes addresses into it.
PropertySets::PropertySets() : words_(kLoadDefaults) {
    using namespace setting_property;
    // settingsItems_[i] describes kSettingsOrder[i]; both hold 36 entries.
    for (size_t i = 0; i < kSettingsOrder.size(); ++i) {
        const uint32_t id = kSettingsOrder[i];
        // Reload, save and load are set-only actions, and format width and height are get-only.
        // For example, the width id gives get true and settable false.
        const bool get = id != kReloadDefaults && id != kSaveSettings && id != kLoadSettings;
        const bool settable = id != kFormatWidth && id != kFormatHeight;
        // 288 bytes for the frame-file name, 40 for every other id, as both the minimum property
        // and data size.
        const uint32_t size = settingPropertySize(id);
        // In place of a value description, the item points at its default word.
        settingsItems_[i] = item(id, get, settable, size, size,
                                 id == kFrameFileName ? nullptr : &words_[id]);
    }
    // Motor item 0 is set-only and takes 32 bytes, with no value description.
    motorItems_[0] = item(0, false, true, 32, 32);

    // The VideoProcAmp controls, then CameraControl's exposure.
    for (size_t i = 0; i < kProcAmpItems; ++i) {
        // The first seven standard controls are VideoProcAmp controls; each gets its own
        // ControlValues slot of the same index.
        procAmpItems_[i] = describeControl(kStandardControls[i], controlValues_[i]);
    }
    cameraControlItems_[0] = describeControl(kStandardControls[kProcAmpItems],
                                             controlValues_[kProcAmpItems]);

    // Frame rates asks for no minimum data size.
    videoControlItems_ = {{
        item(ks::KSPROPERTY_VIDEOCONTROL_CAPS, true, false, 4, 4),
        item(ks::KSPROPERTY_VIDEOCONTROL_MODE, true, true, 4, 4),
        item(ks::KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, true, false, 56, 56),
        item(ks::KSPROPERTY_VIDEOCONTROL_FRAME_RATES, true, false, 40, 0),
    }};
    connectionItems_[0] = item(ks::KSPROPERTY_CONNECTION_ALLOCATORFRAMING, true, false, 24, 24);
    droppedFramesItems_[0] = item(ks::KSPROPERTY_DROPPEDFRAMES_CURRENT, true, false, 48, 48);

    // The sets point into member arrays, which stay put because the object is never copied or
    // moved.
    deviceSets_ = {{
        set(PROPSETID_CAMERA_SETTINGS, settingsItems_.data(), uint32_t(settingsItems_.size())),
        set(PROPSETID_CAMERA_MOTOR, motorItems_.data(), uint32_t(motorItems_.size())),
        set(ks::PROPSETID_VIDCAP_VIDEOPROCAMP, procAmpItems_.data(),
            uint32_t(procAmpItems_.size())),
        set(ks::PROPSETID_VIDCAP_CAMERACONTROL, cameraControlItems_.data(),
            uint32_t(cameraControlItems_.size())),
        set(ks::PROPSETID_VIDCAP_VIDEOCONTROL, videoControlItems_.data(),
            uint32_t(videoControlItems_.size())),
    }};
    streamSets_ = {{
        set(ks::KSPROPSETID_Connection, connectionItems_.data(), uint32_t(connectionItems_.size())),
        set(ks::PROPSETID_VIDCAP_DROPPEDFRAMES, droppedFramesItems_.data(),
            uint32_t(droppedFramesItems_.size())),
    }};
}

// Builds two member lists: a stepped range with step 1, and a single default value flagged as the
// default. The default points at the live word, not a copy. Contrast, for instance, describes 100
// to 200 with reserved word 100, and its default reads words_[kContrast], which is 50 until
// refreshDefaults runs. White balance reads whiteBalance_, which stays 0 until then.
ks::KSPROPERTY_ITEM PropertySets::describeControl(const StandardControl& control,
                                                  ControlValues& values) {
    // Each control's default is the default word of its setting, but the white balance has
    // a word of its own (a gain in %, where the red-gain setting keeps 10000).
    const uint32_t* defaultWord =
        control.setting == kRGain ? &whiteBalance_ : &words_[control.setting];
    values.range = ks::KSPROPERTY_STEPPING_LONG{1, control.reserved, control.min, control.max};
    values.lists[0] = ks::KSPROPERTY_MEMBERSLIST{
        {ks::KSPROPERTY_MEMBER_STEPPEDRANGES, sizeof(ks::KSPROPERTY_STEPPING_LONG), 1, 0},
        &values.range};
    values.lists[1] = ks::KSPROPERTY_MEMBERSLIST{
        {ks::KSPROPERTY_MEMBER_VALUES, sizeof(uint32_t), 1, ks::KSPROPERTY_MEMBER_FLAG_DEFAULT},
        defaultWord};
    values.values = ks::KSPROPERTY_VALUES{{ks::KSPROPTYPESETID_General, ks::VT_I4, 0},
                                          uint32_t(values.lists.size()), values.lists.data()};
    return item(control.id, true, true, kValuePropertySize, kValuePropertySize, &values.values);
}

// Linear search over the eight controls, comparing GUIDs by value and ids; the first match wins.
const StandardControl* findStandardControl(const ks::GUID& set, uint32_t id) {
    for (const StandardControl& control : kStandardControls) {
        if (*control.set == set && control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

// The pointers stay valid only while this object lives.
PropertyTables PropertySets::tables() const {
    return PropertyTables{deviceSets_.data(), uint32_t(deviceSets_.size()), streamSets_.data(),
                          uint32_t(streamSets_.size())};
}

void PropertySets::refreshDefaults(const PropertyDefaults& defaults) {
    for (SettingId id : kRefreshed) {
        // Only the 16 words in kRefreshed change; the rest keep their kLoadDefaults values.
        words_[id] = defaults[id];
    }
    // The per-sensor defaults keep the white-balance property's default (RGain / 100) in
    // the red-gain slot; the settings item of the red gain keeps its own word.
    whiteBalance_ = defaults[kRGain];
}

}  // namespace vxcam
