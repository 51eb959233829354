#pragma once

#include <cstdint>

#include "streamclass/ks.h"
#include "streamclass/stream_class.h"

namespace vxcam {

// Bytes of video extension (KS_FRAME_INFO) after each stream header of a read.
inline constexpr uint32_t kStreamHeaderMediaSpecific = sizeof(ks::KS_FRAME_INFO);

// The i-th stream header of a read request: headers and their frame extensions alternate.
inline ks::KSSTREAM_HEADER* streamHeader(sc::HW_STREAM_REQUEST_BLOCK& srb, uint32_t i) {
    auto* base = reinterpret_cast<uint8_t*>(srb.CommandData.DataBufferArray);
    if (base == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<ks::KSSTREAM_HEADER*>(
        base + i * (sizeof(ks::KSSTREAM_HEADER) + kStreamHeaderMediaSpecific));
}

inline ks::KS_FRAME_INFO* frameInfo(ks::KSSTREAM_HEADER* header) {
    return reinterpret_cast<ks::KS_FRAME_INFO*>(header + 1);
}

// Marks every buffer of a read as carrying no data.
inline void clearDataUsed(sc::HW_STREAM_REQUEST_BLOCK& srb) {
    srb.ActualBytesTransferred = 0;
    for (uint32_t i = 0; i < srb.NumberOfBuffers; ++i) {
        if (ks::KSSTREAM_HEADER* header = streamHeader(srb, i)) {
            header->DataUsed = 0;
        }
    }
}

}  // namespace vxcam
