// The packet table of a completed isochronous transfer: which packets reach the parser.
#include "usb/iso_packet_feed.h"

#include <gtest/gtest.h>

#include <vector>

namespace vxcam {
namespace {

struct Packet {
    uint32_t offset;
    uint32_t length;
    usb::USBD_STATUS status = usb::USBD_STATUS_SUCCESS;
};

struct Case {
    const char* what;
    std::vector<Packet> packets;
    uint32_t numberOfPackets;  // as the bus reports it
    // The number of bytes expected to reach the assembler, compared with feed's return value.
    uint32_t fed;
};

// The transfer buffer is 1000 bytes; the URB has room for the most packets there can be.
uint32_t feed(const Case& c) {
    // uint64_t words keep the URB aligned, and the +1 rounds the byte size up.
    std::vector<uint64_t> urbWords(usb::isochTransferUrbSize(usb::kMaxIsoPackets) / 8 + 1);
    auto& iso = reinterpret_cast<usb::URB*>(urbWords.data())->UrbIsochronousTransfer;
    for (uint32_t i = 0; i < c.packets.size(); ++i) {
        usb::isoPacket(&iso, i)->Offset = c.packets[i].offset;
        usb::isoPacket(&iso, i)->Length = c.packets[i].length;
        usb::isoPacket(&iso, i)->Status = c.packets[i].status;
    }
    // Set after the table, so a case can report more or fewer packets than it filled.
    iso.NumberOfPackets = c.numberOfPackets;
    std::vector<uint8_t> buffer(1000, 0x11);
    FrameAssembler assembler;
    EXPECT_TRUE(assembler.allocate());
    return feedIsoPackets(iso, buffer.data(), uint32_t(buffer.size()), assembler);
}

TEST(IsoPacketFeed, FeedsOnlyGoodPacketsInsideTheBuffer) {
    // A failed status makes the packet's bytes skipped, as the third case shows.
    const usb::USBD_STATUS crc = usb::usbdStatus(0xC0000001);
    const std::vector<Packet> full(usb::kMaxIsoPackets, Packet{0, 2});
    // Bounds against the 1000-byte buffer: 900 + 101 ends one byte past it and is skipped. 10 +
    // 0xFFFFFFF8 wraps to 2 in 32 bits and is still refused. A reported count of 0xFFFFFFFF feeds
    // only kMaxIsoPackets packets of 2 bytes.
    const Case cases[] = {
        {"packets inside", {{0, 100}, {100, 300}, {400, 600}}, 3, 1000},
        {"an empty packet", {{0, 0}, {0, 10}}, 2, 10},
        {"a failed packet", {{0, 10, crc}, {10, 20}}, 2, 20},
        {"past the end", {{900, 101}, {0, 5}}, 2, 5},
        {"offset beyond the buffer", {{1001, 0x7FFFFFFF}, {1000, 1}}, 2, 0},
        {"length wrapping the offset", {{10, 0xFFFFFFF8}}, 1, 0},
        {"fewer than the table holds", {{0, 5}, {5, 5}, {10, 5}}, 2, 10},
        {"more than a URB holds", full, 0xFFFFFFFF, 2 * usb::kMaxIsoPackets},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(feed(c), c.fed) << c.what;
    }
}

}  // namespace
}  // namespace vxcam
