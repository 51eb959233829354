#pragma once

#include <cstdint>

#include "usb/irp.h"
#include "usb/pool_block.h"
#include "usb/urb.h"

namespace vxcam {

class CameraDevice;

// One asynchronous transfer the driver keeps in flight: its IRP (allocated once with the
// lower device's stack size + 1 and reused for every submission), its URB, its buffer and
// the camera it belongs to. The slot is the completion routine's context.
struct TransferSlot {
    kernel::IrpPtr irp;
    PoolBlock<usb::URB> urb;
    PoolBlock<uint8_t> buffer;
    uint32_t bufferSize = 0;
    CameraDevice* device = nullptr;
    bool isochronous = false;  // a video transfer on the isochronous pipe

    // Video transfers only, guarded by the camera's feed lock: the order number of the
    // current submission, and whether its completion waits for an earlier one to be fed.
    uint32_t ticket = 0;
    bool parked = false;
    // Non-zero while submitted and not yet completed (interlocked).
    int32_t inFlight = 0;

    bool allocated() const { return irp && urb && buffer; }
};

}  // namespace vxcam
