/*
 * Passes each usable packet of a completed isochronous transfer to the frame assembler, in table
 * order, and adds up the bytes it passed.
 */
#include "usb/iso_packet_feed.h"

#include <algorithm>

namespace vxcam {

uint32_t feedIsoPackets(const usb::URB_ISOCH_TRANSFER& transfer, const uint8_t* buffer,
                        uint32_t bufferSize, FrameAssembler& assembler) {
    const uint32_t packets = std::min<uint32_t>(transfer.NumberOfPackets, usb::kMaxIsoPackets);
    uint32_t fed = 0;
    for (uint32_t i = 0; i < packets; ++i) {
        const usb::USBD_ISO_PACKET_DESCRIPTOR& packet = *usb::isoPacket(&transfer, i);
        // Offset is bounded first so that bufferSize - Offset cannot wrap. Testing Offset + Length
        // instead would let 0xFFFFFFF0 + 0x20 wrap to 0x10 and pass. Empty packets are skipped, so
        // feed never sees its no-bytes case.
        if (packet.Length != 0 && usb::usbdSuccess(packet.Status) && packet.Offset <= bufferSize &&
            packet.Length <= bufferSize - packet.Offset) {
            assembler.feed(buffer + packet.Offset, packet.Length);
            fed += packet.Length;
        }
    }
    return fed;
}

}  // namespace vxcam
