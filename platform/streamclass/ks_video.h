#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "streamclass/ks.h"

// Kernel-streaming records that describe a video capture pin: its data ranges, its medium,
// its topology and the identifiers they use. The data ranges are pointer-free and keep
// their exact byte layout with no hidden padding, because ranges are compared byte for byte.
namespace ks {

// A data range has the layout of a data format; only the meaning of its fields differs.
using KSDATARANGE = KSDATAFORMAT;

struct SIZE {
    int32_t cx;
    int32_t cy;
};
static_assert(sizeof(SIZE) == 8);

struct KS_VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    uint32_t VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int32_t CropGranularityX;
    int32_t CropGranularityY;
    int32_t CropAlignX;
    int32_t CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int32_t OutputGranularityX;
    int32_t OutputGranularityY;
    int32_t StretchTapsX;
    int32_t StretchTapsY;
    int32_t ShrinkTapsX;
    int32_t ShrinkTapsY;
    // The four bytes that align the frame intervals, spelled out so that every way of
    // building the record leaves them zero.
    uint32_t AlignmentPadding;
    int64_t MinFrameInterval;  // 100 ns units
    int64_t MaxFrameInterval;
    int32_t MinBitsPerSecond;
    int32_t MaxBitsPerSecond;
};
static_assert(sizeof(KS_VIDEO_STREAM_CONFIG_CAPS) == 128);
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval) == 104);
static_assert(std::has_unique_object_representations_v<KS_VIDEO_STREAM_CONFIG_CAPS>);

struct KS_DATARANGE_VIDEO {
    KSDATARANGE DataRange;
    int32_t bFixedSizeSamples;  // BOOL
    int32_t bTemporalCompression;
    uint32_t StreamDescriptionFlags;
    uint32_t MemoryAllocationFlags;
    KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
    KS_VIDEOINFOHEADER VideoInfoHeader;
};
static_assert(sizeof(KS_DATARANGE_VIDEO) == 296);
static_assert(offsetof(KS_DATARANGE_VIDEO, ConfigCaps) == 80);
static_assert(offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader) == 208);
static_assert(std::has_unique_object_representations_v<KS_DATARANGE_VIDEO>);

// Bitmap compression codes.
inline constexpr uint32_t KS_BI_RGB = 0;

// A four-character code as the little-endian word it is stored as.
constexpr uint32_t fourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Media subtype of a four-character code: the code followed by the standard base
// {xxxxxxxx-0000-0010-8000-00AA00389B71}.
constexpr GUID fourCcSubtype(uint32_t code) {
    return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

inline constexpr GUID KSDATAFORMAT_TYPE_VIDEO = fourCcSubtype(fourCc('v', 'i', 'd', 's'));
inline constexpr GUID KSDATAFORMAT_SPECIFIER_VIDEOINFO = {
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID MEDIASUBTYPE_RGB24 = {
    0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr uint32_t FOURCC_I420 = fourCc('I', '4', '2', '0');
inline constexpr GUID MEDIASUBTYPE_I420 = fourCcSubtype(FOURCC_I420);

inline constexpr GUID KSCATEGORY_VIDEO = {
    0x6994AD05, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_CAPTURE = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID PINNAME_VIDEO_CAPTURE = {
    0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID KSMEDIUMSETID_Standard = {
    0x4747B320, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

enum KSPIN_DATAFLOW : int32_t {
    KSPIN_DATAFLOW_IN = 1,
    KSPIN_DATAFLOW_OUT = 2,
};

struct KSPIN_MEDIUM {
    GUID Set;
    uint32_t Id;
    uint32_t Flags;
};
static_assert(sizeof(KSPIN_MEDIUM) == 24);

// Property, event and method tables are described where they are defined; a pin or a
// device only points at them.
struct KSPROPERTY_SET;
struct KSEVENT_SET;
struct KSMETHOD_SET;
struct KSTOPOLOGY_CONNECTION;

// A filter's categories and its internal nodes and connections (native layout).
struct KSTOPOLOGY {
    uint32_t CategoriesCount;
    const GUID* Categories;
    uint32_t TopologyNodesCount;
    const GUID* TopologyNodes;
    uint32_t TopologyConnectionsCount;
    const KSTOPOLOGY_CONNECTION* TopologyConnections;
    const GUID* TopologyNodesNames;
    uint32_t Reserved;
};

}  // namespace ks
