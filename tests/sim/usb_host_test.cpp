/*
 * Tests UsbHost with a SimulatedCamera behind it, sending URBs through BusRequest as a driver
 * would. The fixture plugs the camera in its constructor. configure() supplies the configuration
 * handle and pipe handles that selectAlternate() and the transfer tests need. Data is fed only
 * after waitForWaitingTransfers sees the transfer queued, because feeding with nothing waiting is
 * refused. The cases cover interface selection, stale handles, abort, stall and reset, unplug,
 * control faults and their statuses, and isochronous and bulk delivery.
 */
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <memory>
#include <vector>

#include "bus_request.h"
#include "kernel/pool.h"
#include "sim/simulated_camera.h"
#include "usb/usb_host.h"
#include "usb/usbd_interface.h"

namespace vxcam::test {
namespace {

using sim::SimulatedCamera;

// The endpoint addresses of pipes[0], pipes[1] and pipes[2] after configure().
constexpr uint8_t kIso = 0x81, kBulk = 0x82, kInterrupt = 0x83;

// Zeroed, suitably aligned memory for a variable-length URB.
class UrbBuffer {
public:
    // Never smaller than a fixed URB and rounded up to whole 8-byte words: 300 bytes become 38
    // words, or 304 bytes. The vector zero-fills the memory and aligns it to 8 bytes.
    explicit UrbBuffer(size_t bytes) : words_((std::max(bytes, sizeof(usb::URB)) + 7) / 8) {}
    usb::URB* get() { return reinterpret_cast<usb::URB*>(words_.data()); }
    usb::URB* operator->() { return get(); }

private:
    std::vector<uint64_t> words_;
};

class UsbHostTest : public ::testing::Test {
protected:
    UsbHostTest() { host.plug(camera); }

    // Selects the configuration; keeps the pipes of interface 0, alternate 0.
    void configure() {
        std::span<const uint8_t> bytes = camera.configurationDescriptor();
        config.assign(bytes.begin(), bytes.end());
        auto* cfg = reinterpret_cast<const usb::USB_CONFIGURATION_DESCRIPTOR*>(config.data());
        usb::USBD_INTERFACE_LIST_ENTRY list[2] = {
            {usb::USBD_ParseConfigurationDescriptorEx(cfg, cfg, 0, 0, -1, -1, -1), nullptr}, {nullptr, nullptr}};
        usb::URB* urb = usb::USBD_CreateConfigurationRequestEx(cfg, list);
        BusRequest request;
        ASSERT_EQ(request.sendAndWait(host.deviceObject(), urb), STATUS_SUCCESS);
        configurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
        for (uint32_t i = 0; i < 3; ++i) {
            pipes[i] = *usb::pipeInformation(list[0].Interface, i);
        }
        kernel::freePool(urb);
    }

    // Selects an alternate setting of interface 0 with a record for `roomForPipes` pipes.
    NTSTATUS selectAlternate(uint8_t alternate, uint32_t roomForPipes = 3, usb::URB** out = nullptr) {
        selectUrb = std::make_unique<UrbBuffer>(usb::selectInterfaceUrbSize(roomForPipes));
        usb::URB_SELECT_INTERFACE& select = selectUrb->get()->UrbSelectInterface;
        select.Hdr = {usb::selectInterfaceUrbLength(roomForPipes), usb::URB_FUNCTION_SELECT_INTERFACE, 0, nullptr, 0};
        select.ConfigurationHandle = configurationHandle;
        select.Interface.Length = usb::interfaceInformationLength(roomForPipes);
        select.Interface.AlternateSetting = alternate;
        select.Interface.NumberOfPipes = roomForPipes;
        for (uint32_t i = 0; i < roomForPipes; ++i) {
            usb::pipeInformation(&select.Interface, i)->MaximumTransferSize = 0x8000;
        }
        BusRequest request;
        NTSTATUS status = request.sendAndWait(host.deviceObject(), selectUrb->get());
        if (status == STATUS_SUCCESS) {
            for (uint32_t i = 0; i < 3; ++i) {
                pipes[i] = *usb::pipeInformation(&select.Interface, i);
            }
        }
        if (out != nullptr) {
            *out = selectUrb->get();
        }
        return status;
    }

