#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/ntstatus.h"
#include "usb/usb_descriptors.h"

namespace kernel {
struct MDL;  // memory descriptor lists: accepted in URBs, never mapped by this host
}

// USB request blocks: what a driver sends to the bus with IOCTL_INTERNAL_USB_SUBMIT_URB
// (the URB in the next stack location's Argument1). These records hold pointers and have
// the host's native layout. The lengths the protocol carries (URB header Length, interface
// information Length) are the sizes the USB interface defines for its 32-bit layout; they
// are the named k...Length constants and functions below, while memory is sized with the
// ...Size functions.
namespace usb {

inline constexpr uint32_t IOCTL_INTERNAL_USB_SUBMIT_URB = 0x220003;

// Bus status of a URB (URB_HEADER::Status). Negative is a failure, as for NTSTATUS.
using USBD_STATUS = int32_t;
inline constexpr USBD_STATUS usbdStatus(uint32_t value) { return static_cast<USBD_STATUS>(value); }
inline constexpr bool usbdSuccess(USBD_STATUS status) { return status >= 0; }

inline constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0;
inline constexpr USBD_STATUS USBD_STATUS_PENDING = usbdStatus(0x40000000);
inline constexpr USBD_STATUS USBD_STATUS_STALL_PID = usbdStatus(0xC0000004);
inline constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = usbdStatus(0xC0000005);
inline constexpr USBD_STATUS USBD_STATUS_BUFFER_TOO_SMALL = usbdStatus(0xC0003000);
inline constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = usbdStatus(0xC0007000);
inline constexpr USBD_STATUS USBD_STATUS_CANCELED = usbdStatus(0xC0010000);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_URB_FUNCTION = usbdStatus(0x80000200);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = usbdStatus(0x80000300);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_PIPE_HANDLE = usbdStatus(0x80000600);

// Completion status of a request whose device has been unplugged.
inline constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = ntStatus(0xC000009D);

// URB functions.
inline constexpr uint16_t URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
inline constexpr uint16_t URB_FUNCTION_SELECT_INTERFACE = 0x0001;
inline constexpr uint16_t URB_FUNCTION_ABORT_PIPE = 0x0002;
inline constexpr uint16_t URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
inline constexpr uint16_t URB_FUNCTION_ISOCH_TRANSFER = 0x000A;
inline constexpr uint16_t URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;
inline constexpr uint16_t URB_FUNCTION_VENDOR_INTERFACE = 0x0018;
inline constexpr uint16_t URB_FUNCTION_RESET_PIPE = 0x001E;  // resets the pipe, clears a stall

// TransferFlags.
inline constexpr uint32_t USBD_TRANSFER_DIRECTION_IN = 1;
inline constexpr uint32_t USBD_SHORT_TRANSFER_OK = 2;
inline constexpr uint32_t USBD_START_ISO_TRANSFER_ASAP = 4;

using USBD_PIPE_HANDLE = void*;
using USBD_CONFIGURATION_HANDLE = void*;
using USBD_INTERFACE_HANDLE = void*;

enum USBD_PIPE_TYPE : int32_t {
    UsbdPipeTypeControl = 0,
    UsbdPipeTypeIsochronous = 1,
    UsbdPipeTypeBulk = 2,
    UsbdPipeTypeInterrupt = 3,
};

struct USBD_PIPE_INFORMATION {
    // Filled in by the bus when the interface is selected.
    uint16_t MaximumPacketSize;
    uint8_t EndpointAddress;
    uint8_t Interval;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    // Set by the caller; the largest transfer the caller will send on the pipe.
    uint32_t MaximumTransferSize;
    uint32_t PipeFlags;
};

// An interface with its pipe list. The record has NumberOfPipes pipe entries; reach them
// with pipeInformation().
struct USBD_INTERFACE_INFORMATION {
    uint16_t Length;  // protocol length: interfaceInformationLength(pipes the record holds)
    uint8_t InterfaceNumber;
    uint8_t AlternateSetting;
    uint8_t Class;
    uint8_t SubClass;
    uint8_t Protocol;
    uint8_t Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    uint32_t NumberOfPipes;
    USBD_PIPE_INFORMATION Pipes[1];
};

struct USBD_ISO_PACKET_DESCRIPTOR {
    uint32_t Offset;  // set by the caller
    uint32_t Length;  // bytes received, set by the bus
    USBD_STATUS Status;
};
static_assert(sizeof(USBD_ISO_PACKET_DESCRIPTOR) == 12);

union URB;

struct URB_HEADER {
    uint16_t Length;  // protocol length of the request
    uint16_t Function;
    USBD_STATUS Status;
    void* UsbdDeviceHandle;
    uint32_t UsbdFlags;
};

struct URB_SELECT_CONFIGURATION {
    URB_HEADER Hdr;
    const USB_CONFIGURATION_DESCRIPTOR* ConfigurationDescriptor;  // null unconfigures the device
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;  // first of the configuration's interfaces
};

struct URB_SELECT_INTERFACE {
    URB_HEADER Hdr;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;
};

struct URB_PIPE_REQUEST {
    URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    uint32_t Reserved;
};

struct URB_CONTROL_DESCRIPTOR_REQUEST {
    URB_HEADER Hdr;
    void* Reserved;
    uint32_t Reserved0;
    uint32_t TransferBufferLength;  // room on entry, bytes received on completion
    void* TransferBuffer;
    kernel::MDL* TransferBufferMDL;
    URB* UrbLink;
    uint8_t Index;
    uint8_t DescriptorType;
    uint16_t LanguageId;
    uint16_t Reserved2;
};

struct URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    URB_HEADER Hdr;
    void* Reserved;
    uint32_t TransferFlags;
    uint32_t TransferBufferLength;  // wLength on entry, bytes moved on completion
    void* TransferBuffer;
    kernel::MDL* TransferBufferMDL;
    URB* UrbLink;
    uint8_t RequestTypeReservedBits;
    uint8_t Request;
    uint16_t Value;
    uint16_t Index;
    uint16_t Reserved1;
};

