/*
 * Tests the simulated camera on its own, with no host. Requests go straight to controlTransfer as
 * setup packets, or straight to a BridgeRegisterFile. The tests cover: the descriptors built for a
 * configured number of alternate settings; which register bits survive a bus write; write hooks
 * and the order in which multi-byte writes land; the chip id answer; and the planned control
 * faults, counted by request number.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "sim/bridge_register_file.h"
#include "sim/camera_descriptors.h"
#include "sim/simulated_camera.h"
#include "usb/usbd_interface.h"

namespace vxcam::sim {
namespace {

// Each alternate adds 30 bytes to the configuration, 9 for the interface and 21 for its three
// endpoints. So 8 alternates give 9 + 8 * 30 = 249 and 9 give 279.
struct LayoutCase {
    uint8_t alternates;
    uint16_t totalLength;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << int(c.alternates) << " alternates"; }

class CameraDescriptorLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CameraDescriptorLayout, HasEveryAlternateWithItsIsoPacketSize) {
    SimulatedCameraConfig config;
    config.alternates = GetParam().alternates;
    config.idVendor = 0x1234;
    config.idProduct = 0x5678;
    SimulatedCamera camera(config);
    auto* device = reinterpret_cast<const usb::USB_DEVICE_DESCRIPTOR*>(camera.deviceDescriptor().data());
    EXPECT_EQ(camera.deviceDescriptor().size(), 18u);
    EXPECT_EQ(uint16_t(device->idVendor), 0x1234);
    EXPECT_EQ(uint16_t(device->idProduct), 0x5678);
    EXPECT_EQ(device->bNumConfigurations, 1);

    std::span<const uint8_t> bytes = camera.configurationDescriptor();
    auto* cfg = reinterpret_cast<const usb::USB_CONFIGURATION_DESCRIPTOR*>(bytes.data());
    EXPECT_EQ(uint16_t(cfg->wTotalLength), GetParam().totalLength);
    EXPECT_EQ(bytes.size(), GetParam().totalLength);
    EXPECT_EQ(cfg->bNumInterfaces, 1);
    // Indexed by alternate setting. Alternate 0 has a zero-size isochronous endpoint, and the
    // 9-alternate case needs all nine entries.
    const uint16_t isoSizes[] = {0, 128, 256, 384, 512, 680, 800, 900, 1023};
    for (uint8_t alternate = 0; alternate < GetParam().alternates; ++alternate) {
        const usb::USB_INTERFACE_DESCRIPTOR* interface =
            usb::USBD_ParseConfigurationDescriptorEx(cfg, cfg, 0, alternate, -1, -1, -1);
        ASSERT_NE(interface, nullptr);
        // Endpoint index 0 is the isochronous one, whose size grows with the alternate. Index 1
        // stays at 64 bytes in every alternate.
        EXPECT_EQ(uint16_t(usb::USBD_InterfaceEndpoint(cfg, interface, 0)->wMaxPacketSize), isoSizes[alternate]);
        EXPECT_EQ(uint16_t(usb::USBD_InterfaceEndpoint(cfg, interface, 1)->wMaxPacketSize), 64);
    }
    // Asking for the alternate one past the last must find nothing, so the descriptor holds
    // exactly `alternates` interfaces.
    EXPECT_EQ(usb::USBD_ParseConfigurationDescriptorEx(cfg, cfg, 0, GetParam().alternates, -1, -1, -1),
              nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sim, CameraDescriptorLayout,
                         ::testing::Values(LayoutCase{8, 249}, LayoutCase{9, 279}));

// `before` is stored with set(), which bypasses the protection, and `written` goes through
// write(). `after` keeps the read-only bits of `before` and takes the rest from `written`. For
// register 0x08, before 0x04 and written 0xF3 give 0xF7: bit 0x04 is kept and bit 0x08 stays
// clear.
struct ReadOnlyCase {
    uint16_t reg;
    uint8_t before;
    uint8_t written;
    uint8_t after;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) {
    *out << "register " << c.reg << " written " << int(c.written);
}

class BridgeRegisterReadOnlyBits : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(BridgeRegisterReadOnlyBits, SurviveABusWrite) {
    const ReadOnlyCase& c = GetParam();
    BridgeRegisterFile file;
    file.set(c.reg, c.before);
    file.write(c.reg, c.written);
    EXPECT_EQ(file.value(c.reg), c.after);
}

// Register 0x00 ignores every write. Register 0x0F drops bit 7 (0xFF reads back 0x7F), and
// register 0x11 keeps only bits 0 and 7 (0x81). Register 0x17F is the last one and is fully
// writable.
INSTANTIATE_TEST_SUITE_P(Sim, BridgeRegisterReadOnlyBits,
                         ::testing::Values(ReadOnlyCase{0x00, 0x11, 0xFF, 0x11},   // chip id
                                           ReadOnlyCase{0x01, 0x10, 0x00, 0x10},   // status bit 4
                                           ReadOnlyCase{0x01, 0x00, 0xFF, 0xEF},
                                           ReadOnlyCase{0x08, 0x04, 0xF3, 0xF7},   // done, NACK
                                           ReadOnlyCase{0x0F, 0x00, 0xFF, 0x7F},
                                           ReadOnlyCase{0x11, 0x00, 0xFF, 0x81},
                                           ReadOnlyCase{0x17, 0x00, 0xFF, 0xFF},   // plain register
                                           ReadOnlyCase{0x17F, 0x00, 0x5A, 0x5A}));

// The hook runs after the value is stored. It sees the 0x9F that was written and the 0x1F that was
// kept once bit 7 was dropped, and it may use set() to change other registers.
TEST(BridgeRegisterFile, WriteHookSeesTheValueStoredAndCanChangeOthers) {
    BridgeRegisterFile file;
    std::vector<uint8_t> seen;
    file.onWrite(0x0F, [&seen](BridgeRegisterFile& f, uint16_t, uint8_t written) {
        seen.push_back(written);
        seen.push_back(f.value(0x0F));
        f.set(0x08, uint8_t(f.value(0x08) | 0x04));  // a serial transfer finishes
    });
    file.write(0x0F, 0x9F);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x9F, 0x1F}));
    EXPECT_EQ(file.value(0x08) & 0x04, 0x04);
}

// The byte written to register 0xF1 chooses the chip id answer. 1 gives chipIdPowerBitSet (0x11)
// and 0 gives chipIdPowerBitClear (0x12).
TEST(SimulatedCamera, ChipIdAnswerFollowsThePowerStateBit) {
    SimulatedCameraConfig config;
    config.chipIdPowerBitSet = 0x11;
    config.chipIdPowerBitClear = 0x12;
    SimulatedCamera camera(config);
    usb::USB_SETUP_PACKET read{0xC1, SimulatedCamera::kReadRegisters, 0x00, 0, 1};
    usb::USB_SETUP_PACKET write{0x41, SimulatedCamera::kWriteRegisters, 0xF1, 0, 1};
    uint8_t byte = 1;
    camera.controlTransfer(write, &byte);
    camera.controlTransfer(read, &byte);
    EXPECT_EQ(byte, 0x11);
    byte = 0;
    camera.controlTransfer(write, &byte);
    camera.controlTransfer(read, &byte);
    EXPECT_EQ(byte, 0x12);
}

// The hook on 0x0F already sees 0x08 to 0x0E holding the block's first seven bytes. So a
// multi-byte write stores lower addresses first, and the last byte, at 0x0F, fires the hook.
TEST(SimulatedCamera, MultiByteWriteReachesRegistersInAscendingOrder) {
    SimulatedCamera camera;
    std::vector<uint8_t> windowAtStart;
    camera.onRegisterWrite(0x0F, [&windowAtStart](BridgeRegisterFile& f, uint16_t, uint8_t) {
        for (uint16_t r = 0x08; r <= 0x0E; ++r) {
            windowAtStart.push_back(f.value(r));
        }
    });
    uint8_t block[8] = {0xB0, 0x5D, 0x07, 0x00, 0x02, 0x00, 0x00, 0x10};
    usb::USB_SETUP_PACKET write{0x41, SimulatedCamera::kWriteRegisters, 0x08, 0, 8};
    EXPECT_EQ(camera.controlTransfer(write, block).outcome, usb::ControlOutcome::Ack);
    EXPECT_EQ(windowAtStart, (std::vector<uint8_t>{0xB0, 0x5D, 0x07, 0x00, 0x02, 0x00, 0x00}));
}

// The number given to a plan counts requests from 1. refuseControlRequest(3) stalls the third
// request, notRespond(2) silences the first two, and neverAnswerControlRequest(2) leaves the
// second unanswered.
struct FaultCase {
    const char* name;
    void (*plan)(SimulatedCamera&);
    std::vector<usb::ControlOutcome> outcomes;  // of the next four requests
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class ControlFaultPlan : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ControlFaultPlan, HitsTheRequestsItNames) {
    SimulatedCamera camera;
    GetParam().plan(camera);
    usb::USB_SETUP_PACKET read{0xC1, SimulatedCamera::kReadRegisters, 0x20, 0, 1};
    std::vector<usb::ControlOutcome> outcomes;
    for (int i = 0; i < 4; ++i) {
        uint8_t byte = 0;
        outcomes.push_back(camera.controlTransfer(read, &byte).outcome);
    }
    EXPECT_EQ(outcomes, GetParam().outcomes);
    // All four requests are logged whether or not a fault hit them.
    EXPECT_EQ(camera.controlLog().size(), 4u);
}

using O = usb::ControlOutcome;
INSTANTIATE_TEST_SUITE_P(
    Sim, ControlFaultPlan,
    ::testing::Values(
        FaultCase{"RefuseThird", [](SimulatedCamera& c) { c.refuseControlRequest(3); },
                  {O::Ack, O::Ack, O::Stall, O::Ack}},
        FaultCase{"SilentTwice", [](SimulatedCamera& c) { c.notRespond(2); },
                  {O::NoResponse, O::NoResponse, O::Ack, O::Ack}},
        FaultCase{"HangSecond", [](SimulatedCamera& c) { c.neverAnswerControlRequest(2); },
                  {O::Ack, O::NoAnswer, O::Ack, O::Ack}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// With arguments (1, 2), the first read answers 2 of the 5 bytes asked and the next read answers
// all 5.
TEST(SimulatedCamera, ShortenedReadAnswersFewerBytes) {
    SimulatedCamera camera;
    camera.shortenControlRead(1, 2);
    uint8_t bytes[5] = {};
    usb::USB_SETUP_PACKET read{0xC1, SimulatedCamera::kReadRegisters, 0x0A, 0, 5};
    EXPECT_EQ(camera.controlTransfer(read, bytes).length, 2u);
    EXPECT_EQ(camera.controlTransfer(read, bytes).length, 5u);
}

// 0x17F is the last register. A two-byte run starting there would reach 0x180 and is stalled,
// while a one-byte read is acknowledged.
TEST(SimulatedCamera, RefusesRegisterRunsPastTheLastRegister) {
    SimulatedCamera camera;
    uint8_t bytes[2] = {};
    usb::USB_SETUP_PACKET read{0xC1, SimulatedCamera::kReadRegisters, 0x17F, 0, 2};
    EXPECT_EQ(camera.controlTransfer(read, bytes).outcome, usb::ControlOutcome::Stall);
    read.wLength = 1;
    EXPECT_EQ(camera.controlTransfer(read, bytes).outcome, usb::ControlOutcome::Ack);
}

}  // namespace
}  // namespace vxcam::sim