    // The bulk/interrupt part is cleared first, so a URB reused after a completion does not keep
    // the length or status it was given back. Short reads are allowed.
    static void fillTransfer(usb::URB& urb, usb::USBD_PIPE_HANDLE pipe, uint8_t* buffer, uint32_t length) {
        urb.UrbBulkOrInterruptTransfer = {};
        urb.UrbBulkOrInterruptTransfer.Hdr = {usb::kUrbBulkOrInterruptTransferLength,
                                              usb::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, 0, nullptr, 0};
        urb.UrbBulkOrInterruptTransfer.PipeHandle = pipe;
        urb.UrbBulkOrInterruptTransfer.TransferFlags = usb::USBD_TRANSFER_DIRECTION_IN | usb::USBD_SHORT_TRANSFER_OK;
        urb.UrbBulkOrInterruptTransfer.TransferBuffer = buffer;
        urb.UrbBulkOrInterruptTransfer.TransferBufferLength = length;
    }

    // An isochronous IN transfer of `packets` packets of `packetSize` bytes each on pipe 0.
    struct IsoTransfer {
        std::vector<uint8_t> buffer;
        UrbBuffer urb;
        BusRequest request;
        IsoTransfer(uint32_t packets, uint32_t packetSize)
            : buffer(packets * packetSize, 0xEE), urb(usb::isochTransferUrbSize(packets)) {}
        usb::URB_ISOCH_TRANSFER& iso() { return urb->UrbIsochronousTransfer; }
        usb::USBD_ISO_PACKET_DESCRIPTOR& packet(uint32_t i) { return *usb::isoPacket(&iso(), i); }
    };
    // Returns ownership so that the buffer and URB outlive the pending request. The caller keeps
    // the result until the request completes.
    std::unique_ptr<IsoTransfer> sendIso(uint32_t packets, uint32_t packetSize) {
        auto t = std::make_unique<IsoTransfer>(packets, packetSize);
        usb::URB_ISOCH_TRANSFER& iso = t->iso();
        iso.Hdr = {usb::isochTransferUrbLength(packets), usb::URB_FUNCTION_ISOCH_TRANSFER, 0, nullptr, 0};
        iso.PipeHandle = pipes[0].PipeHandle;
        iso.TransferFlags = 7;
        iso.TransferBuffer = t->buffer.data();
        iso.TransferBufferLength = uint32_t(t->buffer.size());
        iso.NumberOfPackets = packets;
        for (uint32_t i = 0; i < packets; ++i) {
            t->packet(i).Offset = i * packetSize;
        }
        t->request.send(host.deviceObject(), t->urb.get());
        return t;
    }

    // Sends an abort-pipe or reset-pipe request for one pipe handle and waits for its status.
    NTSTATUS pipeRequest(uint16_t function, usb::USBD_PIPE_HANDLE pipe) {
        usb::URB urb{};
        urb.UrbPipeRequest.Hdr = {usb::kUrbPipeRequestLength, function, 0, nullptr, 0};
        urb.UrbPipeRequest.PipeHandle = pipe;
        BusRequest request;
        return request.sendAndWait(host.deviceObject(), &urb);
    }

