#pragma once

#include <cstdint>

#include "usb/frame_assembler.h"
#include "usb/urb.h"

namespace vxcam {

// Feeds the data of a completed isochronous transfer to `assembler`, packet by packet in the
// order of its packet table. The table is the bus's answer: a packet is fed only when it
// succeeded, is not empty and lies wholly inside the `bufferSize` bytes at `buffer`; one that
// claims bytes outside the buffer is skipped. At most usb::kMaxIsoPackets entries are read,
// whatever NumberOfPackets says, so the URB must have room for that many. Returns the bytes fed.
uint32_t feedIsoPackets(const usb::URB_ISOCH_TRANSFER& transfer, const uint8_t* buffer,
                        uint32_t bufferSize, FrameAssembler& assembler);

}  // namespace vxcam
