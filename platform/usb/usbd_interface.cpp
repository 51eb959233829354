/*
 * Reads a configuration descriptor blob and builds select-configuration URBs from it.
 * USBD_ParseDescriptors is the bounded walker that the interface and endpoint lookups call
 * repeatedly, each time resuming just past the descriptor it last returned. Every walk is limited
 * to the configuration's own length, and a malformed descriptor ends the search with null.
 * USBD_CreateConfigurationRequestEx consumes interface descriptors found this way and writes a
 * pointer to each interface's slot back into the caller's list.
 */
#include "usb/usbd_interface.h"

#include <cstring>

namespace usb {
namespace {

// The MaximumTransferSize given to every pipe of a newly built select-configuration request.
constexpr uint32_t kDefaultMaximumTransferSize = 4096;

const uint8_t* bytesOf(const void* p) { return static_cast<const uint8_t*>(p); }

}  // namespace

const USB_COMMON_DESCRIPTOR* USBD_ParseDescriptors(const USB_CONFIGURATION_DESCRIPTOR* config,
                                                   uint32_t totalLength, const void* start,
                                                   int32_t descriptorType) {
    const uint8_t* end = bytesOf(config) + totalLength;
    const uint8_t* p = bytesOf(start);
    // A start before the blob is refused; the loop below bounds the other end.
    if (p < bytesOf(config)) {
        return nullptr;
    }
    while (p + sizeof(USB_COMMON_DESCRIPTOR) <= end) {
        auto* common = reinterpret_cast<const USB_COMMON_DESCRIPTOR*>(p);
        // A bLength below the header size, zero included, would never advance p, and one past the
        // end would be read out of bounds. Either case ends the whole search with null instead of
        // skipping.
        if (common->bLength < sizeof(USB_COMMON_DESCRIPTOR) || p + common->bLength > end) {
            return nullptr;
        }
        // descriptorType -1 takes whatever descriptor comes next.
        if (descriptorType == -1 || common->bDescriptorType == descriptorType) {
            return common;
        }
        p += common->bLength;
    }
    return nullptr;
}

const USB_INTERFACE_DESCRIPTOR* USBD_ParseConfigurationDescriptorEx(
    const USB_CONFIGURATION_DESCRIPTOR* config, const void* start, int32_t interfaceNumber,
    int32_t alternateSetting, int32_t interfaceClass, int32_t interfaceSubClass,
    int32_t interfaceProtocol) {
    // Each criterion of -1 is a wildcard, so (-1, 0, -1, -1, -1) finds the first descriptor with
    // alternate setting 0.
    auto matches = [](int32_t wanted, uint8_t value) { return wanted == -1 || wanted == value; };
    const uint32_t total = config->wTotalLength;
    const void* at = start;
    while (const USB_COMMON_DESCRIPTOR* found =
               USBD_ParseDescriptors(config, total, at, USB_INTERFACE_DESCRIPTOR_TYPE)) {
        // The cursor moves past the hit before the size check, so a too-short interface descriptor
        // is skipped rather than found again forever.
        at = bytesOf(found) + found->bLength;
        if (found->bLength < sizeof(USB_INTERFACE_DESCRIPTOR)) {
            continue;
        }
        auto* interface = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(found);
        if (matches(interfaceNumber, interface->bInterfaceNumber) &&
            matches(alternateSetting, interface->bAlternateSetting) &&
            matches(interfaceClass, interface->bInterfaceClass) &&
            matches(interfaceSubClass, interface->bInterfaceSubClass) &&
            matches(interfaceProtocol, interface->bInterfaceProtocol)) {
            return interface;
        }
    }
    return nullptr;
}

const USB_ENDPOINT_DESCRIPTOR* USBD_InterfaceEndpoint(const USB_CONFIGURATION_DESCRIPTOR* config,
                                                      const USB_INTERFACE_DESCRIPTOR* interface,
                                                      uint32_t index) {
    const uint32_t total = config->wTotalLength;
    const void* at = bytesOf(interface) + interface->bLength;
    uint32_t seen = 0;
    while (const USB_COMMON_DESCRIPTOR* found = USBD_ParseDescriptors(config, total, at, -1)) {
        // Reaching another interface descriptor ends the search, so endpoints of later interfaces
        // or alternate settings are never counted.
        if (found->bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE) {
            return nullptr;  // the next interface starts
        }
        at = bytesOf(found) + found->bLength;
        // Only full-size endpoint descriptors are counted. With [class-specific, endpoint,
        // endpoint] after the interface, index 1 returns the second endpoint.
        if (found->bDescriptorType == USB_ENDPOINT_DESCRIPTOR_TYPE &&
            found->bLength >= sizeof(USB_ENDPOINT_DESCRIPTOR)) {
            if (seen == index) {
                return reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(found);
            }
            ++seen;
        }
    }
    return nullptr;
}

URB* USBD_CreateConfigurationRequestEx(const USB_CONFIGURATION_DESCRIPTOR* config,
                                       USBD_INTERFACE_LIST_ENTRY* interfaceList) {
    // bytes is the allocation size, while length is the value stored in Hdr.Length; they are
    // summed separately per interface.
    size_t bytes = offsetof(URB_SELECT_CONFIGURATION, Interface);
    uint32_t length = kUrbSelectConfigurationHeaderLength;
    uint32_t count = 0;
    for (USBD_INTERFACE_LIST_ENTRY* entry = interfaceList; entry->InterfaceDescriptor != nullptr;
         ++entry, ++count) {
        bytes += interfaceInformationSize(entry->InterfaceDescriptor->bNumEndpoints);
        length += interfaceInformationLength(entry->InterfaceDescriptor->bNumEndpoints);
    }
    // An empty list, or a length that would not fit the 16-bit Hdr.Length, gives null before
    // anything is allocated.
    if (count == 0 || length > UINT16_MAX) {
        return nullptr;
    }
    void* memory = kernel::allocatePoolWithTag(kernel::PoolType::NonPaged, bytes, kUsbdPoolTag);
    if (memory == nullptr) {
        return nullptr;
    }
    URB* urb = static_cast<URB*>(memory);
    URB_SELECT_CONFIGURATION& select = urb->UrbSelectConfiguration;
    select.Hdr.Length = uint16_t(length);
    select.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    select.ConfigurationDescriptor = config;
    USBD_INTERFACE_INFORMATION* info = &select.Interface;
    for (USBD_INTERFACE_LIST_ENTRY* entry = interfaceList; entry->InterfaceDescriptor != nullptr;
         ++entry) {
        const USB_INTERFACE_DESCRIPTOR& descriptor = *entry->InterfaceDescriptor;
        info->Length = interfaceInformationLength(descriptor.bNumEndpoints);
        info->InterfaceNumber = descriptor.bInterfaceNumber;
        info->AlternateSetting = descriptor.bAlternateSetting;
        info->NumberOfPipes = descriptor.bNumEndpoints;
        for (uint32_t i = 0; i < descriptor.bNumEndpoints; ++i) {
            pipeInformation(info, i)->MaximumTransferSize = kDefaultMaximumTransferSize;
        }
        // Each list entry receives a pointer to its own slot inside the URB, so the caller can
        // read the results there after the request completes.
        entry->Interface = info;
        info = nextInterfaceInformation(info);
    }
    return urb;
}

}  // namespace usb
