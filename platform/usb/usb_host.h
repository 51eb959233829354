#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "kernel/device_object.h"
#include "usb/irp.h"
#include "usb/urb.h"
#include "usb/usb_device.h"

namespace usb {

// Error statuses of isochronous packets and transfers, as a host controller reports them.
inline constexpr USBD_STATUS USBD_STATUS_CRC = usbdStatus(0xC0000001);
inline constexpr USBD_STATUS USBD_STATUS_DATA_OVERRUN = usbdStatus(0xC0000008);
inline constexpr USBD_STATUS USBD_STATUS_ISOCH_REQUEST_FAILED = usbdStatus(0xC0000B00);
inline constexpr USBD_STATUS USBD_STATUS_ISO_NOT_ACCESSED_BY_HW = usbdStatus(0xC0020000);
inline constexpr USBD_STATUS USBD_STATUS_ISO_TD_ERROR = usbdStatus(0xC0030000);

// One isochronous packet as the device sends it in one bus frame: up to the pipe's packet
// size (zero-length allowed) and the status the host controller gives it.
struct IsoPacket {
    std::span<const uint8_t> data;
    USBD_STATUS status = USBD_STATUS_SUCCESS;
};

// What became of one isochronous packet offered to the host.
enum class IsoDelivery {
    NoTransfer,  // no transfer waits on the endpoint: the packet is lost
    Stored,      // it went into the oldest waiting transfer, which waits for more
    Completed,   // it was that transfer's last packet: the transfer completed
};

// The USB bus as a driver sees it: one port with a pluggable device and the bus device
// object to which the driver sends its URBs (IOCTL_INTERNAL_USB_SUBMIT_URB). Every accepted
// request is pending at first and is carried out, in arrival order, by the host's
// controller thread, which also runs every completion. Control requests become control
// transfers to the device; configuration and interface selection build the pipes from the
// device's configuration descriptor (new handles every time; old ones stop working).
// Bulk, interrupt and isochronous transfers wait on their pipe until the device delivers
// data, the pipe is aborted, its interface is selected again or the device is unplugged.
class UsbHost {
public:
    UsbHost();
    ~UsbHost();
    UsbHost(const UsbHost&) = delete;
    UsbHost& operator=(const UsbHost&) = delete;

    // The device object a driver sends its URBs to (the driver's lower device).
    kernel::DEVICE_OBJECT* deviceObject() { return &deviceObject_; }

    // Connects `device` (which must outlive its connection). The device starts unconfigured.
    void plug(UsbDevice& device);
    // Disconnects the device: every request the host holds completes with
    // STATUS_DEVICE_NOT_CONNECTED / USBD_STATUS_DEVICE_GONE, and later ones fail at once.
    // Returns once the device is no longer being called. Not from a completion routine.
    void unplug();
    bool plugged() const;

    // ---- Device side (any thread but the controller thread) ----

    // Completes the oldest transfer waiting on `endpointAddress` with `data`; isochronous
    // data fills the packets not yet filled in order, at most one packet size each (what does
    // not fit is dropped). A bulk or interrupt transfer returns the bytes delivered in its
    // TransferBufferLength. False when no transfer waits there.
    bool deliver(uint8_t endpointAddress, std::span<const uint8_t> data);
    // Fills the next packet of the oldest isochronous transfer waiting on the endpoint with
    // the packet's bytes (at most the packet size and the packet's room in the buffer; the
    // rest is dropped) and its status; an error packet keeps the bytes it was given. The
    // transfer completes with its last packet: ErrorCount is the number of error packets; the
    // IRP succeeds unless every packet is an error (then STATUS_UNSUCCESSFUL with
    // USBD_STATUS_ISOCH_REQUEST_FAILED).
    IsoDelivery deliverIsoPacket(uint8_t endpointAddress, const IsoPacket& packet);
    // The oldest waiting isochronous transfer, packet by packet as above: one entry per
    // packet; entries past its packet count are ignored, packets without an entry are
    // zero-length successes. False when no isochronous transfer waits there.
    bool deliverIsoPackets(uint8_t endpointAddress, std::span<const IsoPacket> packets);
    // Completes the oldest transfer waiting on the endpoint as failed, with IRP status
    // `status` and URB status `usbd` (both should be errors). Isochronous packets already
    // filled keep their bytes and status; the others get no bytes and
    // USBD_STATUS_ISO_NOT_ACCESSED_BY_HW. A bulk transfer returns 0 bytes. False when none waits.
    bool failTransfer(uint8_t endpointAddress, NTSTATUS status, USBD_STATUS usbd);
    // Halts the endpoint: its waiting transfers and every later one fail with
    // USBD_STATUS_STALL_PID until the pipe is reset. False when the endpoint has no pipe.
    bool haltEndpoint(uint8_t endpointAddress);

