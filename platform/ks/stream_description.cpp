/*
 * Reads the adapter's stream information through one host request and copies each output stream's
 * category, name and video ranges into descriptions the caller owns. describeOutputStreams sends
 * and checks the request, then walks the streams it holds. describe copies one stream, keeping
 * only the ranges isVideoRange accepts.
 */
#include "ks/stream_description.h"

#include <algorithm>
#include <cstring>

#include "streamclass/stream_class_host.h"
#include "streamclass/stream_descriptor.h"

namespace ks {
namespace {

bool isVideoRange(const KSDATARANGE& range) {
    // The size test lets describe copy a full KS_DATARANGE_VIDEO without reading past a shorter
    // range.
    return range.FormatSize >= sizeof(KS_DATARANGE_VIDEO) &&
           range.MajorFormat == KSDATAFORMAT_TYPE_VIDEO &&
           range.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO;
}

StreamDescription describe(uint32_t number, const sc::HW_STREAM_INFORMATION& info) {
    StreamDescription stream;
    stream.number = number;
    stream.category = info.Category != nullptr ? *info.Category : GUID{};
    stream.name = info.Name != nullptr ? *info.Name : GUID{};
    for (uint32_t i = 0; info.StreamFormatsArray != nullptr && i < info.NumberOfFormatArrayEntries;
         ++i) {
        const KSDATARANGE* range = info.StreamFormatsArray[i];
        if (range != nullptr && isVideoRange(*range)) {
            KS_DATARANGE_VIDEO copy;
            std::memcpy(&copy, range, sizeof copy);
            stream.ranges.push_back(copy);
        }
    }
    return stream;
}

}  // namespace

NTSTATUS describeOutputStreams(sc::Adapter& adapter, std::vector<StreamDescription>& streams) {
    streams.clear();
    sc::Request& request = adapter.newStreamInfo();
    const NTSTATUS status = adapter.call(request);
    if (status != STATUS_SUCCESS) {
        // Any other success status, such as pending, becomes STATUS_UNSUCCESSFUL, so a caller
        // testing ntSuccess sees a failure.
        return ntSuccess(status) ? STATUS_UNSUCCESSFUL : status;  // not completed in time
    }
    const sc::HW_STREAM_DESCRIPTOR* descriptor = sc::Adapter::descriptorOf(request);
    const uint32_t held = uint32_t(std::size(descriptor->StreamInfo));
    // Clamped to the entries the request holds: with 3 streams reported and 1 entry held, only
    // stream 0 is read.
    const uint32_t count = std::min(descriptor->StreamHeader.NumberOfStreams, held);
    for (uint32_t number = 0; number < count; ++number) {
        const sc::HW_STREAM_INFORMATION& info = descriptor->StreamInfo[number];
        if (info.DataFlow == KSPIN_DATAFLOW_OUT) {
            streams.push_back(describe(number, info));
        }
    }
    return STATUS_SUCCESS;
}

}  // namespace ks
