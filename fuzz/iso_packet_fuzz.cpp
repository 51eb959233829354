// Fuzz target: the packet table of a completed isochronous transfer, as the bus hands it
// back: how many packets, and each packet's offset, length and status. Only packets wholly
// inside the transfer buffer may reach the frame assembler.
//
// Input: packet count (2 bytes, little-endian; more than a URB holds is allowed), buffer
// size (2 bytes, at most the driver's isochronous buffer), then per packet its offset and
// length (4 bytes each) and a status byte (0: success), then the bytes the buffer is filled
// with (repeated).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "usb/camera_device.h"
#include "usb/frame_assembler.h"
#include "usb/iso_packet_feed.h"
#include "usb/urb.h"

namespace {

constexpr size_t kPacketRecord = 9;
constexpr uint32_t kMaxBuffer = vxcam::CameraDevice::kIsoBufferSize;

uint32_t readLe(const uint8_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v |= uint32_t(p[i]) << (8 * i);
    }
    return v;
}

class Counter : public vxcam::FrameCompletionSink {
public:
    vxcam::FrameAssembler* assembler = nullptr;
    void frameCompleted(vxcam::FrameSlot& slot) override {
        if (slot.fill > vxcam::FrameAssembler::kFrameBufferSize) {
            std::abort();
        }
        // Consumed at once, so that the next frame finds a slot.
        if (assembler->acquireSlot(vxcam::SlotUse::Reading) != nullptr) {
            assembler->releaseSlot(vxcam::SlotUse::Reading);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Counter counter;
    static vxcam::FrameAssembler assembler(&counter);
    static const bool ready = [] {
        counter.assembler = &assembler;
        return assembler.allocate();
    }();
    if (!ready || size < 4) {
        return 0;
    }
    const uint32_t packets = readLe(data, 2);
    const uint32_t bufferSize = readLe(data + 2, 2) % (kMaxBuffer + 1);
    data += 4;
    size -= 4;

    // The URB has room for the most packets a transfer can carry, as the driver's have.
    const size_t urbBytes = usb::isochTransferUrbSize(usb::kMaxIsoPackets);
    auto urbMemory = std::make_unique<uint64_t[]>(urbBytes / sizeof(uint64_t) + 1);
    auto* urb = reinterpret_cast<usb::URB*>(urbMemory.get());
    usb::URB_ISOCH_TRANSFER& iso = urb->UrbIsochronousTransfer;
    iso.NumberOfPackets = packets;
    uint32_t claimed = 0;
    for (uint32_t i = 0; i < usb::kMaxIsoPackets && size >= kPacketRecord; ++i) {
        usb::USBD_ISO_PACKET_DESCRIPTOR* packet = usb::isoPacket(&iso, i);
        packet->Offset = readLe(data, 4);
        packet->Length = readLe(data + 4, 4);
        packet->Status = data[8] == 0 ? usb::USBD_STATUS_SUCCESS : usb::usbdStatus(0xC0000000u | data[8]);
        if (i < packets && packet->Length != 0 && usb::usbdSuccess(packet->Status) &&
            packet->Offset <= bufferSize && packet->Length <= bufferSize - packet->Offset) {
            claimed += packet->Length;
        }
        data += kPacketRecord;
        size -= kPacketRecord;
    }

    // Exactly the buffer's size, so that a read past it is caught.
    std::unique_ptr<uint8_t[]> buffer = std::make_unique<uint8_t[]>(bufferSize);
    for (uint32_t i = 0; i < bufferSize && size != 0; ++i) {
        buffer[i] = data[i % size];
    }
    assembler.restart();
    const uint32_t fed = vxcam::feedIsoPackets(iso, buffer.get(), bufferSize, assembler);
    if (fed != claimed || assembler.carryLength() > vxcam::FrameAssembler::kCarrySize) {
        std::abort();
    }
    return 0;
}