    // ---- Observation ----

    // Requests accepted and not yet completed (their completion routines not yet returned).
    size_t outstandingRequests() const;
    // Transfers waiting for data on an endpoint of the selected configuration.
    size_t waitingTransfers(uint8_t endpointAddress) const;
    // Whether the endpoint is halted (false when it has no pipe).
    bool endpointHalted(uint8_t endpointAddress) const;
    // Waits up to `milliseconds` until `count` transfers wait on the endpoint.
    bool waitForWaitingTransfers(uint8_t endpointAddress, size_t count, int64_t milliseconds);
    // Waits up to `milliseconds` until no request is outstanding.
    bool waitUntilIdle(int64_t milliseconds);

private:
    struct Pipe {
        uintptr_t handle = 0;
        uint8_t endpoint = 0;
        USBD_PIPE_TYPE type = UsbdPipeTypeControl;
        uint16_t maxPacketSize = 0;
        bool halted = false;
        std::deque<kernel::IRP*> waiting;
    };
    struct Interface {
        uint8_t number = 0;
        uint8_t alternate = 0;
        uintptr_t handle = 0;
        std::vector<Pipe> pipes;
    };
    using Lock = std::unique_lock<std::mutex>;

    static NTSTATUS dispatch(kernel::DEVICE_OBJECT* device, kernel::IRP* irp);
    static void cancelRoutine(kernel::IRP* irp);
    void controllerLoop();
    void process(kernel::IRP* irp, Lock& lock);

    void getDescriptor(kernel::IRP* irp, URB_CONTROL_DESCRIPTOR_REQUEST& urb, Lock& lock);
    void vendorRequest(kernel::IRP* irp, URB_CONTROL_VENDOR_OR_CLASS_REQUEST& urb, Lock& lock);
    void selectConfiguration(kernel::IRP* irp, URB_SELECT_CONFIGURATION& urb, Lock& lock);
    void selectInterface(kernel::IRP* irp, URB_SELECT_INTERFACE& urb, Lock& lock);
    void pipeRequest(kernel::IRP* irp, URB_PIPE_REQUEST& urb, Lock& lock);
    void bulkOrInterrupt(kernel::IRP* irp, URB_BULK_OR_INTERRUPT_TRANSFER& urb);
    void isochronous(kernel::IRP* irp, URB_ISOCH_TRANSFER& urb);

    // Runs a control transfer on the device with the lock released. True when the device
    // acknowledged it; otherwise the IRP has been finished (or parked, for no answer).
    bool control(kernel::IRP* irp, const USB_SETUP_PACKET& setup, uint8_t* data, Lock& lock,
                 uint32_t* length = nullptr);

    const USB_CONFIGURATION_DESCRIPTOR* configDescriptor() const;
    const USB_INTERFACE_DESCRIPTOR* findAlternate(uint8_t interface, uint8_t alternate) const;
    Interface buildInterface(const USB_INTERFACE_DESCRIPTOR& descriptor);
    void reportInterface(const Interface& interface, const USB_INTERFACE_DESCRIPTOR& descriptor,
                         USBD_INTERFACE_INFORMATION* info) const;
    Pipe* pipeByHandle(USBD_PIPE_HANDLE handle);
    Pipe* pipeByEndpoint(uint8_t endpointAddress);
    const Pipe* pipeByEndpoint(uint8_t endpointAddress) const;

    // Queue handling; the lock is held.
    void finish(kernel::IRP* irp, NTSTATUS status, USBD_STATUS usbd);
    void park(std::deque<kernel::IRP*>& queue, kernel::IRP* irp);
    bool unlink(kernel::IRP* irp);
    void finishAll(std::deque<kernel::IRP*>& queue, NTSTATUS status, USBD_STATUS usbd);
    // Isochronous packet filling of the transfer at the front of `pipe`.
    bool storeIsoPacket(Pipe& pipe, const IsoPacket& packet);  // true: that was the last
    void completeIso(Pipe& pipe);
    void dropPipes(Interface& interface);

    kernel::DEVICE_OBJECT deviceObject_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    UsbDevice* device_ = nullptr;
    bool connected_ = false;
    bool inDevice_ = false;
    bool stop_ = false;
    std::vector<uint8_t> config_;  // the device's configuration descriptor
    uintptr_t configurationHandle_ = 0;
    std::vector<Interface> interfaces_;
    uintptr_t nextHandle_ = 0x1000;
    std::deque<kernel::IRP*> work_;     // accepted, not yet carried out
    std::deque<kernel::IRP*> hung_;     // control requests the device never answers
    std::deque<kernel::IRP*> done_;     // finished, to be completed
    size_t outstanding_ = 0;
    std::thread controller_;
};

}  // namespace usb
