#pragma once

#include <cstdint>
#include <thread>

#include "kernel/event.h"
#include "kernel/interlocked.h"
#include "kernel/system_time.h"
#include "usb/irp.h"
#include "usb/urb.h"

namespace vxcam::test {

// One URB sent to a bus device object the way a driver sends it: an IRP of its own whose
// completion routine keeps the IRP and signals an event.
class BusRequest {
public:
    BusRequest() : irp_(kernel::IoAllocateIrp(2)) {}

    NTSTATUS send(kernel::DEVICE_OBJECT* bus, usb::URB* urb) {
        done_.reset();
        kernel::atomicStore<int32_t>(&released_, 0);
        kernel::IoReuseIrp(irp_.get(), STATUS_SUCCESS);
        kernel::IO_STACK_LOCATION* next = kernel::IoGetNextIrpStackLocation(irp_.get());
        next->MajorFunction = kernel::IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->IoControlCode = usb::IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Argument1 = urb;
        kernel::IoSetCompletionRoutine(irp_.get(), &completed, this, true, true, true);
        return kernel::IofCallDriver(bus, irp_.get());
    }

    // The IRP's final status, or STATUS_TIMEOUT when it has not completed in time.
    NTSTATUS wait(int64_t milliseconds = 2000) {
        int64_t timeout = kernel::relativeMilliseconds(milliseconds);
        if (done_.wait(&timeout) == STATUS_TIMEOUT) {
            return STATUS_TIMEOUT;
        }
        waitReleased();
        return irp_->IoStatus.Status;
    }
    bool completed() const { return done_.readState() != 0; }

    ~BusRequest() {
        if (done_.readState() != 0) {
            waitReleased();
        }
    }

    NTSTATUS sendAndWait(kernel::DEVICE_OBJECT* bus, usb::URB* urb) {
        send(bus, urb);
        return wait();
    }

    kernel::IRP* irp() { return irp_.get(); }

private:
    // The event is set first and `released_` last: the waiter may wake while Event::set is
    // still running, so the request is not destroyed before the routine has let go of it.
    static NTSTATUS completed(kernel::DEVICE_OBJECT*, kernel::IRP*, void* context) {
        auto* self = static_cast<BusRequest*>(context);
        self->done_.set();
        kernel::atomicStore<int32_t>(&self->released_, 1);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    void waitReleased() const {
        while (kernel::atomicLoad(&released_) == 0) {
            std::this_thread::yield();
        }
    }

    kernel::IrpPtr irp_;
    kernel::Event done_{kernel::EventType::Notification};
    int32_t released_ = 0;
};

}  // namespace vxcam::test
