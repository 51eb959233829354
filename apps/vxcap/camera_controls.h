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

}  // namespace vxcap
