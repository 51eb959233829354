#pragma once

#include <cstdint>
#include <span>

#include "usb/usb_descriptors.h"

namespace usb {

class UsbHost;

// How a device answered a control transfer.
enum class ControlOutcome {
    Ack,         // data stage done (`length` bytes) and status stage acknowledged
    Stall,       // the device refused the request
    NoResponse,  // the device did not respond on the bus (the host reports it at once)
    NoAnswer,    // the request never finishes; it stays pending until cancelled or unplugged
};

struct ControlResult {
    ControlOutcome outcome = ControlOutcome::Ack;
    uint32_t length = 0;  // bytes moved in the data stage
};

// A device plugged into a UsbHost. The host calls it from its controller thread, one call
// at a time; the device may call the host's delivery and halt operations from any thread
// other than inside these calls.
class UsbDevice {
public:
    virtual ~UsbDevice() = default;

    // One control transfer. For an OUT request `data` holds the wLength bytes sent; for an
    // IN request it has room for wLength bytes and the device writes its answer there.
    virtual ControlResult controlTransfer(const USB_SETUP_PACKET& setup, uint8_t* data) = 0;

    // The configuration descriptor (all wTotalLength bytes) as the host learned it while
    // enumerating the device; the host builds its pipes from it.
    virtual std::span<const uint8_t> configurationDescriptor() const = 0;

    // The device was plugged into `host` (null: unplugged).
    virtual void attached(UsbHost* host) = 0;
};

}  // namespace usb
