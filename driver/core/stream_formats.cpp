/*
 * Builds the sixteen video data ranges at compile time from a table of per-range values, then uses
 * them to assemble the capture pin's offered format list, the stream descriptor that points at
 * that list, and the negotiation of open-stream and data-intersection requests. chooseFormats or
 * initialOfferedFormats produce an OfferedFormats whose entries point into kDataRanges.
 * copyStreamDescriptor hands out pointers to that same list and to the property tables, so they
 * must outlive the descriptor. matchOpenFormat and intersectDataRange walk the offered entries in
 * order, take the first match and read the caller's structure only as far as its FormatSize
 * allows. frameIntervals stands apart and picks a fixed list of seven intervals by width and
 * sensor type.
 */
#include "core/stream_formats.h"

#include <cstring>

namespace vxcam {
namespace {

using ks::KS_DATARANGE_VIDEO;

// The values in which the sixteen ranges differ (intervals in 100 ns units).
struct RangeValues {
    // True for the I420 half of the table: makeRange then uses 12 bits per pixel and width *
    // height * 3 / 2 bytes, against 24 bits and width * height * 3 for RGB24.
    bool i420;
    int32_t width;
    int32_t height;
    // Default interval for the video info header; the min/max pair below goes into the
    // configuration capabilities. 333333 is about 30 frames per second and 666666 about 15.
    int64_t avgTimePerFrame;
    int64_t minFrameInterval;
    int64_t maxFrameInterval;
    // One frame's bits times the slowest and fastest frame rates. Example: RGB24 88 x 72 is 19008
    // bytes, or 152064 bits, and 152064 * 15 = 2280960 and 152064 * 30 = 4561920. The I420 row for
    // the same size gives half of each.
    int32_t minBitsPerSecond;
    int32_t maxBitsPerSecond;
    uint32_t bitRate;
};

// Indexed in the header's size order: rows 0..7 are RGB24 and rows 8..15 are I420, each half
// running from 88 x 72 up to 1280 x 960. rgb24Range and i420Range depend on this layout.
constexpr RangeValues kRangeValues[kDataRangeCount] = {
    {false, 88, 72, 333333, 333333, 666666, 2280960, 4561920, 570240},
    {false, 160, 120, 333333, 333333, 666666, 6912000, 13824000, 1728000},
    {false, 176, 144, 333333, 333333, 666666, 9123840, 18247680, 2280960},
    {false, 320, 240, 333333, 333333, 666666, 27648000, 55296000, 6912000},
    {false, 352, 288, 333333, 333333, 666666, 36495360, 72990720, 9123840},
    {false, 640, 480, 666666, 333333, 666666, 110592000, 221184000, 27648000},
    {false, 800, 600, 1250000, 1250000, 3333333, 34560000, 92160000, 11520000},
    {false, 1280, 960, 1250000, 1250000, 3333333, 88473600, 235929600, 29491200},
    {true, 88, 72, 333333, 333333, 666666, 1140480, 2280960, 2280960},
    {true, 160, 120, 333333, 333333, 666666, 3456000, 6912000, 6912000},
    {true, 176, 144, 333333, 333333, 666666, 4561920, 9123840, 9123840},
    {true, 320, 240, 333333, 333333, 666666, 13824000, 27648000, 27648000},
    {true, 352, 288, 333333, 333333, 666666, 18247680, 36495360, 36495360},
    {true, 640, 480, 666666, 333333, 666666, 55296000, 110592000, 110592000},
    {true, 800, 600, 1250000, 1250000, 3333333, 17280000, 46080000, 46080000},
    {true, 1280, 960, 2000000, 2000000, 3333333, 44236800, 73728000, 73728000},
};

// Describes exactly one size: the input, cropping and output sizes are all width x height with
// granularity 1, so a caller's range can match only by repeating these caps exactly. Example: I420
// 176 x 144 is 25344 pixels, giving a sample and image size of 38016 bytes; RGB24 gives 76032.
constexpr KS_DATARANGE_VIDEO makeRange(const RangeValues& v) {
    // The largest product, 1280 * 960 = 1228800, still fits in 32 bits after the multiplication by
    // 3.
    const uint32_t pixels = uint32_t(v.width) * uint32_t(v.height);
    const uint32_t imageSize = v.i420 ? pixels * 3 / 2 : pixels * 3;
    const ks::SIZE size{v.width, v.height};

    KS_DATARANGE_VIDEO r{};
    // Equals the whole video range. intersectDataRange compares this against the caller's
    // FormatSize before it reads either as a KS_DATARANGE_VIDEO.
    r.DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
    r.DataRange.SampleSize = imageSize;
    r.DataRange.MajorFormat = ks::KSDATAFORMAT_TYPE_VIDEO;
    r.DataRange.SubFormat = v.i420 ? ks::MEDIASUBTYPE_I420 : ks::MEDIASUBTYPE_RGB24;
    r.DataRange.Specifier = ks::KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r.bFixedSizeSamples = 1;
    r.bTemporalCompression = 1;

    ks::KS_VIDEO_STREAM_CONFIG_CAPS& caps = r.ConfigCaps;
    caps.guid = ks::KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    caps.InputSize = size;
    caps.MinCroppingSize = size;
    caps.MaxCroppingSize = size;
    caps.CropGranularityX = 1;
    caps.CropGranularityY = 1;
    caps.CropAlignX = 1;
    caps.CropAlignY = 1;
    caps.MinOutputSize = size;
    caps.MaxOutputSize = size;
    caps.OutputGranularityX = 1;
    caps.OutputGranularityY = 1;
    caps.MinFrameInterval = v.minFrameInterval;
    caps.MaxFrameInterval = v.maxFrameInterval;
    caps.MinBitsPerSecond = v.minBitsPerSecond;
    caps.MaxBitsPerSecond = v.maxBitsPerSecond;

    ks::KS_VIDEOINFOHEADER& info = r.VideoInfoHeader;
    info.dwBitRate = v.bitRate;
    info.AvgTimePerFrame = v.avgTimePerFrame;
    info.bmiHeader.biSize = sizeof(ks::KS_BITMAPINFOHEADER);
    info.bmiHeader.biWidth = v.width;
    info.bmiHeader.biHeight = v.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = v.i420 ? 12 : 24;
    info.bmiHeader.biCompression = v.i420 ? ks::FOURCC_I420 : ks::KS_BI_RGB;
    info.bmiHeader.biSizeImage = imageSize;
    return r;
}

constexpr std::array<KS_DATARANGE_VIDEO, kDataRangeCount> makeRanges() {
    std::array<KS_DATARANGE_VIDEO, kDataRangeCount> ranges{};
    for (uint32_t i = 0; i < kDataRangeCount; ++i) {
        ranges[i] = makeRange(kRangeValues[i]);
    }
    return ranges;
}

// Ranges as the offered list holds them.
const ks::KSDATARANGE* rgb24(uint32_t size) { return &rgb24Range(size).DataRange; }
// Both return the leading KSDATARANGE, which is the first member of the video range. asVideoRange
// relies on this when it turns the pointer back into the whole range.
const ks::KSDATARANGE* i420(uint32_t size) { return &i420Range(size).DataRange; }

// Every offered entry and every range whose size matches one is a video range.
const KS_DATARANGE_VIDEO& asVideoRange(const ks::KSDATARANGE& range) {
    return *reinterpret_cast<const KS_DATARANGE_VIDEO*>(&range);
}

// Compares only the three GUIDs; the callers check sizes, flags and capabilities where those
// matter.
bool sameFormatIds(const ks::KSDATAFORMAT& a, const ks::KSDATAFORMAT& b) {
    return a.MajorFormat == b.MajorFormat && a.SubFormat == b.SubFormat &&
           a.Specifier == b.Specifier;
}

// The stream's pin description, pointed at by every descriptor handed out.
constexpr ks::GUID kCategories[] = {ks::KSCATEGORY_VIDEO, ks::KSCATEGORY_CAPTURE};
// Two categories and no nodes or connections: the pin is listed only under video and capture.
constexpr ks::KSTOPOLOGY kTopology = {2, kCategories, 0, nullptr, 0, nullptr, nullptr, 0};
constexpr ks::KSPIN_MEDIUM kStandardMedium = {ks::KSMEDIUMSETID_Standard, 0, 0};

// A bitmap header size of a video info header that fits in the `available` bytes the
// caller's record has for it: at least a whole bitmap header, at most what is there.
bool bitmapHeaderFits(uint32_t biSize, uint32_t available) {
    // The 48 bytes of video info that come before the bitmap header. Checking available first
    // keeps the subtraction below from wrapping; with available 100, biSize may range from 40 to
    // 52.
    constexpr uint32_t kHeaderBeforeBitmap =
        sizeof(ks::KS_VIDEOINFOHEADER) - sizeof(ks::KS_BITMAPINFOHEADER);
    return available >= kHeaderBeforeBitmap && biSize >= sizeof(ks::KS_BITMAPINFOHEADER) &&
           biSize <= available - kHeaderBeforeBitmap;
}

// Image size of a bitmap: rows padded to 32 bits, times the absolute height. False for a
// negative width or a size beyond 32 bits.
bool bitmapImageSize(const ks::KS_BITMAPINFOHEADER& bmi, uint32_t* size) {
    if (bmi.biWidth < 0) {
        return false;
    }
    // Bits per row rounded up to whole 32-bit words. Example: 24-bit at 640 wide is 1920 bytes;
    // 12-bit at 88 wide is (1056 + 31) / 32 = 33 words, or 132 bytes, and 132 * 72 rows = 9504.
    const uint64_t stride = (uint64_t(bmi.biBitCount) * uint64_t(bmi.biWidth) + 31) / 32 * 4;
    // A negative height means top-down rows; taking the magnitude in 64 bits keeps even INT32_MIN
    // representable.
    const uint64_t rows = bmi.biHeight < 0 ? uint64_t(-int64_t(bmi.biHeight)) : uint64_t(bmi.biHeight);
    // The check divides rather than multiplies, so it cannot overflow itself; zero rows give a
    // size of 0.
    if (rows != 0 && stride > UINT32_MAX / rows) {
        return false;
    }
    *size = uint32_t(stride * rows);
    return true;
}

// The data format an intersection hands back for a caller's range that matched.
FormatResult writeIntersection(const KS_DATARANGE_VIDEO& range, void* buffer, uint32_t bufferSize,
                               bool sizeQuery) {
    // The range is exactly a KS_DATARANGE_VIDEO, which has room for a 40-byte bitmap
    // header only: a larger biSize would read past the range, a smaller one would leave
    // the image size outside the bytes copied.
    const ks::KS_BITMAPINFOHEADER& bmi = range.VideoInfoHeader.bmiHeader;
    uint32_t imageSize = 0;
    if (bmi.biSize != sizeof(ks::KS_BITMAPINFOHEADER) || !bitmapImageSize(bmi, &imageSize) ||
        buffer == nullptr) {
        // Nothing is written on these refusals, not even for a size query.
        return {STATUS_INVALID_PARAMETER, 0};
    }
    // With biSize 40 this is 40 + 64 + 48 = 152 bytes, the whole KS_DATAFORMAT_VIDEOINFOHEADER,
    // matching the header's biSize + 112.
    const uint32_t size = bmi.biSize + sizeof(ks::KSDATAFORMAT) +
                          (sizeof(ks::KS_VIDEOINFOHEADER) - sizeof(ks::KS_BITMAPINFOHEADER));
    if (sizeQuery) {
        // A size query writes the needed size into the 4-byte buffer and reports 4 bytes written.
        std::memcpy(buffer, &size, sizeof size);
        return {STATUS_SUCCESS, sizeof size};
    }
    if (bufferSize < size) {
        return {STATUS_BUFFER_TOO_SMALL, 0};
    }
    // Built from the caller's range header and video info, so the result carries their rectangles,
    // bit rate and interval. FormatSize, the sample size and biSizeImage are then replaced with
    // the values worked out here.
    ks::KS_DATAFORMAT_VIDEOINFOHEADER format{range.DataRange, range.VideoInfoHeader};
    static_assert(sizeof format == sizeof(ks::KSDATAFORMAT) + sizeof(ks::KS_VIDEOINFOHEADER));
    format.DataFormat.FormatSize = size;
    format.DataFormat.SampleSize = imageSize;
    format.VideoInfoHeader.bmiHeader.biSizeImage = imageSize;
    // Because biSize is 40, size equals sizeof format, so the copy covers the local struct
    // exactly.
    std::memcpy(buffer, &format, size);
    return {STATUS_SUCCESS, size};
}

// Seven intervals from about 30 down to 6 frames per second.
constexpr FrameIntervalList kStandardIntervals = {333333, 400000, 500000, 555555,
                                                  666666, 833333, 1666666};
constexpr FrameIntervalList k800Intervals = {666666,  833333,  1000000, 1250000,
                                             1666666, 2000000, 2500000};
// The 1280 width has a single interval, repeated to keep the list length fixed at seven.
constexpr FrameIntervalList k1280Intervals = {2000000, 2000000, 2000000, 2000000,
                                              2000000, 2000000, 2000000};
constexpr FrameIntervalList kIgt99268Intervals = {666666,  833333,  1000000, 1333333,
                                                  2000000, 2000000, 2000000};
// The sensor type whose own list replaces the width-based one in frameIntervals.
constexpr uint32_t kIgt99268 = 7;

}  // namespace

constinit const std::array<KS_DATARANGE_VIDEO, kDataRangeCount> kDataRanges = makeRanges();

// Size indices 5 down to 1 in each subtype, ten entries in all; 88 x 72 and the high-resolution
// sizes are left out.
OfferedFormats initialOfferedFormats() {
    OfferedFormats offered;
    // The unsigned counter stops without wrapping: after size 1 it becomes 0, and 0 >= 1 ends the
    // loop.
    for (uint32_t size = 5; size >= 1; --size) {
        offered.entries[offered.count++] = rgb24(size);
    }
    for (uint32_t size = 5; size >= 1; --size) {
        offered.entries[offered.count++] = i420(size);
    }
    return offered;
}

OfferedFormats chooseFormats(uint32_t imageFormatControl) {
    // A preferred value from 8 through 63 keeps the initial list.
    const uint32_t preferred = imageFormatControl & 0x3F;
    if (preferred >= kFrameSizeCount) {
        return initialOfferedFormats();
    }
    bool enabled[kFrameSizeCount];
    for (uint32_t size = 0; size < kFrameSizeCount; ++size) {
        // Bit 8 + k enables size index k; for example, bit 14 enables 800 x 600 and bit 15 enables
        // 1280 x 960.
        enabled[size] = (imageFormatControl >> (8 + size) & 1) != 0;
    }
    if (enabled[6] && enabled[7]) {
        enabled[6] = false;  // 1280 x 960 wins
    }

    // The normal sizes in offering order: the preferred one, then 640 x 480 downwards.
    // A preferred normal size is offered even when its enable bit is clear (0x8305 offers
    // 640 x 480 with 160 x 120, 88 x 72 and 1280 x 960), so both runs always hold the same
    // sizes.
    uint32_t order[kFirstHighResolutionSize];
    uint32_t n = 0;
    if (preferred < kFirstHighResolutionSize) {
        order[n++] = preferred;
    }
    // size-- > 0 runs from 5 down to 0 without wrapping. Example: word 0x0E03 has preferred index
    // 3 and enable bits 1, 2 and 3, so order becomes {3, 2, 1}, giving six entries with no
    // high-resolution one.
    for (uint32_t size = kFirstHighResolutionSize; size-- > 0;) {
        if (enabled[size] && size != preferred) {
            order[n++] = size;
        }
    }
    const bool highResolution = enabled[6] || enabled[7];
    // n is 0 only when the preferred index is 6 or 7 and no normal size is enabled.
    if (n == 0 && !highResolution) {
        return initialOfferedFormats();  // a stream with nothing to offer could never run
    }

    OfferedFormats offered;
    // At most 1 + 6 + 6 = 13 entries, which is exactly kMaxOfferedFormats.
    if (highResolution) {
        // Only one high-resolution size, and in RGB24 only, because 6 was cleared above whenever 7
        // is also set.
        offered.entries[offered.count++] = rgb24(enabled[7] ? 7 : 6);
    }
    for (uint32_t i = 0; i < n; ++i) {
        offered.entries[offered.count++] = rgb24(order[i]);
    }
    for (uint32_t i = 0; i < n; ++i) {
        offered.entries[offered.count++] = i420(order[i]);
    }
    return offered;
}

// Builds the descriptor in a zeroed local and copies it out in one assignment, so any field not
// set here is zero and `out` is untouched on either refusal.
FormatResult copyStreamDescriptor(const OfferedFormats& offered, const PropertyTables& tables,
                                  sc::HW_STREAM_DESCRIPTOR* out, uint32_t bytesToTransfer) {
    if (out == nullptr) {
        return {STATUS_INVALID_PARAMETER, 0};
    }
    if (bytesToTransfer < sc::kStreamDescriptorSize) {
        return {STATUS_INSUFFICIENT_RESOURCES, 0};
    }
    sc::HW_STREAM_DESCRIPTOR descriptor{};
    sc::HW_STREAM_HEADER& header = descriptor.StreamHeader;
    header.NumberOfStreams = 1;
    header.SizeOfHwStreamInformation = sc::kStreamInformationSize;
    header.NumDevPropArrayEntries = tables.deviceCount;
    header.DevicePropertiesArray = tables.device;
    // kTopology and kStandardMedium are static, so their addresses stay valid after this returns.
    header.Topology = &kTopology;

    sc::HW_STREAM_INFORMATION& info = descriptor.StreamInfo[0];
    info.NumberOfPossibleInstances = 1;
    info.DataFlow = ks::KSPIN_DATAFLOW_OUT;
    info.DataAccessible = 1;
    info.NumberOfFormatArrayEntries = offered.count;
    // The descriptor gets a pointer to the caller's list rather than a copy, so a later change to
    // `offered` changes what it shows.
    info.StreamFormatsArray = offered.entries;
    info.NumStreamPropArrayEntries = tables.streamCount;
    info.StreamPropertiesArray = tables.stream;
    info.Category = &ks::PINNAME_VIDEO_CAPTURE;
    info.Name = &ks::PINNAME_VIDEO_CAPTURE;
    info.MediumsCount = 1;
    info.Mediums = &kStandardMedium;

    *out = descriptor;
    return {STATUS_SUCCESS, sc::kStreamDescriptorSize};
}

OpenFormatMatch matchOpenFormat(const OfferedFormats& offered, const ks::KSDATAFORMAT* requested) {
    constexpr OpenFormatMatch kRefused{STATUS_INVALID_PARAMETER, nullptr, 0};
    // The fixed header must be whole before any field after FormatSize is read.
    if (requested == nullptr || requested->FormatSize < sizeof(ks::KSDATAFORMAT)) {
        return kRefused;
    }
    for (uint32_t i = 0; i < offered.count; ++i) {
        const ks::KSDATARANGE& entry = *offered.entries[i];
        // The size is tested only after the identifiers, so the first entry with the same subtype
        // and dimensions wins.
        if (!sameFormatIds(entry, *requested)) {
            continue;
        }
        // A subtype match with a short FormatSize refuses the request at once instead of trying
        // later entries.
        if (requested->Specifier != ks::KSDATAFORMAT_SPECIFIER_VIDEOINFO ||
            requested->FormatSize < sizeof(ks::KS_DATAFORMAT_VIDEOINFOHEADER)) {
            return kRefused;
        }
        const ks::KS_VIDEOINFOHEADER& info =
            reinterpret_cast<const ks::KS_DATAFORMAT_VIDEOINFOHEADER*>(requested)->VideoInfoHeader;
        const ks::KS_BITMAPINFOHEADER& ours = asVideoRange(entry).VideoInfoHeader.bmiHeader;
        // biSizeImage must match as well, for example 921600 for RGB24 640 x 480; a mismatch moves
        // on to the next entry and may end in STATUS_NO_MATCH.
        if (info.bmiHeader.biWidth != ours.biWidth || info.bmiHeader.biHeight != ours.biHeight ||
            info.bmiHeader.biSizeImage != ours.biSizeImage) {
            continue;
        }
        // Cannot wrap, because FormatSize was checked against the header size above.
        const uint32_t available = requested->FormatSize - uint32_t(sizeof(ks::KSDATAFORMAT));
        if (!bitmapHeaderFits(info.bmiHeader.biSize, available)) {
            return kRefused;
        }
        // With biSize 40 this is 88 bytes: the video info header and its bitmap header as the
        // request laid them out.
        const uint32_t size = info.bmiHeader.biSize +
                              (sizeof(ks::KS_VIDEOINFOHEADER) - sizeof(ks::KS_BITMAPINFOHEADER));
        return {STATUS_SUCCESS, &info, size};
    }
    return {STATUS_NO_MATCH, nullptr, 0};
}

FormatResult intersectDataRange(const OfferedFormats& offered, const ks::KSDATARANGE* range,
                                void* buffer, uint32_t bufferSize) {
    if (range == nullptr) {
        return {STATUS_INVALID_PARAMETER, 0};
    }
    // Any other buffer size, 0 included, asks for the format itself.
    const bool sizeQuery = bufferSize == sizeof(uint32_t);
    for (uint32_t i = 0; i < offered.count; ++i) {
        const ks::KSDATARANGE& entry = *offered.entries[i];
        // The size is compared first: it bounds everything else read from the range.
        if (entry.FormatSize != range->FormatSize || !sameFormatIds(entry, *range)) {
            continue;
        }
        if (range->Specifier != ks::KSDATAFORMAT_SPECIFIER_VIDEOINFO) {
            return {STATUS_NO_MATCH, 0};
        }
        const KS_DATARANGE_VIDEO& ours = asVideoRange(entry);
        const KS_DATARANGE_VIDEO& theirs = asVideoRange(*range);
        // Every byte of the configuration capabilities must match, so a range that differs only in
        // its frame interval or bit-rate limits is skipped.
        if (theirs.bFixedSizeSamples != ours.bFixedSizeSamples ||
            theirs.bTemporalCompression != ours.bTemporalCompression ||
            theirs.StreamDescriptionFlags != ours.StreamDescriptionFlags ||
            theirs.MemoryAllocationFlags != ours.MemoryAllocationFlags ||
            std::memcmp(&theirs.ConfigCaps, &ours.ConfigCaps, sizeof ours.ConfigCaps) != 0) {
            continue;
        }
        // The caller's range, not the offered one, is written back.
        return writeIntersection(theirs, buffer, bufferSize, sizeQuery);
    }
    // No match still succeeds: 0 bytes are written, or a zero size for a size query.
    if (sizeQuery) {
        if (buffer == nullptr) {
            return {STATUS_INVALID_PARAMETER, 0};
        }
        const uint32_t none = 0;
        std::memcpy(buffer, &none, sizeof none);
        return {STATUS_SUCCESS, sizeof none};
    }
    return {STATUS_SUCCESS, 0};
}

FormatResult intersectDataRange(const OfferedFormats& offered,
                                const sc::STREAM_DATA_INTERSECT_INFO& info) {
    // The descriptor declares a single stream, number 0.
    if (info.StreamNumber >= 1) {
        return {STATUS_NOT_IMPLEMENTED, 0};
    }
    return intersectDataRange(offered, info.DataRange, info.DataFormatBuffer,
                              info.SizeOfDataFormatBuffer);
}

// The width chooses a list first, then sensor type 7 overrides it at any width, and the 640
// doubling applies last to whichever list was chosen. Example: width 640, sensor 7, doubling gives
// 1333332 up to 4000000.
FrameIntervalList frameIntervals(int32_t width, uint32_t sensorType, bool doubleAt640) {
    FrameIntervalList list = width == 800    ? k800Intervals
                             : width == 1280 ? k1280Intervals
                                             : kStandardIntervals;
    if (sensorType == kIgt99268) {
        list = kIgt99268Intervals;
    }
    if (width == 640 && doubleAt640) {
        // `list` is a copy, so the doubling leaves the constant tables untouched.
        for (int64_t& interval : list) {
            interval *= 2;
        }
    }
    return list;
}

}  // namespace vxcam