struct URB_BULK_OR_INTERRUPT_TRANSFER {
    URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    uint32_t TransferFlags;
    uint32_t TransferBufferLength;  // room on entry, bytes moved on completion
    void* TransferBuffer;
    kernel::MDL* TransferBufferMDL;
    URB* UrbLink;
};

// Has NumberOfPackets packet entries; reach them with isoPacket().
struct URB_ISOCH_TRANSFER {
    URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    uint32_t TransferFlags;
    uint32_t TransferBufferLength;
    void* TransferBuffer;
    kernel::MDL* TransferBufferMDL;
    URB* UrbLink;
    uint32_t StartFrame;
    uint32_t NumberOfPackets;
    uint32_t ErrorCount;
    USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1];
};

union URB {
    URB_HEADER UrbHeader;
    URB_SELECT_CONFIGURATION UrbSelectConfiguration;
    URB_SELECT_INTERFACE UrbSelectInterface;
    URB_PIPE_REQUEST UrbPipeRequest;
    URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
    URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
    URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
    URB_ISOCH_TRANSFER UrbIsochronousTransfer;
};

// ---- Protocol lengths (the interface's 32-bit layout) ----
inline constexpr uint16_t kUrbControlRequestLength = 80;  // descriptor and vendor requests
inline constexpr uint16_t kUrbBulkOrInterruptTransferLength = 72;
inline constexpr uint16_t kUrbPipeRequestLength = 24;
inline constexpr uint16_t kPipeInformationLength = 20;
inline constexpr uint16_t kInterfaceInformationHeaderLength = 16;
inline constexpr uint16_t kUrbSelectConfigurationHeaderLength = 24;
inline constexpr uint16_t kUrbSelectInterfaceHeaderLength = 20;
inline constexpr uint16_t kUrbIsochTransferHeaderLength = 96;
inline constexpr uint32_t kMaxIsoPackets = 255;

constexpr uint16_t interfaceInformationLength(uint32_t pipes) {
    return uint16_t(kInterfaceInformationHeaderLength + kPipeInformationLength * pipes);
}
// Pipes an interface record of protocol length `length` has room for.
constexpr uint32_t pipeCapacityOfLength(uint16_t length) {
    return length < kInterfaceInformationHeaderLength
               ? 0
               : uint32_t(length - kInterfaceInformationHeaderLength) / kPipeInformationLength;
}
constexpr uint16_t selectInterfaceUrbLength(uint32_t pipes) {  // 36 + 20 n
    return uint16_t(kUrbSelectInterfaceHeaderLength + interfaceInformationLength(pipes));
}
constexpr uint16_t isochTransferUrbLength(uint32_t packets) {  // 96 + 12 n
    return uint16_t(kUrbIsochTransferHeaderLength + sizeof(USBD_ISO_PACKET_DESCRIPTOR) * packets);
}

// ---- Native sizes ----
constexpr size_t interfaceInformationSize(uint32_t pipes) {
    return offsetof(USBD_INTERFACE_INFORMATION, Pipes) + sizeof(USBD_PIPE_INFORMATION) * pipes;
}
constexpr size_t selectInterfaceUrbSize(uint32_t pipes) {
    return offsetof(URB_SELECT_INTERFACE, Interface) + interfaceInformationSize(pipes);
}
constexpr size_t isochTransferUrbSize(uint32_t packets) {
    return offsetof(URB_ISOCH_TRANSFER, IsoPacket) + sizeof(USBD_ISO_PACKET_DESCRIPTOR) * packets;
}

// Entry `i` of a variable-length list (the record must have been sized for it).
inline USBD_PIPE_INFORMATION* pipeInformation(USBD_INTERFACE_INFORMATION* info, uint32_t i) {
    auto* base = reinterpret_cast<uint8_t*>(info) + offsetof(USBD_INTERFACE_INFORMATION, Pipes);
    return reinterpret_cast<USBD_PIPE_INFORMATION*>(base) + i;
}
inline const USBD_PIPE_INFORMATION* pipeInformation(const USBD_INTERFACE_INFORMATION* info,
                                                    uint32_t i) {
    return pipeInformation(const_cast<USBD_INTERFACE_INFORMATION*>(info), i);
}
// The interface record after `info` in a select-configuration request.
inline USBD_INTERFACE_INFORMATION* nextInterfaceInformation(USBD_INTERFACE_INFORMATION* info) {
    auto* base = reinterpret_cast<uint8_t*>(info);
    return reinterpret_cast<USBD_INTERFACE_INFORMATION*>(
        base + interfaceInformationSize(pipeCapacityOfLength(info->Length)));
}
inline USBD_ISO_PACKET_DESCRIPTOR* isoPacket(URB_ISOCH_TRANSFER* urb, uint32_t i) {
    auto* base = reinterpret_cast<uint8_t*>(urb) + offsetof(URB_ISOCH_TRANSFER, IsoPacket);
    return reinterpret_cast<USBD_ISO_PACKET_DESCRIPTOR*>(base) + i;
}
inline const USBD_ISO_PACKET_DESCRIPTOR* isoPacket(const URB_ISOCH_TRANSFER* urb, uint32_t i) {
    auto* base = reinterpret_cast<const uint8_t*>(urb) + offsetof(URB_ISOCH_TRANSFER, IsoPacket);
    return reinterpret_cast<const USBD_ISO_PACKET_DESCRIPTOR*>(base) + i;
}

}  // namespace usb
