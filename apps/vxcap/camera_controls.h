#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kernel/ntstatus.h"
#include "streamclass/ks_property.h"
#include "streamclass/stream_class_host.h"

// The camera's picture controls as an application reaches them: the standard VideoProcAmp
// and CameraControl properties, sent through the stream class.
namespace vxcap {

struct CameraControl {
    const char* name;  // as vxcap spells it
    const ks::GUID* set;
    uint32_t id;
};

std::span<const CameraControl> cameraControls();
const CameraControl* controlByName(std::string_view name);
// "brightness, contrast, ..." for messages.
std::string controlNameList();

// The range and default the camera describes for the control (from its stream
// information); nullopt when it describes none.
struct ControlRange {
    int32_t min;
    int32_t max;
    int32_t defaultValue;
};
std::optional<ControlRange> describedRange(sc::Adapter& adapter, const CameraControl& control);

// Get and set through property requests; the request's status.
NTSTATUS getControl(sc::Adapter& adapter, const CameraControl& control, int32_t* value);
NTSTATUS setControl(sc::Adapter& adapter, const CameraControl& control, int32_t value);

// The camera setting (id in the camera-settings set) in which the driver keeps `control`,
// scaled by the control's factor.
uint32_t keepingSetting(const CameraControl& control);

// The camera's own settings, by their id in its camera-settings property set.
inline constexpr uint32_t kEffectSetting = 31;
NTSTATUS getCameraSetting(sc::Adapter& adapter, uint32_t id, uint32_t* value);
NTSTATUS setCameraSetting(sc::Adapter& adapter, uint32_t id, uint32_t value);
// The frame file's name as the camera keeps it, without the "\DosDevices\" the driver puts
// in front ("C:\dir\frame.bmp"). Setting it loads the file and selects the frame-file
// effect; STATUS_UNSUCCESSFUL when the file is not a frame the driver can use (the name
// and the effect are set all the same). Names longer than kFrameNameMax are refused here.
inline constexpr size_t kFrameNameMax = 259;
NTSTATUS getFrameFileName(sc::Adapter& adapter, std::string* name);
NTSTATUS setFrameFileName(sc::Adapter& adapter, const std::string& name);

}  // namespace vxcap
