/*
 * Checks the USB descriptor helpers against configurations built by CameraDescriptors. One set of
 * tests looks up interface alternates and their endpoints, where -1 stands for any value, and
 * shows that the search stops safely on malformed data. Another builds a select-configuration
 * request and checks its size and pipe slots. The last compares the length helpers with fixed
 * protocol sizes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kernel/pool.h"
#include "sim/camera_descriptors.h"
#include "usb/usbd_interface.h"

namespace usb {
namespace {

using vxcam::sim::CameraDescriptors;

// The pointer borrows the vector's bytes, so the vector must outlive every descriptor pointer
// taken from it.
const USB_CONFIGURATION_DESCRIPTOR* asConfig(const std::vector<uint8_t>& bytes) {
    return reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(bytes.data());
}

TEST(UsbdInterface, ParseFindsEachAlternateAndHonoursWildcards) {
    const std::vector<uint8_t> bytes = CameraDescriptors::configuration(9);
    const USB_CONFIGURATION_DESCRIPTOR* config = asConfig(bytes);
    for (int alternate = 0; alternate < 9; ++alternate) {
        const USB_INTERFACE_DESCRIPTOR* found =
            USBD_ParseConfigurationDescriptorEx(config, config, 0, alternate, -1, -1, -1);
        ASSERT_NE(found, nullptr) << alternate;
        EXPECT_EQ(found->bAlternateSetting, alternate);
        EXPECT_EQ(found->bNumEndpoints, 3);
    }
    // Alternates run 0 to 8, so 9 is one past the last and gives null.
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(config, config, 0, 9, -1, -1, -1), nullptr);
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(config, config, 1, 0, -1, -1, -1), nullptr);
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(config, config, 0, 0, 0x0E, -1, -1), nullptr);
    // Interface and alternate are left open and all three codes are 0xFF, so the first interface
    // matches; 0x0E in the class position fails.
    EXPECT_NE(USBD_ParseConfigurationDescriptorEx(config, config, -1, -1, 0xFF, 0xFF, 0xFF), nullptr);
}

TEST(UsbdInterface, EndpointsFollowTheirInterfaceInOrder) {
    const std::vector<uint8_t> bytes = CameraDescriptors::configuration(9);
    const USB_CONFIGURATION_DESCRIPTOR* config = asConfig(bytes);
    const USB_INTERFACE_DESCRIPTOR* alternate8 =
        USBD_ParseConfigurationDescriptorEx(config, config, 0, 8, -1, -1, -1);
    ASSERT_NE(alternate8, nullptr);
    const uint8_t addresses[] = {0x81, 0x82, 0x83};
    const uint8_t types[] = {USB_ENDPOINT_TYPE_ISOCHRONOUS, USB_ENDPOINT_TYPE_BULK, USB_ENDPOINT_TYPE_INTERRUPT};
    for (uint32_t i = 0; i < 3; ++i) {
        const USB_ENDPOINT_DESCRIPTOR* endpoint = USBD_InterfaceEndpoint(config, alternate8, i);
        ASSERT_NE(endpoint, nullptr);
        EXPECT_EQ(endpoint->bEndpointAddress, addresses[i]);
        EXPECT_EQ(endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK, types[i]);
    }
    // The endpoint's wMaxPacketSize is read as a plain uint16_t before it is compared.
    EXPECT_EQ(uint16_t(USBD_InterfaceEndpoint(config, alternate8, 0)->wMaxPacketSize), 1023);
    // Index 3 is past the three endpoints, so the lookup gives null.
    EXPECT_EQ(USBD_InterfaceEndpoint(config, alternate8, 3), nullptr);
}

TEST(UsbdInterface, MalformedDescriptorsEndTheSearchInsideTheTotalLength) {
    std::vector<uint8_t> bytes = CameraDescriptors::configuration(2);
    // A zero-length descriptor where alternate 1 starts: nothing past it is found.
    bytes[9 + 30] = 0;
    const USB_CONFIGURATION_DESCRIPTOR* config = asConfig(bytes);
    EXPECT_NE(USBD_ParseConfigurationDescriptorEx(config, config, 0, 0, -1, -1, -1), nullptr);
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(config, config, 0, 1, -1, -1, -1), nullptr);
    // A total length that stops inside alternate 1's interface descriptor.
    std::vector<uint8_t> cut = CameraDescriptors::configuration(2);
    // wTotalLength is little-endian: 43 goes in the low byte and 0 in the high byte, which is 4
    // bytes into alternate 1.
    cut[2] = 9 + 30 + 4;
    cut[3] = 0;
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(asConfig(cut), asConfig(cut), 0, 1, -1, -1, -1), nullptr);
}

TEST(UsbdInterface, ConfigurationRequestHasRoomForEveryListedPipe) {
    const std::vector<uint8_t> bytes = CameraDescriptors::configuration(9);
    const USB_CONFIGURATION_DESCRIPTOR* config = asConfig(bytes);
    USBD_INTERFACE_LIST_ENTRY list[2] = {
        {USBD_ParseConfigurationDescriptorEx(config, config, 0, 0, -1, -1, -1), nullptr}, {nullptr, nullptr}};
    URB* urb = USBD_CreateConfigurationRequestEx(config, list);
    ASSERT_NE(urb, nullptr);
    const URB_SELECT_CONFIGURATION& select = urb->UrbSelectConfiguration;
    EXPECT_EQ(select.Hdr.Function, URB_FUNCTION_SELECT_CONFIGURATION);
    // 100 bytes in all: 24 + 16 + 20 for each of the three pipes.
    EXPECT_EQ(select.Hdr.Length, 24 + 16 + 3 * 20);
    EXPECT_EQ(select.ConfigurationDescriptor, config);
    // The entry now points at the interface information inside the returned URB rather than at the
    // descriptor.
    EXPECT_EQ(list[0].Interface, &urb->UrbSelectConfiguration.Interface);
    EXPECT_EQ(list[0].Interface->Length, interfaceInformationLength(3));
    EXPECT_EQ(list[0].Interface->NumberOfPipes, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pipeInformation(list[0].Interface, i)->MaximumTransferSize, 4096u);
    }
    kernel::freePool(urb);

    USBD_INTERFACE_LIST_ENTRY empty[1] = {{nullptr, nullptr}};
    // A list that holds only its terminating entry gives no request.
    EXPECT_EQ(USBD_CreateConfigurationRequestEx(config, empty), nullptr);
}

TEST(UsbdInterface, ProtocolLengthsAreTheInterfaceDefinedSizes) {
    EXPECT_EQ(selectInterfaceUrbLength(3), 36 + 20 * 3);
    EXPECT_EQ(isochTransferUrbLength(32), 96 + 12 * 32);
    // 96 + 12 × 255 = 3156.
    EXPECT_EQ(isochTransferUrbLength(255), 3156);
    // Converting a length back to a pipe count gives the 5 that was put in.
    EXPECT_EQ(pipeCapacityOfLength(interfaceInformationLength(5)), 5u);
}

}  // namespace
}  // namespace usb
