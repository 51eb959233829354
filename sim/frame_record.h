#pragma once

#include <cstdint>

namespace vxcam::sim {

// What the picture stream sent for one frame, for byte-exact checks by a receiver. A correct
// receiver's slot for the frame holds the header before it, its scan and the header after
// it (markers excluded): `slotLength` bytes whose SlotHash::of is `slotHash`. The header
// after the frame carries `sequence` (StatisticsHeader::sequenceOf of the slot's last 56
// bytes).
struct FrameRecord {
    uint32_t sequence = 0;
    uint64_t slotLength = 0;
    uint64_t slotHash = 0;
    uint32_t faults = 0;        // StreamFault bits that touched the frame (0: none)
    // The slot's bytes reach the receiver as listed. When false (bytes lost, an error restart
    // nearby, a frame too large for a slot, streaming stopped) the receiver may drop the
    // frame, but must never deliver it merged with another.
    bool intact = true;
    bool complete = false;      // every byte up to the closing header has left the camera
    bool pictureValid = true;   // the scan is the encoded picture (no bit flip, truncation, raw data)
    bool overflow = false;      // the closing header reports overflow: the receiver drops it
    bool raw = false;           // raw luminance instead of a scan
    uint32_t bank = 0;          // quantisation bank the frame was compressed with
    uint32_t width = 0;         // picture size
    uint32_t height = 0;
};

}  // namespace vxcam::sim
