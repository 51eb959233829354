// Fuzz target: the format records a caller hands the stream: the open-stream request's
// data format and the data-intersection request's range, each in memory of exactly the size
// it claims, against the offered list for any format word. What an intersection writes
// must fit the caller's buffer, and for an offered range exactly it must open the stream.
//
// Input: the "ImageFormatControl" word (4 bytes), the intersection's buffer size (2 bytes),
// the open-stream record's length (2 bytes), that record, then the intersection's range.
// A record's FormatSize is cut to the bytes there are (the class hands over no less).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/stream_formats.h"

namespace {

uint32_t readLe(const uint8_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v |= uint32_t(p[i]) << (8 * i);
    }
    return v;
}

// The record in memory of exactly its FormatSize bytes (at least the size field itself).
std::unique_ptr<uint8_t[]> record(const uint8_t* bytes, size_t n) {
    uint8_t head[4] = {};
    std::memcpy(head, bytes, std::min<size_t>(n, sizeof head));
    const uint32_t claimed = std::min<uint32_t>(readLe(head, 4), uint32_t(n));
    const size_t length = std::max<size_t>(claimed, sizeof claimed);
    std::unique_ptr<uint8_t[]> memory = std::make_unique<uint8_t[]>(length);
    std::memcpy(memory.get(), bytes, std::min(n, length));
    std::memcpy(memory.get(), &claimed, sizeof claimed);
    return memory;
}

void openWith(const vxcam::OfferedFormats& offered, const ks::KSDATAFORMAT* format) {
    const vxcam::OpenFormatMatch match = vxcam::matchOpenFormat(offered, format);
    if (match.status != STATUS_SUCCESS) {
        return;
    }
    if (match.videoInfo == nullptr || match.videoInfoSize < sizeof(ks::KS_VIDEOINFOHEADER) ||
        match.videoInfoSize > format->FormatSize - sizeof(ks::KSDATAFORMAT)) {
        std::abort();
    }
    std::unique_ptr<uint8_t[]> copy = std::make_unique<uint8_t[]>(match.videoInfoSize);
    std::memcpy(copy.get(), match.videoInfo, match.videoInfoSize);  // what the open keeps
}

bool offeredExactly(const vxcam::OfferedFormats& offered, const uint8_t* range) {
    uint32_t size = 0;
    std::memcpy(&size, range, sizeof size);
    for (uint32_t i = 0; i < offered.count; ++i) {
        if (offered.entries[i]->FormatSize == size && std::memcmp(offered.entries[i], range, size) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = 8;
    if (size < kHead) {
        return 0;
    }
    const vxcam::OfferedFormats offered = vxcam::chooseFormats(readLe(data, 4));
    if (offered.count == 0 || offered.count > vxcam::kMaxOfferedFormats) {
        std::abort();
    }
    const uint32_t bufferSize = readLe(data + 4, 2);
    const size_t openLength = std::min<size_t>(readLe(data + 6, 2), size - kHead);
    const uint8_t* open = data + kHead;
    const uint8_t* range = open + openLength;
    const size_t rangeLength = size - kHead - openLength;

    std::unique_ptr<uint8_t[]> format = record(open, openLength);
    openWith(offered, reinterpret_cast<const ks::KSDATAFORMAT*>(format.get()));

    std::unique_ptr<uint8_t[]> asked = record(range, rangeLength);
    std::unique_ptr<uint8_t[]> buffer = std::make_unique<uint8_t[]>(bufferSize);
    sc::STREAM_DATA_INTERSECT_INFO info{0, reinterpret_cast<const ks::KSDATARANGE*>(asked.get()),
                                        buffer.get(), bufferSize};
    const vxcam::FormatResult result = vxcam::intersectDataRange(offered, info);
    if (result.bytesWritten > bufferSize) {
        std::abort();
    }
    if (result.status == STATUS_SUCCESS && bufferSize != sizeof(uint32_t) && result.bytesWritten != 0) {
        auto* negotiated = reinterpret_cast<const ks::KSDATAFORMAT*>(buffer.get());
        if (negotiated->FormatSize != result.bytesWritten) {
            std::abort();
        }
        // The result carries the caller's video info header; for an offered range exactly,
        // it must open the stream.
        if (offeredExactly(offered, asked.get()) &&
            vxcam::matchOpenFormat(offered, negotiated).status != STATUS_SUCCESS) {
            std::abort();
        }
    }
    return 0;
}
