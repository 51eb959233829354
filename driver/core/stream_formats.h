#pragma once

#include <array>
#include <cstdint>

#include "kernel/ntstatus.h"
#include "streamclass/ks.h"
#include "streamclass/ks_video.h"
#include "streamclass/stream_descriptor.h"

// The video capture stream's formats: the sixteen data ranges, the list of them the device
// offers, the stream descriptor the class reads, and the format negotiation the open-stream
// and data-intersection requests perform against the offered list. Everything here is
// static data or works on the caller's buffers; nothing allocates.
namespace vxcam {

// Frame sizes, by size index: 88 x 72, 160 x 120, 176 x 144, 320 x 240, 352 x 288,
// 640 x 480, 800 x 600, 1280 x 960. Indices 6 and 7 are the high-resolution sizes.
inline constexpr uint32_t kFrameSizeCount = 8;
inline constexpr uint32_t kFirstHighResolutionSize = 6;

// The sixteen data ranges: RGB24 for size indices 0..7, then I420 for 0..7.
inline constexpr uint32_t kDataRangeCount = 2 * kFrameSizeCount;
extern const std::array<ks::KS_DATARANGE_VIDEO, kDataRangeCount> kDataRanges;
inline const ks::KS_DATARANGE_VIDEO& rgb24Range(uint32_t size) { return kDataRanges[size]; }
inline const ks::KS_DATARANGE_VIDEO& i420Range(uint32_t size) {
    return kDataRanges[kFrameSizeCount + size];
}

// The formats the stream offers, in order, in the shape the stream information points at.
// A high-resolution size and all six normal sizes in both subtypes make 13 entries.
inline constexpr uint32_t kMaxOfferedFormats = 13;
struct OfferedFormats {
    const ks::KSDATARANGE* entries[kMaxOfferedFormats] = {};
    uint32_t count = 0;
};

// The list offered before the device's format word is applied:
// RGB24 640 x 480 down to 160 x 120, then I420 640 x 480 down to 160 x 120.
OfferedFormats initialOfferedFormats();

// The offered list for the "ImageFormatControl" word: bits 0..5 the preferred size index,
// bits 8..15 the enabled size indices. The high-resolution size (1280 x 960 when both are
// enabled) comes first as RGB24 only, then the normal sizes in RGB24 and then in I420, each
// run led by the preferred size (offered whether or not its bit is set) and going on with
// the enabled ones from 640 x 480 down. A word whose preferred index is above 7, or which
// leaves nothing to offer, keeps the initial list. Called once per device, after the
// per-sensor values are read.
OfferedFormats chooseFormats(uint32_t imageFormatControl);

// Result of an operation that writes into a caller's buffer.
struct FormatResult {
    NTSTATUS status;
    uint32_t bytesWritten;
};

// The property tables the descriptor points at (they belong to the property handlers).
struct PropertyTables {
    const ks::KSPROPERTY_SET* device = nullptr;
    uint32_t deviceCount = 0;
    const ks::KSPROPERTY_SET* stream = nullptr;
    uint32_t streamCount = 0;
};

// SRB_GET_STREAM_INFO: fills `out` (a whole native descriptor, as the class hands it over)
// with the stream header and the one stream's information. `bytesToTransfer` is the
// request's size in the class's protocol. STATUS_INSUFFICIENT_RESOURCES below 120 bytes
// and STATUS_INVALID_PARAMETER for a null `out`, with nothing written; otherwise success
// with 120 bytes. The descriptor points into `offered` and `tables`, which must therefore
// live as long as the device.
FormatResult copyStreamDescriptor(const OfferedFormats& offered, const PropertyTables& tables,
                                  sc::HW_STREAM_DESCRIPTOR* out, uint32_t bytesToTransfer);

// Outcome of matching an open-stream request's format.
struct OpenFormatMatch {
    // STATUS_SUCCESS: an offered format matches, and `videoInfoSize` bytes from `videoInfo`
    // (the request's video info header with its bitmap header) are the copy to keep.
    // STATUS_NO_MATCH: none matches; the stream opens without a format.
    // STATUS_INVALID_PARAMETER: the request is refused (a matching format whose specifier
    // is not VIDEOINFO, or a request whose sizes do not hold what they claim).
    NTSTATUS status;
    const ks::KS_VIDEOINFOHEADER* videoInfo;
    uint32_t videoInfoSize;
};

// SRB_OPEN_STREAM format matching: the first offered format with the request's major
// format, subtype and specifier and then its width, height and image size. The request's
// FormatSize bounds everything read from it.
OpenFormatMatch matchOpenFormat(const OfferedFormats& offered, const ks::KSDATAFORMAT* requested);

// SRB_GET_DATA_INTERSECTION for stream 0: `range` matches an offered range only when it is
// identical to it in the format identifiers, size, sample and allocation flags and the
// whole configuration capabilities. A buffer of exactly 4 bytes is a size query.
// - Match, size query: the needed size (biSize + 112) as a 32-bit value; 4 bytes.
// - Match: the video data format built from `range` with its image size worked out from
//   its bitmap header; STATUS_BUFFER_TOO_SMALL (nothing written) when it does not fit.
// - No match: success, with 0 written as the size for a size query (4 bytes) and nothing
//   otherwise; STATUS_NO_MATCH for a matching range whose specifier is not VIDEOINFO.
// - STATUS_INVALID_PARAMETER for a null range or buffer, for a bitmap header size other
//   than the one the range has room for, or an image size beyond 32 bits.
FormatResult intersectDataRange(const OfferedFormats& offered, const ks::KSDATARANGE* range,
                                void* buffer, uint32_t bufferSize);

// The same from the class's intersect information; STATUS_NOT_IMPLEMENTED for a stream
// other than 0.
FormatResult intersectDataRange(const OfferedFormats& offered,
                                const sc::STREAM_DATA_INTERSECT_INFO& info);

// The seven frame intervals (100 ns units) the video-control property reports for a frame
// width. The IGT99268 (sensor type 7) has a list of its own. `doubleAt640` doubles each
// interval of a 640-wide list (the bridge's slow clock).
inline constexpr uint32_t kFrameIntervalCount = 7;
using FrameIntervalList = std::array<int64_t, kFrameIntervalCount>;
FrameIntervalList frameIntervals(int32_t width, uint32_t sensorType, bool doubleAt640);

}  // namespace vxcam
