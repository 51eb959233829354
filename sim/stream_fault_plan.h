#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "usb/usb_host.h"

namespace vxcam::sim {

// What can go wrong on the picture stream. Each kind counts in its own unit: packets (one
// isochronous packet or one bulk transfer), transfers (URBs, counted as the stream starts
// filling them) or frames (by sequence number).
enum class StreamFault : uint32_t {
    // per packet
    ErrorPacket = 1u << 0,       // the packet carries its bytes with an error status; they are lost
    ZeroLengthPacket = 1u << 1,  // an empty packet is sent first; nothing is lost
    ShortPacket = 1u << 2,       // the packet carries half its size; nothing is lost
    // per transfer
    FailedTransfer = 1u << 3,    // the transfer completes as failed before it got any data
    Stall = 1u << 4,             // the endpoint halts until the driver resets its pipe
    // per frame
    SplitMarker = 1u << 5,       // the packet carrying the frame's closing marker ends after FF FF 00
    DoubleMarker = 1u << 6,      // a false marker 20 bytes before the frame's closing marker
    BitFlip = 1u << 7,           // one bit of the scan inverted
    TruncatedScan = 1u << 8,     // only the first half of the scan is sent
    OversizeFrame = 1u << 9,     // the scan is padded past the 618,496 bytes of a frame slot
    Overflow = 1u << 10,         // the closing header reports overflow (quality step 1)
    Unplug = 1u << 11,           // the camera is unplugged halfway through the frame's scan
    // observed, not planned
    DataLost = 1u << 12,         // real-time pacing found no isochronous transfer waiting
    StreamEnded = 1u << 13,      // streaming stopped before the frame was sent
};

inline constexpr uint32_t operator|(StreamFault a, StreamFault b) { return uint32_t(a) | uint32_t(b); }
inline constexpr uint32_t operator|(uint32_t a, StreamFault b) { return a | uint32_t(b); }
inline constexpr bool has(uint32_t set, StreamFault f) { return (set & uint32_t(f)) != 0; }

// One planned fault: it fires at index `at` (in the kind's unit), then for `run` consecutive
// indices; with `every` > 0 the same again every `every` indices. With `perMille` > 0 each
// index the schedule selects fires only with that chance, drawn deterministically from
// `seed` and the index.
struct FaultRule {
    StreamFault kind = StreamFault::ErrorPacket;
    uint64_t at = 0;
    uint64_t run = 1;
    uint64_t every = 0;
    uint32_t perMille = 0;
    uint64_t seed = 1;
    // Error packets: the packet status. Failed transfers: IRP and URB status.
    NTSTATUS irpStatus = STATUS_UNSUCCESSFUL;
    usb::USBD_STATUS usbdStatus = usb::USBD_STATUS_CRC;

    bool firesAt(uint64_t index) const;

    static FaultRule once(StreamFault kind, uint64_t at, uint64_t run = 1);
    static FaultRule periodic(StreamFault kind, uint64_t first, uint64_t every, uint64_t run = 1);
    static FaultRule random(StreamFault kind, uint32_t perMille, uint64_t seed);
    // `run` failed transfers from transfer `at`, with the given statuses.
    static FaultRule failedTransfers(uint64_t at, uint64_t run,
                                     usb::USBD_STATUS usbd = usb::USBD_STATUS_DEV_NOT_RESPONDING,
                                     NTSTATUS irp = STATUS_UNSUCCESSFUL);
};

// The faults planned for a stream; empty: none.
class StreamFaultPlan {
public:
    StreamFaultPlan& add(const FaultRule& rule) {
        rules_.push_back(rule);
        return *this;
    }
    // The first rule of `kind` that fires at `index`.
    std::optional<FaultRule> fires(StreamFault kind, uint64_t index) const;
    bool empty() const { return rules_.empty(); }

private:
    std::vector<FaultRule> rules_;
};

}  // namespace vxcam::sim
