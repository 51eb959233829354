#pragma once

#include <cstdint>

#include "streamclass/ks.h"

// Property records: the tables through which a minidriver describes the properties of its
// device and streams, and the layouts in which property values travel. The tables hold
// pointers and have the host's native layout; value layouts are exact.
namespace ks {

// KSPROPERTY::Flags: what the caller asks.
inline constexpr uint32_t KSPROPERTY_TYPE_GET = 0x00000001;
inline constexpr uint32_t KSPROPERTY_TYPE_SET = 0x00000002;

// Flags and capabilities of the video-control sets' values.
inline constexpr uint32_t KSPROPERTY_FLAGS_AUTO = 0x0001;
inline constexpr uint32_t KSPROPERTY_FLAGS_MANUAL = 0x0002;

// Member lists of a value description.
inline constexpr uint32_t KSPROPERTY_MEMBER_STEPPEDRANGES = 0x00000002;
inline constexpr uint32_t KSPROPERTY_MEMBER_VALUES = 0x00000003;
inline constexpr uint32_t KSPROPERTY_MEMBER_FLAG_DEFAULT = 0x00000001;
inline constexpr uint32_t VT_I4 = 3;

struct KSPROPERTY_STEPPING_LONG {
    uint32_t SteppingDelta;
    uint32_t Reserved;
    int32_t SignedMinimum;
    int32_t SignedMaximum;
};
static_assert(sizeof(KSPROPERTY_STEPPING_LONG) == 16);

struct KSPROPERTY_MEMBERSHEADER {
    uint32_t MembersFlags;
    uint32_t MembersSize;
    uint32_t MembersCount;
    uint32_t Flags;
};

struct KSPROPERTY_MEMBERSLIST {
    KSPROPERTY_MEMBERSHEADER MembersHeader;
    const void* Members;
};

struct KSIDENTIFIER {
    GUID Set;
    uint32_t Id;
    uint32_t Flags;
};

struct KSPROPERTY_VALUES {
    KSIDENTIFIER PropTypeSet;
    uint32_t MembersListCount;
    const KSPROPERTY_MEMBERSLIST* MembersList;
};

// KSPROPTYPESETID_General: the type set of plain values.
inline constexpr GUID KSPROPTYPESETID_General = {
    0x97E99BA0, 0xBDEA, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

// One property of a set. The class checks a request against it before the minidriver sees
// the request: the direction must be supported, the property part of the request must hold
// at least MinProperty bytes and the data buffer at least MinData bytes.
struct KSPROPERTY_ITEM {
    uint32_t PropertyId;
    bool GetSupported;
    uint32_t MinProperty;
    uint32_t MinData;
    bool SetSupported;
    // The value description (KSPROPERTY_VALUES) for sets whose values the class describes;
    // a set of the minidriver's own may point at data of its own instead.
    const void* Values;
    uint32_t RelationsCount;
    const KSPROPERTY* Relations;
    void* SupportHandler;
    uint32_t SerializedSize;
};

struct KSPROPERTY_SET {
    const GUID* Set;
    uint32_t PropertiesCount;
    const KSPROPERTY_ITEM* PropertyItem;
    uint32_t FastIoCount;
    const void* FastIoTable;
};

// The standard sets of a video-capture device.
inline constexpr GUID PROPSETID_VIDCAP_VIDEOPROCAMP = {
    0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr GUID PROPSETID_VIDCAP_CAMERACONTROL = {
    0xC6E13370, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr GUID PROPSETID_VIDCAP_VIDEOCONTROL = {
    0x6A2E0670, 0x28E4, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr GUID PROPSETID_VIDCAP_DROPPEDFRAMES = {
    0xC6E13344, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr GUID KSPROPSETID_Connection = {
    0x1D58C920, 0xAC9B, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

// Ids of the standard sets used by a camera.
inline constexpr uint32_t KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS = 0;
inline constexpr uint32_t KSPROPERTY_VIDEOPROCAMP_CONTRAST = 1;
inline constexpr uint32_t KSPROPERTY_VIDEOPROCAMP_HUE = 2;
inline constexpr uint32_t KSPROPERTY_VIDEOPROCAMP_SATURATION = 3;
inline constexpr uint32_t KSPROPERTY_VIDEOPROCAMP_SHARPNESS = 4;
inline constexpr uint32_t KSPROPERTY_VIDEOPROCAMP_GAMMA = 5;
inline constexpr uint32_t KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE = 7;
inline constexpr uint32_t KSPROPERTY_CAMERACONTROL_EXPOSURE = 4;
inline constexpr uint32_t KSPROPERTY_VIDEOCONTROL_CAPS = 0;
inline constexpr uint32_t KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE = 1;
inline constexpr uint32_t KSPROPERTY_VIDEOCONTROL_FRAME_RATES = 2;
inline constexpr uint32_t KSPROPERTY_VIDEOCONTROL_MODE = 3;
inline constexpr uint32_t KSPROPERTY_DROPPEDFRAMES_CURRENT = 0;
inline constexpr uint32_t KSPROPERTY_CONNECTION_ALLOCATORFRAMING = 3;

inline constexpr uint32_t KS_VideoControlFlag_ExternalTriggerEnable = 0x0004;
inline constexpr uint32_t KS_VideoControlFlag_Trigger = 0x0008;

#pragma pack(push, 1)
// A value with its flags and capabilities (VideoProcAmp, CameraControl and the like), in
// the 40 bytes the camera's sets use.
struct KSPROPERTY_VALUE_S {
    KSPROPERTY Property;
    int32_t Value;
    uint32_t Flags;
    uint32_t Capabilities;
    uint32_t Reserved;
};
static_assert(sizeof(KSPROPERTY_VALUE_S) == 40);

struct KSPROPERTY_VIDEOCONTROL_CAPS_S {
    KSPROPERTY Property;
    uint32_t StreamIndex;
    uint32_t VideoControlCaps;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S) == 32);

struct KSPROPERTY_VIDEOCONTROL_MODE_S {
    KSPROPERTY Property;
    uint32_t StreamIndex;
    int32_t Mode;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S) == 32);

struct KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S {
    KSPROPERTY Property;
    uint32_t StreamIndex;
    uint32_t RangeIndex;
    int32_t DimensionsX;
    int32_t DimensionsY;
    int64_t CurrentActualFrameRate;
    int64_t CurrentMaxAvailableFrameRate;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S) == 56);

struct KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S {
    KSPROPERTY Property;
    uint32_t StreamIndex;
    uint32_t RangeIndex;
    int32_t DimensionsX;
    int32_t DimensionsY;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S) == 40);

struct KSMULTIPLE_ITEM {
    uint32_t Size;
    uint32_t Count;
};

struct KSALLOCATOR_FRAMING {
    uint32_t OptionsFlags;
    uint32_t PoolType;
    uint32_t Frames;
    uint32_t FrameSize;
    uint32_t FileAlignment;
    uint32_t Reserved;
};
static_assert(sizeof(KSALLOCATOR_FRAMING) == 24);
#pragma pack(pop)

// Natural alignment: 48 bytes.
struct KSPROPERTY_DROPPEDFRAMES_CURRENT_S {
    KSPROPERTY Property;
    int64_t PictureNumber;
    int64_t DropCount;
    uint32_t AverageFrameSize;
};
static_assert(sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S) == 48);

}  // namespace ks

namespace sc {

// CommandData of the property requests (SRB_GET/SET_DEVICE_PROPERTY, SRB_GET/SET_STREAM_
// PROPERTY). The property part names set, id and direction; for the value sets the data
// buffer repeats it in its first 24 bytes, followed by the value.
struct STREAM_PROPERTY_DESCRIPTOR {
    ks::KSPROPERTY* Property;
    uint32_t PropertySetID;  // index of the set in the minidriver's table
    void* PropertyInfo;      // the data buffer
    uint32_t PropertyInputSize;   // bytes of the property part
    uint32_t PropertyOutputSize;  // bytes of the data buffer
};

}  // namespace sc
