#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/device_extension.h"
#include "core/driver_memory.h"
#include "host/camera_installation.h"
#include "sim/camera_products.h"
#include "kernel/event.h"
#include "kernel/interlocked.h"
#include "kernel/pool.h"
#include "sim/simulated_camera.h"
#include "usb/camera_device.h"
#include "usb/usb_host.h"

namespace vxcam::test {

// A camera device whose lower device is the simulated camera on a USB host.
struct UsbCamera {
    explicit UsbCamera(const sim::SimulatedCameraConfig& config = {})
        : camera(config), device(makePooled<CameraDevice>()) {
        // Start-up identifies the camera: the installation data and what the bus reports.
        std::string error;
        installed = host::installCamera(&error);
        sim::reportDeviceProperties(host.deviceObject(), config);
        host.plug(camera);
    }

    // The device's transfers name it: they are brought back before it goes.
    ~UsbCamera() {
        if (device) {
            device->releaseDevice();
        }
    }

    // Takes back the button transfer a started device keeps on the interrupt pipe, for
    // tests that want the bus to themselves. False when it did not come back.
    bool stopButton() {
        device->pipeRequest(0, CameraDevice::kInterruptPipe, true);
        for (int i = 0; i < 2000 && kernel::atomicLoad(&device->outstandingTransfers) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return kernel::atomicLoad(&device->outstandingTransfers) == 0;
    }

    NTSTATUS start() { return device->startUsb(&extension, host.deviceObject(), host.deviceObject()); }

    // bRequest/wValue/wLength of the standard requests that reached the camera.
    std::vector<sim::ControlRecord> standardRequests(uint8_t bRequest) const {
        std::vector<sim::ControlRecord> found;
        for (const sim::ControlRecord& r : camera.controlLog()) {
            if (!r.isVendor() && r.bRequest == bRequest) {
                found.push_back(r);
            }
        }
        return found;
    }

    bool installed = false;
    sim::SimulatedCamera camera;
    usb::UsbHost host;
    DeviceExtension extension{};
    kernel::PoolPtr<CameraDevice> device;
};

// An asynchronous transfer as the capture and button paths keep them: an IRP with a
// location for the driver, a URB with room for 255 packets and a buffer.
struct TransferSlot {
    explicit TransferSlot(UsbCamera& usb, size_t bufferBytes)
        : irp(kernel::IoAllocateIrp(int8_t(usb.host.deviceObject()->StackSize + 1))),
          urbWords(usb::isochTransferUrbSize(usb::kMaxIsoPackets) / 8 + 1),
          buffer(bufferBytes) {}

    usb::URB* urb() { return reinterpret_cast<usb::URB*>(urbWords.data()); }

    // Records the result, sets `done`, and last of all `released` (a waiter may wake while
    // Event::set is still running, so the slot must outlive that).
    static NTSTATUS completed(kernel::DEVICE_OBJECT*, kernel::IRP* irp, void* context) {
        auto* slot = static_cast<TransferSlot*>(context);
        slot->status = irp->IoStatus.Status;
        slot->usbdStatus = slot->urb()->UrbHeader.Status;
        slot->done.set();
        kernel::atomicStore<int32_t>(&slot->released, 1);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }

    bool wait(int64_t milliseconds = 2000) {
        int64_t timeout = kernel::relativeMilliseconds(milliseconds);
        if (done.wait(&timeout) != STATUS_SUCCESS) {
            return false;
        }
        while (kernel::atomicLoad(&released) == 0) {
            std::this_thread::yield();
        }
        return true;
    }
    void reset() {
        done.reset();
        kernel::atomicStore<int32_t>(&released, 0);
    }

    kernel::IrpPtr irp;
    std::vector<uint64_t> urbWords;
    std::vector<uint8_t> buffer;
    kernel::Event done{kernel::EventType::Notification};
    int32_t released = 0;
    NTSTATUS status = STATUS_PENDING;
    usb::USBD_STATUS usbdStatus = usb::USBD_STATUS_PENDING;
};

}  // namespace vxcam::test
