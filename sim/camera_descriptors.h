#pragma once

#include <cstdint>
#include <vector>

namespace vxcam::sim {

// The camera's USB descriptors. Interface 0 has `alternates` settings; each has three IN
// endpoints in this order: isochronous 0x81 (pipe 0), bulk 0x82 (pipe 1), interrupt 0x83
// (pipe 2). Alternate 0 has no isochronous bandwidth.
struct CameraDescriptors {
    static constexpr uint8_t kMaxAlternates = 9;
    static constexpr uint8_t kEndpointsPerAlternate = 3;
    static constexpr uint8_t kIsoEndpoint = 0x81;
    static constexpr uint8_t kBulkEndpoint = 0x82;
    static constexpr uint8_t kInterruptEndpoint = 0x83;
    static constexpr uint16_t kBulkPacketSize = 64;
    static constexpr uint16_t kInterruptPacketSize = 1;  // one byte per button event
    static constexpr uint8_t kInterruptInterval = 10;    // ms

    // Isochronous packet size of an alternate setting (0..8).
    static uint16_t isoPacketSize(uint8_t alternate);

    static std::vector<uint8_t> device(uint16_t idVendor, uint16_t idProduct);
    static std::vector<uint8_t> configuration(uint8_t alternates);
};

}  // namespace vxcam::sim
