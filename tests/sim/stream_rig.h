/*
 * Holds two test helpers. StreamRig plugs a SimulatedCamera into a UsbHost and selects the
 * configuration in its constructor. Tests then write bridge registers, pick an alternate and call
 * start(), which keeps two transfers circulating on the isochronous or bulk pipe. Each read()
 * gathers the packets of completed transfers into `received` and their statuses into
 * `completions`. The isochronous packet size comes from pipes_[0], so an alternate is selected
 * before start(true). ParsedStream splits the concatenated good bytes into frames at six-byte
 * markers.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bus_request.h"
#include "kernel/pool.h"
#include "sim/simulated_camera.h"
#include "usb/usb_host.h"
#include "usb/usbd_interface.h"

namespace vxcam::test {

// A camera on a host, driven the way a driver would: configuration, alternate settings,
// register writes by vendor request and transfers kept in flight on the video pipes. What
// arrives is kept packet by packet.
class StreamRig {
public:
    // Endpoint addresses of pipes_[0] and pipes_[1], used to ask the host whether the active pipe
    // has halted.
    static constexpr uint8_t kIso = 0x81, kBulk = 0x82;

    // One entry per isochronous packet, or one per bulk transfer.
    struct Packet {
        std::vector<uint8_t> bytes;
        usb::USBD_STATUS status = 0;
        size_t transfer = 0;  // index of the completed transfer it came in
    };
    // The IRP status and URB header status of one completed transfer. Packet::transfer indexes
    // this list.
    struct Completion {
        NTSTATUS irp = 0;
        usb::USBD_STATUS urb = 0;
    };

    // The camera is plugged in before configure() because configure() sends its request through
    // host.deviceObject().
    StreamRig() {
        host.plug(camera);
        camera.pictureStream().setPacing(sim::Pacing::AsFastAsTaken);
        configure();
    }
    // Unplugging completes the transfers still in flight; their completions run before the
    // slots that hold them go.
    ~StreamRig() {
        host.unplug();
        // A host that is not idle within 5 s is reported as a failure, but the destructor still
        // finishes.
        EXPECT_TRUE(host.waitUntilIdle(5000));
    }

    // config_ keeps the descriptor as a member because the interface pointer returned by the
    // parser points into it. After the create call, list[0].Interface points into the URB, so the
    // three pipe records are copied before freePool releases that URB.
    void configure() {
        std::span<const uint8_t> bytes = camera.configurationDescriptor();
        config_.assign(bytes.begin(), bytes.end());
        auto* cfg = reinterpret_cast<const usb::USB_CONFIGURATION_DESCRIPTOR*>(config_.data());
        usb::USBD_INTERFACE_LIST_ENTRY list[2] = {
            {usb::USBD_ParseConfigurationDescriptorEx(cfg, cfg, 0, 0, -1, -1, -1), nullptr}, {nullptr, nullptr}};
        usb::URB* urb = usb::USBD_CreateConfigurationRequestEx(cfg, list);
        BusRequest request;
        ASSERT_EQ(request.sendAndWait(host.deviceObject(), urb), STATUS_SUCCESS);
        configurationHandle_ = urb->UrbSelectConfiguration.ConfigurationHandle;
        for (uint32_t i = 0; i < 3; ++i) {
            pipes_[i] = *usb::pipeInformation(list[0].Interface, i);
        }
        kernel::freePool(urb);
    }

    // The URB is built in 64-bit words for alignment, with 8 spare words, and has room for three
    // pipes. pipes_ is replaced only on success, so on failure the earlier handles stay.
    NTSTATUS selectAlternate(uint8_t alternate) {
        std::vector<uint64_t> words((usb::selectInterfaceUrbSize(3) + 7) / 8 + 8);
        auto* urb = reinterpret_cast<usb::URB*>(words.data());
        usb::URB_SELECT_INTERFACE& select = urb->UrbSelectInterface;
        select.Hdr = {usb::selectInterfaceUrbLength(3), usb::URB_FUNCTION_SELECT_INTERFACE, 0, nullptr, 0};
        select.ConfigurationHandle = configurationHandle_;
        select.Interface.Length = usb::interfaceInformationLength(3);
        select.Interface.AlternateSetting = alternate;
        select.Interface.NumberOfPipes = 3;
        BusRequest request;
        const NTSTATUS status = request.sendAndWait(host.deviceObject(), urb);
        if (status == STATUS_SUCCESS) {
            for (uint32_t i = 0; i < 3; ++i) {
                pipes_[i] = *usb::pipeInformation(&select.Interface, i);
            }
        }
        return status;
    }

    // The values are copied into a mutable buffer for TransferBuffer. Value carries the first
    // register, and a multi-byte run fills the registers after it in ascending order.
    NTSTATUS writeRegisters(uint16_t first, std::span<const uint8_t> values) {
        std::vector<uint8_t> data(values.begin(), values.end());
        usb::URB urb{};
        usb::URB_CONTROL_VENDOR_OR_CLASS_REQUEST& v = urb.UrbControlVendorClassRequest;
        v.Hdr = {usb::kUrbControlRequestLength, usb::URB_FUNCTION_VENDOR_INTERFACE, 0, nullptr, 0};
        v.TransferFlags = 0;  // out
        v.TransferBufferLength = uint32_t(data.size());
        v.TransferBuffer = data.data();
        v.Request = sim::SimulatedCamera::kWriteRegisters;
        v.Value = first;
        BusRequest request;
        return request.sendAndWait(host.deviceObject(), &urb);
    }
    NTSTATUS writeRegister(uint16_t reg, uint8_t value) { return writeRegisters(reg, std::span(&value, 1)); }

    // The bridge set up for a `width` x `height` window (multiples of 16), unity gains.
    void setUpBridge(uint32_t width, uint32_t height, uint8_t scale = 0) {
        // Three gains of 32 go to 0x05, 0x06 and 0x07 in one request. Width and height are stored
        // in units of 16, so 640 x 480 writes 40 and 30. `scale` goes into the upper nibble of
        // 0x18.
        const uint8_t gains[] = {32, 32, 32};
        ASSERT_EQ(writeRegisters(0x05, gains), STATUS_SUCCESS);
        ASSERT_EQ(writeRegister(0x15, uint8_t(width / 16)), STATUS_SUCCESS);
        ASSERT_EQ(writeRegister(0x16, uint8_t(height / 16)), STATUS_SUCCESS);
        ASSERT_EQ(writeRegister(0x18, uint8_t(scale << 4)), STATUS_SUCCESS);
    }
    void videoOn(bool on) { ASSERT_EQ(writeRegister(0x01, on ? 0x04 : 0x00), STATUS_SUCCESS); }

    // Tables into the staging registers, then the bank select to `bank`.
    void loadTables(const sim::QuantTables& tables, uint32_t bank) {
        std::vector<uint8_t> bytes(tables.luma.begin(), tables.luma.end());
        bytes.insert(bytes.end(), tables.chroma.begin(), tables.chroma.end());
        ASSERT_EQ(writeRegisters(0x100, bytes), STATUS_SUCCESS);
        // Register 0x18 is read back so that only bit 6 changes to carry `bank`, and the scale
        // bits written by setUpBridge survive.
        const uint8_t reg18 = camera.registerValue(0x18);
        ASSERT_EQ(writeRegister(0x18, uint8_t((reg18 & ~0x40) | (bank << 6))), STATUS_SUCCESS);
    }

    // Puts two transfers in flight on the isochronous pipe (`packets` packets each) or the
    // bulk pipe (1024 bytes); they stay in flight (resubmitted by read()) until unplugged.
    void start(bool iso, uint32_t packets = 8) {
        // The packet size is read from pipes_[0]. Under alternate 0 it is 0, so each isochronous
        // buffer would be empty.
        iso_ = iso;
        packets_ = packets;
        const uint32_t packetSize = pipes_[0].MaximumPacketSize;
        for (Slot& slot : slots_) {
            slot.buffer.assign(iso ? packets * packetSize : 1024, 0);
            // Sized for an isochronous URB of `packets` packets, rounded up to 8-byte words plus 8
            // spare words. This buffer is reused for bulk transfers too.
            slot.urb.assign((usb::isochTransferUrbSize(packets) + 7) / 8 + 8, 0);
            submit(slot);
        }
    }

    // Waits for `transfers` completions in turn, keeps what they brought and resubmits them
    // (resetting a halted pipe first).
    void read(size_t transfers) {
        // Slots were submitted alternately, and next_ flips after each one, so completions are
        // awaited in submission order. A 5 s timeout fails the test and ends the loop.
        for (size_t done = 0; done < transfers; ++done) {
            Slot& slot = slots_[next_];
            next_ ^= 1;
            const NTSTATUS status = slot.request.wait(5000);
            ASSERT_NE(status, STATUS_TIMEOUT) << "transfer " << done;
            collect(slot, status);
            // A halted pipe fails every transfer until it is reset, so the reset comes before the
            // slot is resubmitted.
            if (host.endpointHalted(iso_ ? kIso : kBulk)) {
                ASSERT_EQ(resetPipe(iso_ ? 0 : 1), STATUS_SUCCESS);
            }
            submit(slot);
        }
    }

    // Waits only on the slot that read() would take next, without collecting or resubmitting it.
    bool completedWithin(int64_t milliseconds) {
        return slots_[next_].request.wait(milliseconds) != STATUS_TIMEOUT;
    }

    // `pipe` indexes pipes_: 0 is isochronous, 1 is bulk and 2 is interrupt.
    NTSTATUS resetPipe(uint32_t pipe) {
        usb::URB urb{};
        urb.UrbPipeRequest.Hdr = {usb::kUrbPipeRequestLength, usb::URB_FUNCTION_RESET_PIPE, 0, nullptr, 0};
        urb.UrbPipeRequest.PipeHandle = pipes_[pipe].PipeHandle;
        BusRequest request;
        return request.sendAndWait(host.deviceObject(), &urb);
    }

    // The good bytes in arrival order (error packets skipped, as a driver does).
    std::vector<uint8_t> goodBytes() const {
        std::vector<uint8_t> bytes;
        for (const Packet& p : received) {
            if (usb::usbdSuccess(p.status)) {
                bytes.insert(bytes.end(), p.bytes.begin(), p.bytes.end());
            }
        }
        return bytes;
    }

    sim::SimulatedCamera camera;
    usb::UsbHost host;
    std::vector<Packet> received;
    std::vector<Completion> completions;

private:
    struct Slot {
        std::vector<uint8_t> buffer;
        std::vector<uint64_t> urb;
        BusRequest request;
    };

    void submit(Slot& slot) {
        // The whole URB is zeroed because the host writes lengths and statuses into it on
        // completion, and stale values would carry into the next submission.
        std::fill(slot.urb.begin(), slot.urb.end(), 0);
        auto* urb = reinterpret_cast<usb::URB*>(slot.urb.data());
        if (iso_) {
            const uint32_t packetSize = pipes_[0].MaximumPacketSize;
            usb::URB_ISOCH_TRANSFER& t = urb->UrbIsochronousTransfer;
            t.Hdr = {usb::isochTransferUrbLength(packets_), usb::URB_FUNCTION_ISOCH_TRANSFER, 0, nullptr, 0};
            t.PipeHandle = pipes_[0].PipeHandle;
            t.TransferFlags = usb::USBD_TRANSFER_DIRECTION_IN | usb::USBD_START_ISO_TRANSFER_ASAP;
            t.TransferBuffer = slot.buffer.data();
            t.TransferBufferLength = uint32_t(slot.buffer.size());
            t.NumberOfPackets = packets_;
            for (uint32_t i = 0; i < packets_; ++i) {
                // Packet i starts at i * packetSize. The host fills in each packet's Length and
                // Status.
                usb::isoPacket(&t, i)->Offset = i * packetSize;
            }
        } else {
            usb::URB_BULK_OR_INTERRUPT_TRANSFER& t = urb->UrbBulkOrInterruptTransfer;
            t.Hdr = {usb::kUrbBulkOrInterruptTransferLength, usb::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, 0,
                     nullptr, 0};
            t.PipeHandle = pipes_[1].PipeHandle;
            t.TransferFlags = usb::USBD_TRANSFER_DIRECTION_IN | usb::USBD_SHORT_TRANSFER_OK;
            t.TransferBuffer = slot.buffer.data();
            // Reset to 1024 each time, because a completion overwrites TransferBufferLength with
            // the number of bytes received.
            t.TransferBufferLength = 1024;
        }
        slot.request.send(host.deviceObject(), urb);
    }

    // Isochronous transfers record every packet, including empty and failed ones, with its own
    // status. A successful bulk transfer records its first n received bytes, and a failed one
    // records an empty packet carrying the URB status.
    void collect(Slot& slot, NTSTATUS status) {
        auto* urb = reinterpret_cast<usb::URB*>(slot.urb.data());
        completions.push_back({status, urb->UrbHeader.Status});
        const size_t index = completions.size() - 1;
        if (iso_) {
            usb::URB_ISOCH_TRANSFER& t = urb->UrbIsochronousTransfer;
            for (uint32_t i = 0; i < packets_; ++i) {
                const usb::USBD_ISO_PACKET_DESCRIPTOR* p = usb::isoPacket(&t, i);
                const uint8_t* at = slot.buffer.data() + p->Offset;
                received.push_back({std::vector<uint8_t>(at, at + p->Length), p->Status, index});
            }
        } else if (status == STATUS_SUCCESS) {
            const uint32_t n = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
            received.push_back({std::vector<uint8_t>(slot.buffer.begin(), slot.buffer.begin() + n), 0, index});
        } else {
            received.push_back({{}, urb->UrbHeader.Status, index});
        }
    }

    std::array<Slot, 2> slots_;
    // The slot whose completion read() and completedWithin() wait for next.
    size_t next_ = 0;
    // iso_ and packets_ are set by start() and read again by submit() and collect() on every
    // resubmission.
    bool iso_ = true;
    uint32_t packets_ = 8;
    std::vector<uint8_t> config_;
    usb::USBD_CONFIGURATION_HANDLE configurationHandle_ = nullptr;
    // Copied from the select responses. Index 0 is isochronous, 1 is bulk and 2 is interrupt.
    std::array<usb::USBD_PIPE_INFORMATION, 3> pipes_{};
};

// The stream's grammar read back independently: marker, header, then scan and header after
// every further marker; a marker followed by another within its 56 header bytes is not a
// frame start (the bytes up to the second one are dropped). `frames[i].slot` is what a
// receiver's slot holds (header before, scan, header after).
struct ParsedStream {
    struct Frame {
        std::vector<uint8_t> slot;
        // A slot is always built from 56 header bytes, the scan and 56 trailer bytes, so it holds
        // at least 112 bytes and the scan is what lies between.
        std::span<const uint8_t> scan() const { return std::span(slot).subspan(56, slot.size() - 112); }
        std::span<const uint8_t> trailer() const { return std::span(slot).last(56); }
    };
    bool startsWithMarker = false;
    std::vector<Frame> frames;

    // A marker plus its header takes 62 bytes. Parsing starts only if the stream opens with a
    // marker, and a final frame whose trailing header is not complete is dropped.
    static ParsedStream parse(std::span<const uint8_t> bytes) {
        static constexpr uint8_t kMarker[] = {0xFF, 0xFF, 0x00, 0xC4, 0xC4, 0x96};
        // Returns bytes.size() when no marker is found, so the `+ 62 > size` checks that follow
        // end the parse.
        auto find = [&](size_t from) {
            for (size_t i = from; i + 6 <= bytes.size(); ++i) {
                if (std::memcmp(bytes.data() + i, kMarker, 6) == 0) {
                    return i;
                }
            }
            return bytes.size();
        };
        ParsedStream parsed;
        parsed.startsWithMarker = bytes.size() >= 62 && find(0) == 0;
        if (!parsed.startsWithMarker) {
            return parsed;
        }
        size_t header = 6;
        for (;;) {
            // The search starts after the current header, so marker bytes inside a header are not
            // taken as a boundary.
            const size_t marker = find(header + 56);
            if (marker + 62 > bytes.size()) {
                return parsed;
            }
            const size_t second = find(marker + 6);
            // The second marker starts within the first one's 62 bytes. For example, with the
            // header at 6, a marker at 162 and a second at 170, the slot is bytes 6 to 161 plus
            // 176 to 231, for 212 bytes, and the next header starts at 176.
            if (second < marker + 62) {
                if (second + 62 > bytes.size()) {
                    return parsed;
                }
                Frame frame;
                frame.slot.assign(bytes.begin() + ptrdiff_t(header), bytes.begin() + ptrdiff_t(marker));
                frame.slot.insert(frame.slot.end(), bytes.begin() + ptrdiff_t(second + 6),
                                  bytes.begin() + ptrdiff_t(second + 62));
                parsed.frames.push_back(std::move(frame));
                header = second + 6;
                continue;
            }
            // In the normal case the header is at 6 and the marker at 162, so the slot is 56
            // header bytes, the 100 bytes from 62 to 161 and 56 bytes from 168. The next frame's
            // header begins at 168.
            Frame frame;
            frame.slot.assign(bytes.begin() + ptrdiff_t(header), bytes.begin() + ptrdiff_t(header + 56));
            frame.slot.insert(frame.slot.end(), bytes.begin() + ptrdiff_t(header + 56), bytes.begin() + ptrdiff_t(marker));
            frame.slot.insert(frame.slot.end(), bytes.begin() + ptrdiff_t(marker + 6), bytes.begin() + ptrdiff_t(marker + 62));
            parsed.frames.push_back(std::move(frame));
            header = marker + 6;
        }
    }
};

}  // namespace vxcam::test
