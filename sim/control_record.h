#pragma once

#include <cstdint>
#include <vector>

#include "usb/usb_device.h"

namespace vxcam::sim {

// One control request as it reached the camera.
struct ControlRecord {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;
    std::vector<uint8_t> data;  // bytes sent (OUT) or answered (IN)
    usb::ControlOutcome outcome = usb::ControlOutcome::Ack;

    bool isVendor() const { return (bmRequestType & 0x60) == 0x40; }
    bool isIn() const { return (bmRequestType & 0x80) != 0; }
};

}  // namespace vxcam::sim
