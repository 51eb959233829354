#pragma once

#include <array>
#include <cstdint>

#include "core/camera_settings.h"
#include "core/stream_formats.h"
#include "streamclass/ks_property.h"
#include "vxcam/camera_property_set.h"

namespace vxcam {

// The camera's own property sets; the settings set is the one its user-mode clients know.
inline constexpr ks::GUID PROPSETID_CAMERA_SETTINGS = {
    camera_set::kCameraSettings.data1,
    camera_set::kCameraSettings.data2,
    camera_set::kCameraSettings.data3,
    {camera_set::kCameraSettings.data4[0], camera_set::kCameraSettings.data4[1],
     camera_set::kCameraSettings.data4[2], camera_set::kCameraSettings.data4[3],
     camera_set::kCameraSettings.data4[4], camera_set::kCameraSettings.data4[5],
     camera_set::kCameraSettings.data4[6], camera_set::kCameraSettings.data4[7]}};
inline constexpr ks::GUID PROPSETID_CAMERA_MOTOR = {
    0x21E9E904, 0xCA08, 0x44EB, {0x8A, 0x7E, 0x5D, 0x3A, 0x05, 0x3F, 0xD9, 0xDD}};

// Camera-settings ids beyond the stored settings.
namespace setting_property {
inline constexpr uint32_t kReloadDefaults = camera_set::kReloadDefaults;
inline constexpr uint32_t kSaveSettings = camera_set::kSaveSettings;
inline constexpr uint32_t kLoadSettings = camera_set::kLoadSettings;
inline constexpr uint32_t kFrameFileName = camera_set::kFrameFileName;
inline constexpr uint32_t kFormatWidth = camera_set::kFormatWidth;
inline constexpr uint32_t kFormatHeight = camera_set::kFormatHeight;
inline constexpr uint32_t kLastId = camera_set::kLastId;
}  // namespace setting_property

// One standard control (VideoProcAmp or CameraControl): the camera setting that keeps it,
// the factor from the control's value to the setting, the stepping range's reserved word and
// the range a set accepts.
struct StandardControl {
    const ks::GUID* set;
    uint32_t id;
    SettingId setting;
    uint32_t factor;
    uint32_t reserved;
    int32_t min, max;
};
inline constexpr ks::GUID const* kProcAmp = &ks::PROPSETID_VIDCAP_VIDEOPROCAMP;
inline constexpr std::array<StandardControl, 8> kStandardControls = {{
    {kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, kBrightness, 1, 0, 0, 63},
    {kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_CONTRAST, kContrast, 100, 100, 100, 200},
    {kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_HUE, kHue, 10000, 180, 0, 360},
    {kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_SATURATION, kSaturation, 100, 100, 0, 299},
    {kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_SHARPNESS, kSharpness, 100, 0, 0, 799},
    {kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_GAMMA, kGamma, 100, 65, 0, 100},
    {kProcAmp, ks::KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE, kRGain, 100, 100, 80, 120},
    {&ks::PROPSETID_VIDCAP_CAMERACONTROL, ks::KSPROPERTY_CAMERACONTROL_EXPOSURE, kExposure,
     10000, 80, 0, 255},
}};
// The standard control of `set` and `id`, or null.
const StandardControl* findStandardControl(const ks::GUID& set, uint32_t id);

// Bytes of a value property: KSPROPERTY, value, flags, capabilities.
inline constexpr uint32_t kValuePropertySize = 40;
// Bytes of the frame-file-name property: KSPROPERTY and a 264-byte name field.
inline constexpr uint32_t kFrameFileNamePropertySize = 288;
// The property and data size of a camera-settings id.
inline constexpr uint32_t settingPropertySize(uint32_t id) {
    return id == setting_property::kFrameFileName ? kFrameFileNamePropertySize
                                                  : kValuePropertySize;
}

// The property tables one camera describes to the class: five device sets (the camera's
// settings and motor, and the standard VideoProcAmp, CameraControl and VideoControl sets)
// and two stream sets (connection and dropped frames). Each camera has its own, since their
// default values follow its sensor's defaults: every item of the settings set and every
// standard control points at a default word held here, refreshed from the per-sensor
// defaults. Nothing moves after construction, so the descriptor may point into the object.
class PropertySets {
public:
    PropertySets();
    PropertySets(const PropertySets&) = delete;
    PropertySets& operator=(const PropertySets&) = delete;

    // The tables for the stream descriptor.
    PropertyTables tables() const;

    // Takes the default words refreshed from the per-sensor defaults; the others keep the
    // values they have from the start.
    void refreshDefaults(const PropertyDefaults& defaults);

private:
    static constexpr uint32_t kSettingsItems = 36;
    static constexpr uint32_t kProcAmpItems = kStandardControls.size() - 1;
    static constexpr uint32_t kDeviceSets = 5;
    static constexpr uint32_t kStreamSets = 2;

    // One standard control: its stepping range and its default, each as a members list.
    struct ControlValues {
        ks::KSPROPERTY_STEPPING_LONG range{};
        std::array<ks::KSPROPERTY_MEMBERSLIST, 2> lists{};
        ks::KSPROPERTY_VALUES values{};
    };
    // Describes `control` in `values` and returns its item.
    ks::KSPROPERTY_ITEM describeControl(const StandardControl& control, ControlValues& values);

    std::array<uint32_t, kSettingCount> words_{};
    uint32_t whiteBalance_ = 0;

    std::array<ks::KSPROPERTY_ITEM, kSettingsItems> settingsItems_{};
    std::array<ks::KSPROPERTY_ITEM, 1> motorItems_{};
    std::array<ControlValues, kStandardControls.size()> controlValues_{};
    std::array<ks::KSPROPERTY_ITEM, kProcAmpItems> procAmpItems_{};
    std::array<ks::KSPROPERTY_ITEM, 1> cameraControlItems_{};
    std::array<ks::KSPROPERTY_ITEM, 4> videoControlItems_{};
    std::array<ks::KSPROPERTY_ITEM, 1> connectionItems_{};
    std::array<ks::KSPROPERTY_ITEM, 1> droppedFramesItems_{};
    std::array<ks::KSPROPERTY_SET, kDeviceSets> deviceSets_{};
    std::array<ks::KSPROPERTY_SET, kStreamSets> streamSets_{};
};

}  // namespace vxcam
