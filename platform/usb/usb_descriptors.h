/*
 * Declares the USB descriptor records and standard control-request constants with the byte layout
 * they have on the bus. The records are packed to one byte, so a pointer into a received
 * descriptor buffer can be read directly as one of these structs. The host reads configuration,
 * interface and endpoint descriptors this way and builds its setup packets from the request
 * constants.
 */
#pragma once

#include <bit>
#include <cstdint>

// USB descriptors and the standard control requests, in their exact bus layout
// (little-endian, no padding), so that a descriptor can be read straight out of the bytes a
// device sent.
namespace usb {

// Multi-byte fields such as wTotalLength and wMaxPacketSize are little-endian on the bus and are
// read without byte swapping, so a big-endian host would see them reversed; the build stops
// instead.
static_assert(std::endian::native == std::endian::little, "descriptors are read in place");

inline constexpr uint8_t USB_DEVICE_DESCRIPTOR_TYPE = 1;
inline constexpr uint8_t USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
inline constexpr uint8_t USB_STRING_DESCRIPTOR_TYPE = 3;
inline constexpr uint8_t USB_INTERFACE_DESCRIPTOR_TYPE = 4;
inline constexpr uint8_t USB_ENDPOINT_DESCRIPTOR_TYPE = 5;

// bmAttributes bits 1..0 of an endpoint.
inline constexpr uint8_t USB_ENDPOINT_TYPE_CONTROL = 0;
inline constexpr uint8_t USB_ENDPOINT_TYPE_ISOCHRONOUS = 1;
inline constexpr uint8_t USB_ENDPOINT_TYPE_BULK = 2;
inline constexpr uint8_t USB_ENDPOINT_TYPE_INTERRUPT = 3;
// Masks bmAttributes down to the transfer type: 0x02 gives bulk and 0x03 interrupt, and the host
// casts the result straight to USBD_PIPE_TYPE, whose values are the same.
inline constexpr uint8_t USB_ENDPOINT_TYPE_MASK = 3;
// Bit 7 of bEndpointAddress: 0x81 is endpoint 1 IN, 0x01 is endpoint 1 OUT.
inline constexpr uint8_t USB_ENDPOINT_DIRECTION_IN = 0x80;

// Standard requests (bRequest) and the fields of bmRequestType.
inline constexpr uint8_t USB_REQUEST_CLEAR_FEATURE = 0x01;
inline constexpr uint8_t USB_REQUEST_GET_DESCRIPTOR = 0x06;
inline constexpr uint8_t USB_REQUEST_SET_CONFIGURATION = 0x09;
inline constexpr uint8_t USB_REQUEST_SET_INTERFACE = 0x0B;
inline constexpr uint16_t USB_FEATURE_ENDPOINT_STALL = 0;

// bmRequestType is the OR of a direction bit, a type in bits 6..5 and a recipient in bits 4..0; a
// vendor IN request to an interface is 0x80 | 0x40 | 0x01 = 0xC1.
inline constexpr uint8_t kRequestDirectionIn = 0x80;
inline constexpr uint8_t kRequestTypeMask = 0x60;
inline constexpr uint8_t kRequestTypeStandard = 0x00;
inline constexpr uint8_t kRequestTypeVendor = 0x40;
inline constexpr uint8_t kRecipientMask = 0x1F;
inline constexpr uint8_t kRecipientDevice = 0x00;
inline constexpr uint8_t kRecipientInterface = 0x01;
inline constexpr uint8_t kRecipientEndpoint = 0x02;

#pragma pack(push, 1)

struct USB_COMMON_DESCRIPTOR {
    uint8_t bLength;
    uint8_t bDescriptorType;
};

struct USB_DEVICE_DESCRIPTOR {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
};

struct USB_CONFIGURATION_DESCRIPTOR {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t wTotalLength;
    uint8_t bNumInterfaces;
    uint8_t bConfigurationValue;
    uint8_t iConfiguration;
    uint8_t bmAttributes;
    uint8_t MaxPower;
};

struct USB_INTERFACE_DESCRIPTOR {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bInterfaceNumber;
    uint8_t bAlternateSetting;
    uint8_t bNumEndpoints;
    uint8_t bInterfaceClass;
    uint8_t bInterfaceSubClass;
    uint8_t bInterfaceProtocol;
    uint8_t iInterface;
};

struct USB_ENDPOINT_DESCRIPTOR {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bEndpointAddress;
    uint8_t bmAttributes;
    uint16_t wMaxPacketSize;
    uint8_t bInterval;
};

// The eight bytes of a control transfer's setup stage.
struct USB_SETUP_PACKET {
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
};

#pragma pack(pop)

static_assert(sizeof(USB_COMMON_DESCRIPTOR) == 2);
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);
static_assert(sizeof(USB_SETUP_PACKET) == 8);

}  // namespace usb
