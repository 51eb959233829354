#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "com/guid.h"

// Kernel-streaming records. The pointer-free ones keep their exact byte layout (the driver
// compares and copies them byte for byte); the stream header carries a data pointer and
// therefore has the host's native layout.
namespace ks {

// One identifier type for the driver's records and the component layer above them, so that
// format and category identifiers pass between the two unchanged.
using GUID = com::GUID;

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
static_assert(sizeof(RECT) == 16);

enum KSSTATE : int32_t {
    KSSTATE_STOP = 0,
    KSSTATE_ACQUIRE = 1,
    KSSTATE_PAUSE = 2,
    KSSTATE_RUN = 3,
};

struct KSTIME {
    int64_t Time;
    uint32_t Numerator;
    uint32_t Denominator;
};

inline constexpr uint32_t KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT = 0x0001;
inline constexpr uint32_t KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY = 0x0004;
inline constexpr uint32_t KSSTREAM_HEADER_OPTIONSF_DURATIONVALID = 0x0010;
inline constexpr uint32_t KSSTREAM_HEADER_OPTIONSF_TIMEVALID = 0x0100;

struct KSSTREAM_HEADER {
    uint32_t Size;  // this header plus its extension
    uint32_t TypeSpecificFlags;
    KSTIME PresentationTime;
    int64_t Duration;
    uint32_t FrameExtent;
    uint32_t DataUsed;
    void* Data;
    uint32_t OptionsFlags;
    uint32_t Reserved;
};

// Video extension that follows each stream header of a capture read. Its two handle
// fields are 32-bit so that the record is 64 bytes on every host.
struct KS_FRAME_INFO {
    uint32_t ExtendedHeaderSize;
    uint32_t dwFrameFlags;
    int64_t PictureNumber;
    int64_t DropCount;
    uint32_t hDirectDraw;
    uint32_t hSurfaceHandle;
    RECT DirectDrawRect;
    uint32_t Reserved1;
    uint32_t Reserved2;
    uint32_t Reserved3;
    uint32_t Reserved4;
};
static_assert(sizeof(KS_FRAME_INFO) == 64);
static_assert(offsetof(KS_FRAME_INFO, PictureNumber) == 8);

struct KSDATAFORMAT {
    uint32_t FormatSize;
    uint32_t Flags;
    uint32_t SampleSize;
    uint32_t Reserved;
    GUID MajorFormat;
    GUID SubFormat;
    GUID Specifier;
};
static_assert(sizeof(KSDATAFORMAT) == 64);

#pragma pack(push, 4)
struct KS_BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

struct KS_VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    uint32_t dwBitRate;
    uint32_t dwBitErrorRate;
    int64_t AvgTimePerFrame;  // 100 ns units
    KS_BITMAPINFOHEADER bmiHeader;
};

struct KS_DATAFORMAT_VIDEOINFOHEADER {
    KSDATAFORMAT DataFormat;
    KS_VIDEOINFOHEADER VideoInfoHeader;
};
#pragma pack(pop)
static_assert(sizeof(KS_BITMAPINFOHEADER) == 40);
static_assert(offsetof(KS_VIDEOINFOHEADER, bmiHeader) == 48);
static_assert(sizeof(KS_VIDEOINFOHEADER) == 88);
static_assert(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) == 152);

struct KSPROPERTY {
    GUID Set;
    uint32_t Id;
    uint32_t Flags;
};
static_assert(sizeof(KSPROPERTY) == 24);

}  // namespace ks
