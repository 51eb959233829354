#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "picture422.h"
#include "quant_tables.h"

namespace vxcam::sim {

// The bridge's compressor, done with libjpeg-turbo: baseline sequential JPEG of a 4:2:2
// picture (Y sampled 2 x 1, Cb and Cr 1 x 1, so an MCU is 16 x 8: Y0 Y1 Cb Cr), the annex K
// Huffman tables, no restart interval, the given quantisation tables (a 0 entry counts as 1).
// One compressor object is kept and reused; not for use by two threads at once.
class FrameEncoder {
public:
    FrameEncoder();
    ~FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    // A complete JPEG file (SOI .. EOI, no JFIF or Adobe segment); empty on failure.
    std::vector<uint8_t> EncodeFile(const Picture422& picture, const QuantTables& tables);
    // What the bridge sends of it: the bare entropy-coded scan (FF stuffed as FF 00, the last
    // byte padded with 1 bits), without SOI, tables, SOS or EOI.
    std::vector<uint8_t> EncodeScan(const Picture422& picture, const QuantTables& tables);

    // The entropy-coded segment of a file: after the SOS segment, up to the final EOI; empty
    // when the file has no scan.
    static std::vector<uint8_t> ExtractScan(std::span<const uint8_t> jpeg);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vxcam::sim
