/*
 * Builds the camera's device and configuration descriptors as raw byte vectors, in USB's
 * little-endian field order. The configuration holds one interface whose alternate settings each
 * carry the same three endpoints; only the isochronous packet size changes between alternates,
 * rising with the alternate number.
 */
#include "camera_descriptors.h"

#include <array>

#include "usb/usb_descriptors.h"

namespace vxcam::sim {
namespace {

// Low byte first, as USB descriptor fields are.
void put16(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

void endpoint(std::vector<uint8_t>& bytes, uint8_t address, uint8_t attributes, uint16_t packetSize,
              uint8_t interval) {
    bytes.insert(bytes.end(), {7, usb::USB_ENDPOINT_DESCRIPTOR_TYPE, address, attributes});
    put16(bytes, packetSize);
    bytes.push_back(interval);
}

}  // namespace

uint16_t CameraDescriptors::isoPacketSize(uint8_t alternate) {
    static constexpr std::array<uint16_t, kMaxAlternates> kSizes = {0,   128, 256, 384, 512,
                                                                    680, 800, 900, 1023};
    // An alternate past the table reports 0, the same as alternate 0.
    return alternate < kSizes.size() ? kSizes[alternate] : 0;
}

std::vector<uint8_t> CameraDescriptors::device(uint16_t idVendor, uint16_t idProduct) {
    std::vector<uint8_t> bytes{18, usb::USB_DEVICE_DESCRIPTOR_TYPE};
    put16(bytes, 0x0110);                // USB 1.1
    // Device class, subclass and protocol 0 leave the class to each interface; 8 is the control
    // endpoint's maximum packet size.
    bytes.insert(bytes.end(), {0, 0, 0, 8});  // class per interface; 8-byte control packets
    put16(bytes, idVendor);
    put16(bytes, idProduct);
    // Device release 0x0100, the REV_0100 in the hardware identifiers.
    put16(bytes, 0x0100);
    bytes.insert(bytes.end(), {0, 0, 0, 1});  // no strings; one configuration
    return bytes;
}

std::vector<uint8_t> CameraDescriptors::configuration(uint8_t alternates) {
    // The configuration header is 9 bytes, and each alternate adds a 9-byte interface and three
    // 7-byte endpoints: with 9 alternates, 9 + 9 × 30 = 279.
    const uint16_t total = uint16_t(9 + alternates * (9 + kEndpointsPerAlternate * 7));
    std::vector<uint8_t> bytes{9, usb::USB_CONFIGURATION_DESCRIPTOR_TYPE};
    put16(bytes, total);
    // Maximum power is given in 2 mA units, so 250 means 500 mA; 0x80 is the attribute bit USB
    // requires.
    bytes.insert(bytes.end(), {1, 1, 0, 0x80, 250});  // one interface, bus powered, 500 mA
    for (uint8_t alternate = 0; alternate < alternates; ++alternate) {
        // Interface 0 at this alternate, class, subclass and protocol 0xFF (vendor-specific), no
        // string.
        bytes.insert(bytes.end(), {9, usb::USB_INTERFACE_DESCRIPTOR_TYPE, 0, alternate,
                                   kEndpointsPerAlternate, 0xFF, 0xFF, 0xFF, 0});
        // Bits 2 and 3 of the attributes set to 01 mark the endpoint's synchronisation type as
        // asynchronous.
        endpoint(bytes, kIsoEndpoint, usb::USB_ENDPOINT_TYPE_ISOCHRONOUS | 0x04,  // asynchronous
                 isoPacketSize(alternate), 1);
        endpoint(bytes, kBulkEndpoint, usb::USB_ENDPOINT_TYPE_BULK, kBulkPacketSize, 0);
        endpoint(bytes, kInterruptEndpoint, usb::USB_ENDPOINT_TYPE_INTERRUPT, kInterruptPacketSize,
                 kInterruptInterval);
    }
    return bytes;
}

}  // namespace vxcam::sim
