/*
 * Drives CameraDevice's transfer submission against the simulated host and camera: isochronous
 * packet layout, the one-byte interrupt transfer, aborting and resetting pipes, and argument
 * checks. Each test owns TransferSlots that carry an IRP, a URB and a buffer. It submits through
 * the fixture helpers with TransferSlot::completed as the completion routine, then feeds data or
 * acts on the pipe and waits on the slot. Most tests first wait until the host has the transfer
 * queued, because feeding or aborting before then would find nothing pending. SetUp requires
 * start() and stopButton() to succeed before any test runs.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "usb_camera.h"

namespace vxcam::test {
namespace {

// Endpoint addresses with the IN bit set, as passed to the host's waiting-transfer queries.
constexpr uint8_t kIsoEndpoint = 0x81;
constexpr uint8_t kInterruptEndpoint = 0x83;
// The buffer each video slot is given. The packet counts below must fit in it.
constexpr uint32_t kIsoBufferBytes = 32832;

class Transfers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(usb.start(), STATUS_SUCCESS);
        ASSERT_TRUE(usb.stopButton());
    }

    // Uses EXPECT, so a failed lookup is reported but still returns the zeroed info and the test
    // goes on.
    usb::USBD_PIPE_INFORMATION pipe(uint32_t index) {
        usb::USBD_PIPE_INFORMATION info{};
        EXPECT_EQ(usb.device->getPipeInfo(0, index, &info), STATUS_SUCCESS);
        return info;
    }

    // bufferBytes may be less than the slot's buffer; the 4096-byte case uses this to bound the
    // packet count.
    NTSTATUS submitIso(TransferSlot& slot, const usb::USBD_PIPE_INFORMATION& info, uint32_t bufferBytes) {
        return usb.device->submitIsochronous(slot.irp.get(), slot.urb(), &info, true, slot.buffer.data(),
                                             nullptr, bufferBytes, &TransferSlot::completed, &slot);
    }

    // Submits a one-byte interrupt transfer on the button pipe.
    NTSTATUS submitInterrupt(TransferSlot& slot) {
        usb::USBD_PIPE_INFORMATION info = pipe(CameraDevice::kInterruptPipe);
        return usb.device->submitBulkOrInterrupt(slot.irp.get(), slot.urb(), &info, true, slot.buffer.data(),
                                                 nullptr, 1, &TransferSlot::completed, &slot);
    }

    UsbCamera usb;
};

TEST_F(Transfers, AbortCompletesThePipesPendingTransfersAsCancelled) {
    ASSERT_EQ(usb.device->selectAlternate(8, 0), STATUS_SUCCESS);
    TransferSlot video[2] = {TransferSlot(usb, kIsoBufferBytes), TransferSlot(usb, kIsoBufferBytes)};
    TransferSlot button(usb, 1);
    const usb::USBD_PIPE_INFORMATION iso = pipe(CameraDevice::kIsoPipe);
    for (TransferSlot& slot : video) {
        EXPECT_EQ(submitIso(slot, iso, kIsoBufferBytes), STATUS_PENDING);
    }
    EXPECT_EQ(submitInterrupt(button), STATUS_PENDING);
    // Waiting until both pipes have their transfers queued makes sure the abort finds them
    // pending.
    ASSERT_TRUE(usb.host.waitForWaitingTransfers(kIsoEndpoint, 2, 2000));
    ASSERT_TRUE(usb.host.waitForWaitingTransfers(kInterruptEndpoint, 1, 2000));

    // Aborting the isochronous pipe completes its two transfers with STATUS_CANCELLED and
    // USBD_STATUS_CANCELED.
    EXPECT_EQ(usb.device->pipeRequest(0, CameraDevice::kIsoPipe, true), STATUS_SUCCESS);
    for (TransferSlot& slot : video) {
        ASSERT_TRUE(slot.wait());
        EXPECT_EQ(slot.status, STATUS_CANCELLED);
        EXPECT_EQ(slot.usbdStatus, usb::USBD_STATUS_CANCELED);
    }
    EXPECT_FALSE(button.wait(50));  // other pipes keep theirs
    EXPECT_EQ(usb.device->pipeRequest(0, CameraDevice::kInterruptPipe, true), STATUS_SUCCESS);
    ASSERT_TRUE(button.wait());
    EXPECT_EQ(button.status, STATUS_CANCELLED);
    // After both aborts, nothing remains queued on the host.
    EXPECT_TRUE(usb.host.waitUntilIdle(2000));
}

struct IsoCase {
    uint32_t alternate;
    uint32_t bufferBytes;
    uint32_t packets;
};

void PrintTo(const IsoCase& c, std::ostream* out) {
    *out << "alternate " << c.alternate << ", " << c.bufferBytes << "-byte buffer";
}

class IsochronousPackets : public Transfers, public ::testing::WithParamInterface<IsoCase> {};

TEST_P(IsochronousPackets, FillTheTransferSizeInWholePackets) {
    const IsoCase& c = GetParam();
    ASSERT_EQ(usb.device->selectAlternate(c.alternate, 0), STATUS_SUCCESS);
    const usb::USBD_PIPE_INFORMATION iso = pipe(CameraDevice::kIsoPipe);
    // Packets are whole multiples of the pipe's maximum packet size.
    const uint32_t size = iso.MaximumPacketSize;
    TransferSlot slot(usb, kIsoBufferBytes);
    ASSERT_EQ(submitIso(slot, iso, c.bufferBytes), STATUS_PENDING);
    const usb::URB_ISOCH_TRANSFER& urb = slot.urb()->UrbIsochronousTransfer;
    EXPECT_EQ(urb.NumberOfPackets, c.packets);
    // 96 bytes of fixed URB plus 12 per packet: 32 packets give 96 + 384 = 480.
    EXPECT_EQ(urb.Hdr.Length, 96 + 12 * c.packets);
    EXPECT_EQ(urb.TransferFlags, 7u);
    // The length is rounded down to whole packets: 4096 bytes at 1023 give 4 packets, or 4092
    // bytes.
    EXPECT_EQ(urb.TransferBufferLength, c.packets * size);
    EXPECT_EQ(urb.StartFrame, 0u);

    ASSERT_TRUE(usb.host.waitForWaitingTransfers(kIsoEndpoint, 1, 2000));
    // size + 10 bytes fill packet 0 and spill 10 bytes into packet 1. The completed table
    // therefore shows lengths size and 10, with packet 1 at offset size.
    std::vector<uint8_t> data(size + 10, 0x3C);
    ASSERT_TRUE(usb.camera.feed(CameraDevice::kIsoPipe, data));
    ASSERT_TRUE(slot.wait());
    EXPECT_EQ(slot.status, STATUS_SUCCESS);
    usb::URB_ISOCH_TRANSFER& done = slot.urb()->UrbIsochronousTransfer;
    EXPECT_EQ(usb::isoPacket(&done, 0)->Length, size);
    EXPECT_EQ(usb::isoPacket(&done, 1)->Offset, size);
    EXPECT_EQ(usb::isoPacket(&done, 1)->Length, 10u);
    // The last fed byte is at size + 9. The byte after it is still zero, so nothing was written
    // beyond the data fed.
    EXPECT_EQ(slot.buffer[size + 9], 0x3C);
    EXPECT_EQ(slot.buffer[size + 10], 0);
}

INSTANTIATE_TEST_SUITE_P(Usb, IsochronousPackets,
                         ::testing::Values(IsoCase{8, kIsoBufferBytes, 32},   // 32 x 1023 = 32736
                                           IsoCase{1, kIsoBufferBytes, 255},  // 128-byte packets
                                           IsoCase{4, kIsoBufferBytes, 64},   // 512
                                           IsoCase{8, 4096, 4}));             // bounded by the buffer

TEST_F(Transfers, IsochronousTransferNeedsBandwidth) {
    TransferSlot slot(usb, kIsoBufferBytes);
    const usb::USBD_PIPE_INFORMATION iso = pipe(CameraDevice::kIsoPipe);  // alternate 0
    // Without selectAlternate the pipe is that of alternate 0, whose packet size is 0, so
    // submission is refused.
    EXPECT_EQ(iso.MaximumPacketSize, 0);
    EXPECT_EQ(submitIso(slot, iso, kIsoBufferBytes), STATUS_INVALID_PARAMETER);
}

TEST_F(Transfers, InterruptTransferCarriesTheButtonByteAndCanBeResubmittedFromItsCompletion) {
    struct Resubmitter {
        CameraDevice* device;
        TransferSlot* slot;
        usb::USBD_PIPE_INFORMATION pipe;
        std::vector<uint8_t> seen;
        kernel::Event twice{kernel::EventType::Notification};
        // On its first success, this resubmits the same IRP and URB from inside completion. It
        // signals `twice` after the second completion or on any failure, and returning
        // STATUS_MORE_PROCESSING_REQUIRED keeps the IRP with the test.
        static NTSTATUS completed(kernel::DEVICE_OBJECT*, kernel::IRP* irp, void* context) {
            auto* self = static_cast<Resubmitter*>(context);
            if (ntSuccess(irp->IoStatus.Status)) {
                self->seen.push_back(self->slot->buffer[0]);
                if (self->seen.size() == 1) {
                    self->device->submitBulkOrInterrupt(irp, self->slot->urb(), &self->pipe, true,
                                                        self->slot->buffer.data(), nullptr, 1,
                                                        &Resubmitter::completed, self);
                    return STATUS_MORE_PROCESSING_REQUIRED;
                }
            }
            self->twice.set();
            return STATUS_MORE_PROCESSING_REQUIRED;
        }
    };
    TransferSlot slot(usb, 1);
    usb::USBD_PIPE_INFORMATION info = pipe(CameraDevice::kInterruptPipe);
    // pipe is a copy, so the resubmission does not depend on the local info.
    Resubmitter resubmitter{usb.device.get(), &slot, info, {}};
    ASSERT_EQ(usb.device->submitBulkOrInterrupt(slot.irp.get(), slot.urb(), &info, true, slot.buffer.data(),
                                                nullptr, 1, &Resubmitter::completed, &resubmitter),
              STATUS_PENDING);
    const usb::URB_BULK_OR_INTERRUPT_TRANSFER& urb = slot.urb()->UrbBulkOrInterruptTransfer;
    EXPECT_EQ(urb.Hdr.Length, 72);
    EXPECT_EQ(urb.TransferFlags, 3u);
    for (uint8_t event : {uint8_t(0x01), uint8_t(0x00)}) {
        // Each byte is fed only once a transfer is waiting, so the second byte goes to the
        // resubmitted transfer.
        ASSERT_TRUE(usb.host.waitForWaitingTransfers(kInterruptEndpoint, 1, 2000));
        const uint8_t bytes[] = {event};
        ASSERT_TRUE(usb.camera.feed(CameraDevice::kInterruptPipe, bytes));
    }
    int64_t timeout = kernel::relativeMilliseconds(2000);
    ASSERT_EQ(resubmitter.twice.wait(&timeout), STATUS_SUCCESS);
    EXPECT_EQ(resubmitter.seen, (std::vector<uint8_t>{0x01, 0x00}));
    EXPECT_TRUE(usb.host.waitUntilIdle(2000));
}

TEST_F(Transfers, MissingArgumentsAreRefused) {
    TransferSlot slot(usb, 64);
    usb::USBD_PIPE_INFORMATION bulk = pipe(CameraDevice::kBulkPipe);
    auto submit = [&](kernel::IRP* irp, usb::URB* urb, const usb::USBD_PIPE_INFORMATION* info, void* buffer,
                      kernel::IO_COMPLETION_ROUTINE routine, void* context) {
        // Every argument except the one varied is valid, so each call tests a single null.
        return usb.device->submitBulkOrInterrupt(irp, urb, info, true, buffer, nullptr, 64, routine, context);
    };
    void* buffer = slot.buffer.data();
    auto* routine = &TransferSlot::completed;
    EXPECT_EQ(submit(nullptr, slot.urb(), &bulk, buffer, routine, &slot), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(submit(slot.irp.get(), nullptr, &bulk, buffer, routine, &slot), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(submit(slot.irp.get(), slot.urb(), nullptr, buffer, routine, &slot), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(submit(slot.irp.get(), slot.urb(), &bulk, nullptr, routine, &slot), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(submit(slot.irp.get(), slot.urb(), &bulk, buffer, nullptr, &slot), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(submit(slot.irp.get(), slot.urb(), &bulk, buffer, routine, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(usb.host.waitUntilIdle(2000));  // nothing was sent
}

TEST_F(Transfers, ResetClearsAStalledPipe) {
    TransferSlot slot(usb, 1);
    // The stall makes the first transfer complete with USBD_STATUS_STALL_PID.
    ASSERT_TRUE(usb.camera.stallPipe(CameraDevice::kInterruptPipe));
    submitInterrupt(slot);
    ASSERT_TRUE(slot.wait());
    EXPECT_EQ(slot.usbdStatus, usb::USBD_STATUS_STALL_PID);
    // pipeRequest with false resets the pipe and clears the stall. slot.reset() then readies the
    // slot for reuse.
    EXPECT_EQ(usb.device->pipeRequest(0, CameraDevice::kInterruptPipe, false), STATUS_SUCCESS);
    slot.reset();
    EXPECT_EQ(submitInterrupt(slot), STATUS_PENDING);
    ASSERT_TRUE(usb.host.waitForWaitingTransfers(kInterruptEndpoint, 1, 2000));
    // The resubmitted transfer is pending again, so aborting the pipe cancels it.
    EXPECT_EQ(usb.device->pipeRequest(0, CameraDevice::kInterruptPipe, true), STATUS_SUCCESS);
    ASSERT_TRUE(slot.wait());
    EXPECT_EQ(slot.status, STATUS_CANCELLED);
}

}  // namespace
}  // namespace vxcam::test
