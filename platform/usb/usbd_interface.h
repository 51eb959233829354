#pragma once

#include <cstdint>

#include "kernel/pool.h"
#include "usb/urb.h"

// Services of the USB driver interface that work on descriptors in the caller's memory.
namespace usb {

// Tag of the pool blocks this interface allocates for its callers (freed with freePool).
inline constexpr uint32_t kUsbdPoolTag = kernel::poolTag("USBD");

// The first descriptor of `descriptorType` (-1: any) at or after `start` inside the
// configuration descriptor's `totalLength` bytes; null when there is none. A malformed
// descriptor (length below 2 or past the end) ends the search.
const USB_COMMON_DESCRIPTOR* USBD_ParseDescriptors(const USB_CONFIGURATION_DESCRIPTOR* config,
                                                   uint32_t totalLength, const void* start,
                                                   int32_t descriptorType);

// The first interface descriptor at or after `start` that matches every argument that is
// not -1; null when there is none.
const USB_INTERFACE_DESCRIPTOR* USBD_ParseConfigurationDescriptorEx(
    const USB_CONFIGURATION_DESCRIPTOR* config, const void* start, int32_t interfaceNumber,
    int32_t alternateSetting, int32_t interfaceClass, int32_t interfaceSubClass,
    int32_t interfaceProtocol);

// Endpoint `index` of an interface (the endpoint descriptors that follow it); null when
// the interface has fewer.
const USB_ENDPOINT_DESCRIPTOR* USBD_InterfaceEndpoint(const USB_CONFIGURATION_DESCRIPTOR* config,
                                                      const USB_INTERFACE_DESCRIPTOR* interface,
                                                      uint32_t index);

struct USBD_INTERFACE_LIST_ENTRY {
    const USB_INTERFACE_DESCRIPTOR* InterfaceDescriptor;  // null ends the list
    USBD_INTERFACE_INFORMATION* Interface;                // set to the record inside the URB
};

// A zeroed select-configuration request for the listed interfaces, each with room for its
// descriptor's endpoints and every pipe's MaximumTransferSize at 4096. Pool memory the
// caller frees with kernel::freePool; null when the pool is exhausted or the list is empty.
URB* USBD_CreateConfigurationRequestEx(const USB_CONFIGURATION_DESCRIPTOR* config,
                                       USBD_INTERFACE_LIST_ENTRY* interfaceList);

}  // namespace usb
