/*
 * Reaches the camera's picture controls and the driver's own camera settings with property
 * requests through the stream-class adapter. Each get or set builds a request with
 * adapter.newProperty, reads or writes a 32-bit value (or the frame file name) just after the
 * KSPROPERTY header in the request's data, and returns the call's status. describedRange instead
 * sends a stream-information request and searches the property sets the driver lists there for the
 * control's range and default. The lookups and the name list share one fixed table of named
 * controls.
 */
#include "camera_controls.h"

#include <cstring>

#include "core/property_sets.h"

namespace vxcap {
namespace {

// In and out size of every value request: the KSPROPERTY header followed by room for the value.
constexpr uint32_t kValueSize = 40;
// Every value is read or written right after the KSPROPERTY header in the request data.
constexpr uint32_t kValueOffset = sizeof(ks::KSPROPERTY);
// Id and buffer size of the frame file name in the camera-settings set; the name gets the buffer
// less the header.
constexpr uint32_t kFrameFileNameId = 32;
constexpr uint32_t kFrameFileNameSize = 288;

// cameraControls and controlNameList give the controls in this order.
constexpr CameraControl kControls[] = {
    {"brightness", &ks::PROPSETID_VIDCAP_VIDEOPROCAMP, ks::KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS},
    {"contrast", &ks::PROPSETID_VIDCAP_VIDEOPROCAMP, ks::KSPROPERTY_VIDEOPROCAMP_CONTRAST},
    {"hue", &ks::PROPSETID_VIDCAP_VIDEOPROCAMP, ks::KSPROPERTY_VIDEOPROCAMP_HUE},
    {"saturation", &ks::PROPSETID_VIDCAP_VIDEOPROCAMP, ks::KSPROPERTY_VIDEOPROCAMP_SATURATION},
    {"sharpness", &ks::PROPSETID_VIDCAP_VIDEOPROCAMP, ks::KSPROPERTY_VIDEOPROCAMP_SHARPNESS},
    {"gamma", &ks::PROPSETID_VIDCAP_VIDEOPROCAMP, ks::KSPROPERTY_VIDEOPROCAMP_GAMMA},
    {"white-balance", &ks::PROPSETID_VIDCAP_VIDEOPROCAMP,
     ks::KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE},
    {"exposure", &ks::PROPSETID_VIDCAP_CAMERACONTROL, ks::KSPROPERTY_CAMERACONTROL_EXPOSURE},
};

}  // namespace

std::span<const CameraControl> cameraControls() { return kControls; }

// Exact, case-sensitive match; null for a name not in the table.
const CameraControl* controlByName(std::string_view name) {
    for (const CameraControl& control : kControls) {
        if (name == control.name) {
            return &control;
        }
    }
    return nullptr;
}

std::string controlNameList() {
    std::string names;
    for (const CameraControl& control : kControls) {
        // The separator goes only between names, giving "brightness, contrast, ...".
        names += names.empty() ? "" : ", ";
        names += control.name;
    }
    return names;
}

std::optional<ControlRange> describedRange(sc::Adapter& adapter, const CameraControl& control) {
    sc::Request& info = adapter.newStreamInfo();
    // A failed stream-information request means no range is known.
    if (adapter.call(info) != STATUS_SUCCESS) {
        return std::nullopt;
    }
    const sc::HW_STREAM_HEADER& header = sc::Adapter::descriptorOf(info)->StreamHeader;
    for (uint32_t s = 0; s < header.NumDevPropArrayEntries; ++s) {
        const ks::KSPROPERTY_SET& set = header.DevicePropertiesArray[s];
        // Compares the set GUIDs by value, not their addresses.
        if (!(*set.Set == *control.set)) {
            continue;
        }
        for (uint32_t i = 0; i < set.PropertiesCount; ++i) {
            const ks::KSPROPERTY_ITEM& item = set.PropertyItem[i];
            // An item without a values table cannot describe a range, so the search goes on.
            if (item.PropertyId != control.id || item.Values == nullptr) {
                continue;
            }
            const auto* values = static_cast<const ks::KSPROPERTY_VALUES*>(item.Values);
            std::optional<ControlRange> range;
            int32_t defaultValue = 0;
            // A stepped-range member list gives min and max; a list flagged as default gives the
            // default, copied as raw bytes. When several lists match, the last of each kind wins.
            for (uint32_t m = 0; m < values->MembersListCount; ++m) {
                const ks::KSPROPERTY_MEMBERSLIST& list = values->MembersList[m];
                if (list.MembersHeader.MembersFlags == ks::KSPROPERTY_MEMBER_STEPPEDRANGES) {
                    const auto* stepping =
                        static_cast<const ks::KSPROPERTY_STEPPING_LONG*>(list.Members);
                    range = ControlRange{stepping->SignedMinimum, stepping->SignedMaximum, 0};
                } else if (list.MembersHeader.Flags & ks::KSPROPERTY_MEMBER_FLAG_DEFAULT) {
                    std::memcpy(&defaultValue, list.Members, sizeof defaultValue);
                }
            }
            // The default is attached only when a range was found. A default without a range still
            // yields nullopt, and a range without a default list gets 0.
            if (range) {
                range->defaultValue = defaultValue;
            }
            // Returns at the first matching item even when it yields no range, so later items with
            // the same id are never examined.
            return range;
        }
    }
    return std::nullopt;
}

NTSTATUS getControl(sc::Adapter& adapter, const CameraControl& control, int32_t* value) {
    sc::Request& request =
        adapter.newProperty(sc::SRB_GET_DEVICE_PROPERTY, *control.set, control.id,
                            ks::KSPROPERTY_TYPE_GET, kValueSize, kValueSize);
    const NTSTATUS status = adapter.call(request);
    if (status == STATUS_SUCCESS) {
        // The value is copied bytewise from after the header; on failure `*value` is left as it
        // was.
        std::memcpy(value, request.propertyData() + kValueOffset, sizeof *value);
    }
    return status;
}

NTSTATUS setControl(sc::Adapter& adapter, const CameraControl& control, int32_t value) {
    sc::Request& request =
        adapter.newProperty(sc::SRB_SET_DEVICE_PROPERTY, *control.set, control.id,
                            ks::KSPROPERTY_TYPE_SET, kValueSize, kValueSize);
    std::memcpy(request.propertyData() + kValueOffset, &value, sizeof value);
    return adapter.call(request);
}

uint32_t keepingSetting(const CameraControl& control) {
    const vxcam::StandardControl* standard = vxcam::findStandardControl(*control.set, control.id);
    // 0 when the control is not among the standard controls.
    return standard != nullptr ? uint32_t(standard->setting) : 0;
}

NTSTATUS getCameraSetting(sc::Adapter& adapter, uint32_t id, uint32_t* value) {
    sc::Request& request =
        adapter.newProperty(sc::SRB_GET_DEVICE_PROPERTY, vxcam::PROPSETID_CAMERA_SETTINGS, id,
                            ks::KSPROPERTY_TYPE_GET, kValueSize, kValueSize);
    const NTSTATUS status = adapter.call(request);
    if (status == STATUS_SUCCESS) {
        std::memcpy(value, request.propertyData() + kValueOffset, sizeof *value);
    }
    return status;
}

NTSTATUS setCameraSetting(sc::Adapter& adapter, uint32_t id, uint32_t value) {
    sc::Request& request =
        adapter.newProperty(sc::SRB_SET_DEVICE_PROPERTY, vxcam::PROPSETID_CAMERA_SETTINGS, id,
                            ks::KSPROPERTY_TYPE_SET, kValueSize, kValueSize);
    std::memcpy(request.propertyData() + kValueOffset, &value, sizeof value);
    return adapter.call(request);
}

NTSTATUS getFrameFileName(sc::Adapter& adapter, std::string* name) {
    sc::Request& request = adapter.newProperty(
        sc::SRB_GET_DEVICE_PROPERTY, vxcam::PROPSETID_CAMERA_SETTINGS, kFrameFileNameId,
        ks::KSPROPERTY_TYPE_GET, kFrameFileNameSize, kFrameFileNameSize);
    const NTSTATUS status = adapter.call(request);
    if (status == STATUS_SUCCESS) {
        const char* text = reinterpret_cast<const char*>(request.propertyData() + kValueOffset);
        *name = std::string(text, strnlen(text, kFrameFileNameSize - kValueOffset));
    }
    return status;
}

NTSTATUS setFrameFileName(sc::Adapter& adapter, const std::string& name) {
    // Too-long names are refused before any request is built.
    if (name.size() > kFrameNameMax) {
        return STATUS_INVALID_PARAMETER;
    }
    sc::Request& request = adapter.newProperty(
        sc::SRB_SET_DEVICE_PROPERTY, vxcam::PROPSETID_CAMERA_SETTINGS, kFrameFileNameId,
        ks::KSPROPERTY_TYPE_SET, kFrameFileNameSize, kFrameFileNameSize);
    // Zeroing the whole name area first leaves the name terminated and no other bytes after it.
    std::memset(request.propertyData() + kValueOffset, 0, kFrameFileNameSize - kValueOffset);
    std::memcpy(request.propertyData() + kValueOffset, name.data(), name.size());
    return adapter.call(request);
}

}  // namespace vxcap
