#pragma once

#include <array>
#include <cstdint>

#include "core/camera_settings.h"
#include "core/device_identification.h"
#include "core/instance_registry.h"
#include "imaging/bridge_register_port.h"
#include "kernel/device_object.h"
#include "kernel/ntstatus.h"
#include "usb/irp.h"
#include "usb/pool_block.h"
#include "usb/urb.h"
#include "usb/usb_descriptors.h"

namespace vxcam {

struct DeviceExtension;

// One interface of the selected configuration: its descriptor (inside configDescriptors)
// and a copy of the interface information its last selection returned. The copy has room
// for the pipes of every alternate setting of the interface, so any later selection fits.
struct UsbInterfaceEntry {
    const usb::USB_INTERFACE_DESCRIPTOR* descriptor = nullptr;
    PoolBlock<usb::USBD_INTERFACE_INFORMATION> information;
    uint32_t pipeCapacity = 0;
};

// The camera: per-device state of the driver. Its first part is the USB side: descriptors,
// the selected configuration and interfaces, and every request the driver sends to the bus
// (all of them URBs to `lowerDevice`).
class CameraDevice final : public BridgeRegisterPort {
public:
    // Pipes of interface 0, by index in its interface information.
    static constexpr uint32_t kIsoPipe = 0;        // compressed video
    static constexpr uint32_t kBulkPipe = 1;       // compressed video without isochronous bandwidth
    static constexpr uint32_t kInterruptPipe = 2;  // snapshot button events
    // Interfaces of a configuration the table holds; a configuration with more is refused.
    static constexpr uint32_t kMaxInterfaces = 4;
    static constexpr uint32_t kSyncAttempts = 3;
    static constexpr int64_t kSyncTimeout = -20'000'000;  // 2 s, relative
    static constexpr uint32_t kConfigurationTransferSize = 4096;
    static constexpr uint32_t kStreamingTransferSize = 0x8000;

    CameraDevice() = default;
    ~CameraDevice() override = default;
    CameraDevice(const CameraDevice&) = delete;
    CameraDevice& operator=(const CameraDevice&) = delete;

    // ======== USB configuration and control requests ========

    // ---- State ----
    kernel::DEVICE_OBJECT* lowerDevice = nullptr;  // where URBs are sent
    usb::USB_DEVICE_DESCRIPTOR deviceDescriptor{};
    PoolBlock<usb::USB_CONFIGURATION_DESCRIPTOR> configDescriptors;  // configuration 0
    uint32_t configIndex = 0;  // always 0: only the first configuration is used
    uint32_t interfaceCount = 0;
    usb::USBD_CONFIGURATION_HANDLE configurationHandle = nullptr;
    std::array<UsbInterfaceEntry, kMaxInterfaces> interfaces;
    uint32_t useIsochronous = 1;  // 1: video through pipe 0; 0: through pipe 1
    DeviceExtension* deviceExtension = nullptr;

    // ---- Operations ----

    // Sends a URB and waits for it (at most 2 s), retrying a device that does not respond up
    // to three attempts in all. Returns the request's status; STATUS_TIMEOUT when it did not
    // finish in time (it has then been cancelled and its completion awaited). STATUS_TIMEOUT
    // is success-class: use usbRequestSucceeded() to judge the result. Blocks; never call it
    // from a completion routine.
    NTSTATUS submitUrbSync(usb::URB* urb);

    NTSTATUS readDeviceDescriptor();
    NTSTATUS readConfigDescriptors();
    // STATUS_IO_DEVICE_ERROR when the device refuses the configuration.
    NTSTATUS selectConfiguration();
    // STATUS_UNSUCCESSFUL when the setting does not exist or the device refuses it.
    NTSTATUS selectAlternate(uint32_t alternate, uint32_t interfaceNumber);
    uint32_t countAlternates(uint32_t interfaceNumber) const;
    // Aborts (true) or resets (false) a pipe of the selected interface.
    NTSTATUS pipeRequest(uint32_t interfaceNumber, uint32_t pipe, bool abort);
    NTSTATUS getPipeInfo(uint32_t interfaceNumber, uint32_t pipe, usb::USBD_PIPE_INFORMATION* info) const;

    // BridgeRegisterPort. A run longer than one request carries is sent as several; a run
    // past the last register, and a read that returns fewer bytes than asked, fail.
    bool bridgeAccess(uint8_t code, uint32_t length, uint16_t firstRegister, uint8_t* buffer) override;

    // Asynchronous transfers on IRPs the caller allocated with lowerDevice's stack size + 1.
    // The completion routine is called on success, error and cancel. Return the status of
    // IofCallDriver, STATUS_INVALID_PARAMETER for missing arguments. They allocate nothing.
    NTSTATUS submitBulkOrInterrupt(kernel::IRP* irp, usb::URB* urb, const usb::USBD_PIPE_INFORMATION* pipe,
                                   bool in, void* buffer, kernel::MDL* mdl, uint32_t length,
                                   kernel::IO_COMPLETION_ROUTINE routine, void* context);
    // Packets = MaximumTransferSize / MaximumPacketSize, at most 255 and no more than
    // `bufferLength` holds. `urb` must have room for that many packets.
    NTSTATUS submitIsochronous(kernel::IRP* irp, usb::URB* urb, const usb::USBD_PIPE_INFORMATION* pipe,
                               bool in, void* buffer, kernel::MDL* mdl, uint32_t bufferLength,
                               kernel::IO_COMPLETION_ROUTINE routine, void* context);

    // Brings the USB side up: descriptors, configuration, alternate setting 0.
    NTSTATUS startUsb(DeviceExtension* extension, kernel::DEVICE_OBJECT* lower,
                      kernel::DEVICE_OBJECT* physical);

    // Selects the streaming alternate setting of interface 0 (transfers must have stopped):
    // from firstStreamingAlternate() downwards to the first the device accepts; reaching 0
    // means bulk video. Sets useIsochronous and returns the setting reached.
    uint32_t selectStreamingAlternate(bool bandwidthAuto, uint32_t usbBandWidth, uint32_t bridgeVariant);

    // ======== Identification, settings and instance ========

    DeviceIdentity identity;
    CameraSettings settings;
    ParameterTables tables{};
    PropertyDefaults propertyDefaults{};
    char snapshotFileName[kSnapshotFileNameMax] = {};
    uint32_t instance = 0;  // 0 until the instance is registered

    // ======== Processing ========

    // The frame-processing thread does no work while this is above 0 (interlocked). It
    // starts at 1 and is released once, when initialisation is complete.
    int32_t busy = 1;
    bool processingReleased = false;
    // Transfers in flight on the bus (interlocked).
    int32_t outstandingTransfers = 0;

    // One- and many-register writes through bridgeAccess.
    bool writeRegister(uint16_t reg, uint8_t value);
    bool writeRegisters(uint16_t first, const uint8_t* values, uint32_t count);

private:
    bool registerRun(bool write, uint16_t firstRegister, uint32_t count, uint8_t* buffer);
    NTSTATUS readDescriptor(uint8_t type, uint8_t index, void* buffer, uint32_t length,
                            uint32_t* received);
    uint32_t maxPipesOfInterface(uint32_t interfaceNumber) const;
};

// True when a synchronous URB really succeeded: neither the request nor the URB failed and
// it did not time out or stay pending.
bool usbRequestSucceeded(NTSTATUS status, const usb::URB& urb);

}  // namespace vxcam
