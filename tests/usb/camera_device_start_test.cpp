/*
 * Tests the USB start of CameraDevice against the simulated camera: reading the device and
 * configuration descriptors, selecting the configuration and alternate settings, and what a fault
 * in each start request does. Parameterised cases apply a simulator fault plan by request number
 * before start. Other tests call the start steps one by one. Pool usage is compared across the
 * device's life so that anything the start allocated must be freed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "usb/usbd_interface.h"
#include "usb_camera.h"

namespace vxcam::test {
namespace {

struct DescriptorCase {
    uint8_t alternates;
    // These are the lengths of the configuration descriptor requests, in the order they were sent.
    std::vector<uint16_t> configReads;  // wLength of each configuration descriptor request
};

void PrintTo(const DescriptorCase& c, std::ostream* out) { *out << int(c.alternates) << " alternates"; }

class ConfigDescriptorRead : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(ConfigDescriptorRead, IsReadAgainAtFullLengthWhenLongerThanTheFirstBuffer) {
    // Pool bytes are taken before the scope and compared after it, so everything the device and
    // simulator allocated must be freed when they are destroyed.
    const int64_t poolBefore = kernel::poolUsage(kPoolTag).bytes;
    {
        sim::SimulatedCameraConfig config;
        config.alternates = GetParam().alternates;
        UsbCamera usb(config);
        ASSERT_EQ(usb.start(), STATUS_SUCCESS);

        std::vector<uint16_t> reads;
        for (const sim::ControlRecord& r : usb.standardRequests(usb::USB_REQUEST_GET_DESCRIPTOR)) {
            // The high byte of wValue is the descriptor type, so only configuration descriptor
            // reads are collected.
            if (r.wValue >> 8 == usb::USB_CONFIGURATION_DESCRIPTOR_TYPE) {
                reads.push_back(r.wLength);
            }
        }
        EXPECT_EQ(reads, GetParam().configReads);
        std::span<const uint8_t> expected = usb.camera.configurationDescriptor();
        // The stored copy must be the simulator's whole descriptor, of wTotalLength bytes.
        ASSERT_EQ(size_t(usb.device->configDescriptors->wTotalLength), expected.size());
        EXPECT_EQ(std::memcmp(usb.device->configDescriptors.get(), expected.data(), expected.size()), 0);
        EXPECT_EQ(usb.device->countAlternates(0), GetParam().alternates);
        EXPECT_EQ(uint16_t(usb.device->deviceDescriptor.idVendor), usb.camera.settings().idVendor);
        EXPECT_EQ(usb.device->interfaceCount, 1u);
        // A finished start leaves the isochronous pipe chosen and the camera on alternate 0.
        EXPECT_EQ(usb.device->useIsochronous, 1u);
        EXPECT_EQ(usb.camera.alternateSetting(), 0);
    }
    EXPECT_EQ(kernel::poolUsage(kPoolTag).bytes, poolBefore);
}

// Eight alternates fit in the first 256-byte read. Nine make the descriptor 279 bytes long, so a
// second read at full length follows.
INSTANTIATE_TEST_SUITE_P(Usb, ConfigDescriptorRead,
                         ::testing::Values(DescriptorCase{8, {256}}, DescriptorCase{9, {256, 279}}));

// Requests of a start with 9 alternates: 1 device descriptor, 2 and 3 configuration
// descriptor, 4 SET_CONFIGURATION, 5 SET_INTERFACE 0.
struct StartFaultCase {
    const char* name;
    // The plan sets faults on the simulator before start sends any request.
    void (*plan)(sim::SimulatedCamera&);
    NTSTATUS result;
    // This is checked only when the expected result is success.
    uint32_t useIsochronous;
};

void PrintTo(const StartFaultCase& c, std::ostream* out) { *out << c.name; }

class StartFaults : public ::testing::TestWithParam<StartFaultCase> {};

TEST_P(StartFaults, StopTheStartOrSwitchToBulk) {
    UsbCamera usb;
    GetParam().plan(usb.camera);
    EXPECT_EQ(usb.start(), GetParam().result);
    if (GetParam().result == STATUS_SUCCESS) {
        EXPECT_EQ(usb.device->useIsochronous, GetParam().useIsochronous);
        // The button transfer is stopped only after a successful start.
        EXPECT_TRUE(usb.stopButton());
    }
    // A host that goes idle shows no request was left pending by the start or by its failure.
    EXPECT_TRUE(usb.host.waitUntilIdle(2000));
}

// Every fault up to SET_CONFIGURATION fails the start. ConfigurationReadAgainShort returns only
// 256 of the 279 bytes. Only a refused SET_INTERFACE 0 lets the start succeed, with useIsochronous
// 0.
INSTANTIATE_TEST_SUITE_P(
    Usb, StartFaults,
    ::testing::Values(
        StartFaultCase{"DeviceDescriptorRefused", [](sim::SimulatedCamera& c) { c.refuseControlRequest(1); },
                       STATUS_UNSUCCESSFUL, 1},
        StartFaultCase{"DeviceDescriptorShort", [](sim::SimulatedCamera& c) { c.shortenControlRead(1, 8); },
                       STATUS_UNSUCCESSFUL, 1},
        StartFaultCase{"ConfigurationReadAgainRefused", [](sim::SimulatedCamera& c) { c.refuseControlRequest(3); },
                       STATUS_UNSUCCESSFUL, 1},
        StartFaultCase{"ConfigurationReadAgainShort", [](sim::SimulatedCamera& c) { c.shortenControlRead(3, 256); },
                       STATUS_UNSUCCESSFUL, 1},
        StartFaultCase{"ConfigurationRefused", [](sim::SimulatedCamera& c) { c.refuseControlRequest(4); },
                       STATUS_UNSUCCESSFUL, 1},
        StartFaultCase{"AlternateZeroRefused", [](sim::SimulatedCamera& c) { c.refuseControlRequest(5); },
                       STATUS_SUCCESS, 0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The start steps are called by hand. The refusal set after the descriptors are read falls on
// selectConfiguration's request, so the first call fails and leaves interfaceCount 0, and a second
// call succeeds.
TEST(CameraDeviceStart, RefusedConfigurationIsADeviceError) {
    UsbCamera usb;
    // The lower device is set by hand because startUsb, which would set it, is not called.
    usb.device->lowerDevice = usb.host.deviceObject();
    ASSERT_EQ(usb.device->readDeviceDescriptor(), STATUS_SUCCESS);
    ASSERT_EQ(usb.device->readConfigDescriptors(), STATUS_SUCCESS);
    usb.camera.refuseControlRequest(1);
    EXPECT_EQ(usb.device->selectConfiguration(), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(usb.device->interfaceCount, 0u);
    EXPECT_EQ(usb.device->selectConfiguration(), STATUS_SUCCESS);
    EXPECT_EQ(usb.device->interfaceCount, 1u);
}

TEST(CameraDeviceStart, NeedsALowerDeviceAndAnExtension) {
    UsbCamera usb;
    // Without a lower device or an extension the start fails before sending any request.
    EXPECT_EQ(usb.device->startUsb(&usb.extension, nullptr, nullptr), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(usb.device->startUsb(nullptr, usb.host.deviceObject(), nullptr), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(usb.camera.controlLog().empty());
}

TEST(CameraDeviceStart, StoredInterfaceFollowsEverySelection) {
    UsbCamera usb;
    ASSERT_EQ(usb.start(), STATUS_SUCCESS);
    // These are indexed by alternate: the isochronous maximum packet size the simulator's
    // descriptor gives each setting, 0 for alternate 0.
    const uint16_t isoSizes[] = {0, 128, 256, 384, 512, 680, 800, 900, 1023};
    // The alternates are visited out of order, so the stored pipe information must follow each
    // selection and not just the last or the highest.
    for (uint32_t alternate : {8u, 3u, 0u, 5u}) {
        ASSERT_EQ(usb.device->selectAlternate(alternate, 0), STATUS_SUCCESS);
        usb::USBD_PIPE_INFORMATION iso{};
        ASSERT_EQ(usb.device->getPipeInfo(0, CameraDevice::kIsoPipe, &iso), STATUS_SUCCESS);
        EXPECT_EQ(iso.MaximumPacketSize, isoSizes[alternate]);
        EXPECT_EQ(iso.MaximumTransferSize, CameraDevice::kStreamingTransferSize);
        EXPECT_EQ(usb.camera.alternateSetting(), alternate);
    }
    EXPECT_EQ(usb.device->selectAlternate(9, 0), STATUS_UNSUCCESSFUL);  // does not exist
    EXPECT_EQ(usb.device->selectAlternate(0, 1), STATUS_UNSUCCESSFUL);  // no such interface
    usb::USBD_PIPE_INFORMATION pipe{};
    // Pipe index 3 is refused as an invalid parameter.
    EXPECT_EQ(usb.device->getPipeInfo(0, 3, &pipe), STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace vxcam::test