    SimulatedCamera camera;
    usb::UsbHost host;
    std::vector<uint8_t> config;
    usb::USBD_CONFIGURATION_HANDLE configurationHandle = nullptr;
    std::array<usb::USBD_PIPE_INFORMATION, 3> pipes{};
    std::unique_ptr<UrbBuffer> selectUrb;
};

// Alternate 0 has a zero-size isochronous endpoint, a 64-byte bulk endpoint and a 1-byte interrupt
// endpoint.
TEST_F(UsbHostTest, ConfigurationReportsThePipesOfAlternateZero) {
    configure();
    EXPECT_EQ(camera.configurationValue(), 1);
    EXPECT_NE(configurationHandle, nullptr);
    const uint8_t addresses[] = {kIso, kBulk, kInterrupt};
    const usb::USBD_PIPE_TYPE types[] = {usb::UsbdPipeTypeIsochronous, usb::UsbdPipeTypeBulk,
                                         usb::UsbdPipeTypeInterrupt};
    const uint16_t sizes[] = {0, 64, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pipes[i].EndpointAddress, addresses[i]);
        EXPECT_EQ(pipes[i].PipeType, types[i]);
        EXPECT_EQ(pipes[i].MaximumPacketSize, sizes[i]);
        EXPECT_EQ(pipes[i].MaximumTransferSize, 4096u);  // as asked
        EXPECT_NE(pipes[i].PipeHandle, nullptr);
    }
    EXPECT_NE(pipes[0].PipeHandle, pipes[1].PipeHandle);
}

// Alternate 8 raises the isochronous packet size to 1023. A handle from before the selection is
// refused with an invalid-parameter status, and the URB says the pipe handle is invalid.
TEST_F(UsbHostTest, InterfaceSelectionGivesNewHandlesAndOldOnesFail) {
    configure();
    const usb::USBD_PIPE_HANDLE oldBulk = pipes[1].PipeHandle;
    ASSERT_EQ(selectAlternate(8), STATUS_SUCCESS);
    EXPECT_EQ(camera.alternateSetting(), 8);
    EXPECT_EQ(pipes[0].MaximumPacketSize, 1023);
    EXPECT_EQ(pipes[0].MaximumTransferSize, 0x8000u);
    EXPECT_NE(pipes[1].PipeHandle, oldBulk);

    uint8_t buffer[64];
    usb::URB urb{};
    fillTransfer(urb, oldBulk, buffer, sizeof(buffer));
    BusRequest stale;
    EXPECT_EQ(stale.sendAndWait(host.deviceObject(), &urb), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(urb.UrbHeader.Status, usb::USBD_STATUS_INVALID_PIPE_HANDLE);
}

// Alternate 8 has three pipes, so a record with room for two is refused. The camera stays at
// alternate 0, which means the failed selection never changed the device.
TEST_F(UsbHostTest, InterfaceRecordTooSmallForTheAlternateIsRefused) {
    configure();
    usb::URB* urb = nullptr;
    EXPECT_EQ(selectAlternate(8, 2, &urb), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(urb->UrbHeader.Status, usb::USBD_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(camera.alternateSetting(), 0);
}

// Both queued bulk transfers must already be completed as cancelled by the time the abort request
// returns, and nothing is left waiting on the pipe.
TEST_F(UsbHostTest, AbortCompletesTheWaitingTransfersAsCancelled) {
    configure();
    uint8_t buffers[2][64];
    usb::URB urbs[2]{};
    BusRequest transfers[2];
    for (int i = 0; i < 2; ++i) {
        fillTransfer(urbs[i], pipes[1].PipeHandle, buffers[i], 64);
        EXPECT_EQ(transfers[i].send(host.deviceObject(), &urbs[i]), STATUS_PENDING);
    }
    ASSERT_TRUE(host.waitForWaitingTransfers(kBulk, 2, 2000));
    EXPECT_EQ(pipeRequest(usb::URB_FUNCTION_ABORT_PIPE, pipes[1].PipeHandle), STATUS_SUCCESS);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(transfers[i].completed());  // before the abort itself completed
        EXPECT_EQ(transfers[i].wait(), STATUS_CANCELLED);
        EXPECT_EQ(urbs[i].UrbHeader.Status, usb::USBD_STATUS_CANCELED);
    }
    EXPECT_EQ(host.waitingTransfers(kBulk), 0u);
}

// Stalling pipe 2 fails the pending interrupt transfer. Every later transfer also fails at once
// until the pipe is reset.
TEST_F(UsbHostTest, StalledPipeFailsUntilItIsReset) {
    configure();
    uint8_t byte = 0;
    usb::URB urb{};
    fillTransfer(urb, pipes[2].PipeHandle, &byte, 1);
    BusRequest transfer;
    transfer.send(host.deviceObject(), &urb);
    ASSERT_TRUE(host.waitForWaitingTransfers(kInterrupt, 1, 2000));
    ASSERT_TRUE(camera.stallPipe(2));
    EXPECT_EQ(transfer.wait(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(urb.UrbHeader.Status, usb::USBD_STATUS_STALL_PID);

    fillTransfer(urb, pipes[2].PipeHandle, &byte, 1);
    EXPECT_EQ(transfer.sendAndWait(host.deviceObject(), &urb), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(urb.UrbHeader.Status, usb::USBD_STATUS_STALL_PID);

    // The control log is cleared so that the only request logged is the one the reset sends to the
    // device: CLEAR_FEATURE for an endpoint stall on 0x83.
    camera.clearControlLog();
    EXPECT_EQ(pipeRequest(usb::URB_FUNCTION_RESET_PIPE, pipes[2].PipeHandle), STATUS_SUCCESS);
    std::vector<sim::ControlRecord> log = camera.controlLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].bmRequestType, 0x02);  // standard, to an endpoint
    EXPECT_EQ(log[0].bRequest, usb::USB_REQUEST_CLEAR_FEATURE);
    EXPECT_EQ(log[0].wValue, usb::USB_FEATURE_ENDPOINT_STALL);
    EXPECT_EQ(log[0].wIndex, kInterrupt);

    fillTransfer(urb, pipes[2].PipeHandle, &byte, 1);
    transfer.send(host.deviceObject(), &urb);
    ASSERT_TRUE(host.waitForWaitingTransfers(kInterrupt, 1, 2000));
    const uint8_t event[] = {0x01};
    // Once the pipe is reset, a queued transfer takes fed bytes again. feed() returns false when
    // no transfer is waiting.
    EXPECT_TRUE(camera.feed(2, event));
    EXPECT_EQ(transfer.wait(), STATUS_SUCCESS);
    EXPECT_EQ(byte, 0x01);
    EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 1u);
    EXPECT_FALSE(camera.feed(2, event));  // nothing waits any more
}

// The interrupt transfer and the never-answered control request are both pending at unplug, and
// both complete with device-not-connected. A request sent afterwards completes within send()
// itself.
TEST_F(UsbHostTest, UnplugCompletesWhatIsPendingAndRefusesNewRequests) {
    configure();
    uint8_t byte = 0;
    usb::URB transferUrb{};
    fillTransfer(transferUrb, pipes[2].PipeHandle, &byte, 1);
    BusRequest transfer;
    transfer.send(host.deviceObject(), &transferUrb);
    camera.neverAnswerControlRequest(1);
    usb::URB controlUrb{};
    controlUrb.UrbControlVendorClassRequest.Hdr = {usb::kUrbControlRequestLength,
                                                   usb::URB_FUNCTION_VENDOR_INTERFACE, 0, nullptr, 0};
    controlUrb.UrbControlVendorClassRequest.TransferFlags = usb::USBD_TRANSFER_DIRECTION_IN;
    controlUrb.UrbControlVendorClassRequest.TransferBuffer = &byte;
    controlUrb.UrbControlVendorClassRequest.TransferBufferLength = 1;
    BusRequest control;
    control.send(host.deviceObject(), &controlUrb);
    ASSERT_TRUE(host.waitForWaitingTransfers(kInterrupt, 1, 2000));
    EXPECT_EQ(control.wait(100), STATUS_TIMEOUT);  // the camera never answers

    host.unplug();
    EXPECT_EQ(transfer.wait(), usb::STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(transferUrb.UrbHeader.Status, usb::USBD_STATUS_DEVICE_GONE);
    EXPECT_EQ(control.wait(), usb::STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(host.waitUntilIdle(2000));

    BusRequest late;
    EXPECT_EQ(late.send(host.deviceObject(), &controlUrb), usb::STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(late.completed());
    EXPECT_EQ(controlUrb.UrbHeader.Status, usb::USBD_STATUS_DEVICE_GONE);
}

// `status` and `usbd` are the IRP status and URB header status expected for a single vendor IN
// request under `plan`.
struct ControlFaultCase {
    const char* name;
    void (*plan)(SimulatedCamera&);
    NTSTATUS status;
    usb::USBD_STATUS usbd;
};

void PrintTo(const ControlFaultCase& c, std::ostream* out) { *out << c.name; }

class HostControlFaults : public UsbHostTest, public ::testing::WithParamInterface<ControlFaultCase> {};

TEST_P(HostControlFaults, BecomeTheRequestStatus) {
    GetParam().plan(camera);
    uint8_t byte = 0;
    usb::URB urb{};
    urb.UrbControlVendorClassRequest.Hdr = {usb::kUrbControlRequestLength, usb::URB_FUNCTION_VENDOR_INTERFACE,
                                            0, nullptr, 0};
    urb.UrbControlVendorClassRequest.TransferFlags = usb::USBD_TRANSFER_DIRECTION_IN;
    urb.UrbControlVendorClassRequest.TransferBuffer = &byte;
    urb.UrbControlVendorClassRequest.TransferBufferLength = 1;
    BusRequest request;
    EXPECT_EQ(request.send(host.deviceObject(), &urb), STATUS_PENDING);
    // A request that is never answered would not complete on its own. So the test first sees a 100
    // ms timeout, then cancels the IRP, and the request completes as cancelled.
    NTSTATUS status = request.wait(GetParam().status == STATUS_CANCELLED ? 100 : 2000);
    if (GetParam().status == STATUS_CANCELLED) {
        EXPECT_EQ(status, STATUS_TIMEOUT);
        EXPECT_TRUE(kernel::IoCancelIrp(request.irp()));
        status = request.wait();
    }
    EXPECT_EQ(status, GetParam().status);
    EXPECT_EQ(urb.UrbHeader.Status, GetParam().usbd);
    EXPECT_TRUE(host.waitUntilIdle(2000));
}

INSTANTIATE_TEST_SUITE_P(
    Sim, HostControlFaults,
    ::testing::Values(
        ControlFaultCase{"Refused", [](SimulatedCamera& c) { c.refuseControlRequest(1); }, STATUS_UNSUCCESSFUL,
                         usb::USBD_STATUS_STALL_PID},
        ControlFaultCase{"NotResponding", [](SimulatedCamera& c) { c.notRespond(1); }, STATUS_UNSUCCESSFUL,
                         usb::USBD_STATUS_DEV_NOT_RESPONDING},
        ControlFaultCase{"NeverAnsweredThenCancelled", [](SimulatedCamera& c) { c.neverAnswerControlRequest(1); },
                         STATUS_CANCELLED, usb::USBD_STATUS_CANCELED}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// 300 bytes fill 128-byte packets as 128 and 128, leaving 300 - 256 = 44 for the third packet and
// 0 for the fourth. Byte 299 lands at buffer offset 299, and offset 300 keeps its 0xEE fill.
TEST_F(UsbHostTest, IsochronousDataFillsPacketsOfTheMaximumSize) {
    configure();
    ASSERT_EQ(selectAlternate(1), STATUS_SUCCESS);  // 128-byte packets
    std::vector<uint8_t> buffer(4 * 128, 0xEE);
    UrbBuffer urb(usb::isochTransferUrbSize(4));
    usb::URB_ISOCH_TRANSFER& iso = urb->UrbIsochronousTransfer;
    iso.Hdr = {usb::isochTransferUrbLength(4), usb::URB_FUNCTION_ISOCH_TRANSFER, 0, nullptr, 0};
    iso.PipeHandle = pipes[0].PipeHandle;
    iso.TransferFlags = 7;
    iso.TransferBuffer = buffer.data();
    iso.TransferBufferLength = uint32_t(buffer.size());
    iso.NumberOfPackets = 4;
    for (uint32_t i = 0; i < 4; ++i) {
        usb::isoPacket(&iso, i)->Offset = i * 128;
    }
    BusRequest transfer;
    transfer.send(host.deviceObject(), urb.get());
    ASSERT_TRUE(host.waitForWaitingTransfers(kIso, 1, 2000));
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i);
    }
    ASSERT_TRUE(camera.feed(0, data));
    EXPECT_EQ(transfer.wait(), STATUS_SUCCESS);
    const uint32_t lengths[] = {128, 128, 44, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(usb::isoPacket(&iso, i)->Length, lengths[i]) << i;
        EXPECT_EQ(usb::isoPacket(&iso, i)->Status, usb::USBD_STATUS_SUCCESS);
    }
    EXPECT_EQ(buffer[256 + 43], uint8_t(256 + 43));
    EXPECT_EQ(buffer[256 + 44], 0xEE);
}


// Packets delivered one at a time, each with its own bytes and status: the transfer completes
// with its last packet, and fails only when every packet is an error.
struct PacketCase {
    // lengths and statuses have one entry per packet. The transfer has as many packets as lengths
    // has entries.
    const char* name;
    std::vector<uint32_t> lengths;  // bytes offered per packet (may exceed the packet size)
    std::vector<usb::USBD_STATUS> statuses;
    NTSTATUS irpStatus;
    usb::USBD_STATUS urbStatus;
};

class IsoPacketDelivery : public UsbHostTest, public ::testing::WithParamInterface<PacketCase> {};

// Each delivery fills the next packet. Every delivery except the last reports Stored, and the last
// reports Completed.
TEST_P(IsoPacketDelivery, FillsEachPacketWithItsOwnBytesAndStatus) {
    const PacketCase& c = GetParam();
    configure();
    ASSERT_EQ(selectAlternate(1), STATUS_SUCCESS);  // 128-byte packets
    const uint32_t packets = uint32_t(c.lengths.size());
    auto transfer = sendIso(packets, 128);
    ASSERT_TRUE(host.waitForWaitingTransfers(kIso, 1, 2000));
    uint32_t errors = 0;
    for (uint32_t i = 0; i < packets; ++i) {
        std::vector<uint8_t> bytes(c.lengths[i], uint8_t(0x10 + i));
        const usb::IsoDelivery expected =
            i + 1 == packets ? usb::IsoDelivery::Completed : usb::IsoDelivery::Stored;
        EXPECT_EQ(host.deliverIsoPacket(kIso, {bytes, c.statuses[i]}), expected) << i;
        // Counts the failed statuses, which must equal the transfer's ErrorCount. The transfer
        // fails only when this count reaches the number of packets, as in EveryPacketAnError.
        errors += usb::usbdSuccess(c.statuses[i]) ? 0 : 1;
    }
    EXPECT_EQ(transfer->request.wait(), c.irpStatus);
    EXPECT_EQ(transfer->iso().Hdr.Status, c.urbStatus);
    EXPECT_EQ(transfer->iso().ErrorCount, errors);
    for (uint32_t i = 0; i < packets; ++i) {
        // Bytes beyond the packet size are dropped, so the 300 offered in the first case store
        // only 128.
        const uint32_t stored = std::min<uint32_t>(c.lengths[i], 128);
        EXPECT_EQ(transfer->packet(i).Length, stored) << i;
        EXPECT_EQ(transfer->packet(i).Status, c.statuses[i]) << i;
        if (stored != 0) {
            EXPECT_EQ(transfer->buffer[i * 128 + stored - 1], uint8_t(0x10 + i)) << i;
        }
        if (stored < 128) {
            EXPECT_EQ(transfer->buffer[i * 128 + stored], 0xEE) << i;  // nothing past the packet
        }
    }
    // The transfer has completed, so a further packet finds no transfer waiting.
    EXPECT_EQ(host.deliverIsoPacket(kIso, {}), usb::IsoDelivery::NoTransfer);
}

const usb::USBD_STATUS kOk = usb::USBD_STATUS_SUCCESS;
INSTANTIATE_TEST_SUITE_P(
    UsbHost, IsoPacketDelivery,
    ::testing::Values(
        PacketCase{"FullShortAndEmpty", {128, 40, 0, 300}, {kOk, kOk, kOk, kOk}, STATUS_SUCCESS, kOk},
        PacketCase{"SomeErrors", {128, 128, 128}, {kOk, usb::USBD_STATUS_CRC, usb::USBD_STATUS_DATA_OVERRUN},
                   STATUS_SUCCESS, kOk},
        PacketCase{"EveryPacketAnError", {128, 0}, {usb::USBD_STATUS_CRC, usb::USBD_STATUS_ISO_TD_ERROR},
                   STATUS_UNSUCCESSFUL, usb::USBD_STATUS_ISOCH_REQUEST_FAILED}),
    [](const ::testing::TestParamInfo<PacketCase>& param) { return std::string(param.param.name); });

// Two entries for a three-packet transfer still complete it in one call. The CRC entry counts as
// one error, but the transfer succeeds because not every packet failed.
TEST_F(UsbHostTest, IsochronousPacketListCompletesTheTransferAtOnce) {
    configure();
    ASSERT_EQ(selectAlternate(2), STATUS_SUCCESS);  // 256-byte packets
    auto transfer = sendIso(3, 256);
    ASSERT_TRUE(host.waitForWaitingTransfers(kIso, 1, 2000));
    const std::vector<uint8_t> bytes(10, 0x42);
    const usb::IsoPacket packets[] = {{bytes, usb::USBD_STATUS_CRC}, {bytes, kOk}};
    ASSERT_TRUE(host.deliverIsoPackets(kIso, packets));
    EXPECT_EQ(transfer->request.wait(), STATUS_SUCCESS);
    EXPECT_EQ(transfer->iso().ErrorCount, 1u);
    EXPECT_EQ(transfer->packet(0).Status, usb::USBD_STATUS_CRC);
    EXPECT_EQ(transfer->packet(1).Length, 10u);
    EXPECT_EQ(transfer->packet(2).Length, 0u);  // no entry: zero-length
    EXPECT_EQ(transfer->packet(2).Status, kOk);
}

// Failing the transfer after one packet keeps that packet's 100 bytes and success status. The
// three untouched packets are marked not accessed by hardware and counted as errors. A second
// failTransfer returns false because no transfer is left waiting.
TEST_F(UsbHostTest, FailedIsochronousTransferKeepsThePacketsAlreadyFilled) {
    configure();
    ASSERT_EQ(selectAlternate(1), STATUS_SUCCESS);
    auto transfer = sendIso(4, 128);
    ASSERT_TRUE(host.waitForWaitingTransfers(kIso, 1, 2000));
    const std::vector<uint8_t> bytes(100, 0x42);
    ASSERT_EQ(host.deliverIsoPacket(kIso, {bytes}), usb::IsoDelivery::Stored);
    ASSERT_TRUE(host.failTransfer(kIso, STATUS_UNSUCCESSFUL, usb::USBD_STATUS_DEV_NOT_RESPONDING));
    EXPECT_EQ(transfer->request.wait(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(transfer->iso().Hdr.Status, usb::USBD_STATUS_DEV_NOT_RESPONDING);
    EXPECT_EQ(transfer->packet(0).Length, 100u);
    EXPECT_EQ(transfer->packet(0).Status, kOk);
    for (uint32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(transfer->packet(i).Length, 0u);
        EXPECT_EQ(transfer->packet(i).Status, usb::USBD_STATUS_ISO_NOT_ACCESSED_BY_HW);
    }
    EXPECT_EQ(transfer->iso().ErrorCount, 3u);
    EXPECT_FALSE(host.failTransfer(kIso, STATUS_UNSUCCESSFUL, usb::USBD_STATUS_DEV_NOT_RESPONDING));
}

// The 700 bytes complete only the first queued transfer, as a short read. failTransfer then hits
// the second, which reports a length of 0.
TEST_F(UsbHostTest, BulkTransfersReturnTheBytesDeliveredOrFail) {
    configure();
    std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(1024), std::vector<uint8_t>(1024)};
    usb::URB urbs[2]{};
    BusRequest transfers[2];
    for (int i = 0; i < 2; ++i) {
        fillTransfer(urbs[i], pipes[1].PipeHandle, buffers[i].data(), 1024);
        transfers[i].send(host.deviceObject(), &urbs[i]);
    }
    ASSERT_TRUE(host.waitForWaitingTransfers(kBulk, 2, 2000));
    const std::vector<uint8_t> data(700, 0x33);
    ASSERT_TRUE(host.deliver(kBulk, data));
    ASSERT_TRUE(host.failTransfer(kBulk, STATUS_UNSUCCESSFUL, usb::USBD_STATUS_DEV_NOT_RESPONDING));
    EXPECT_EQ(transfers[0].wait(), STATUS_SUCCESS);
    EXPECT_EQ(urbs[0].UrbBulkOrInterruptTransfer.TransferBufferLength, 700u);
    EXPECT_EQ(buffers[0][699], 0x33);
    EXPECT_EQ(transfers[1].wait(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(urbs[1].UrbHeader.Status, usb::USBD_STATUS_DEV_NOT_RESPONDING);
    EXPECT_EQ(urbs[1].UrbBulkOrInterruptTransfer.TransferBufferLength, 0u);
}

}  // namespace
}  // namespace vxcam::test
