/*
 * Models an I/O request packet as a header followed directly by its stack locations, in one pool
 * allocation. CurrentLocation counts down: it starts at StackCount, one past the last slot;
 * IofCallDriver decrements it before dispatching; IofCompleteRequest walks it back up, running
 * each slot's completion routine. Packets built by IoBuildDeviceIoControlRequest are freed on
 * completion, after their status is copied out, and then their event is set; other packets stay
 * with the caller to free or reuse. Cancelling flags the packet and runs whatever cancel routine
 * it atomically takes out.
 */
#include "usb/irp.h"

#include <cstdlib>
#include <cstring>

#include "kernel/driver_context.h"
#include "kernel/interlocked.h"

namespace kernel {
namespace {

// The stack locations start right after the header, as IoAllocateIrp lays them out.
IO_STACK_LOCATION* stackLocations(IRP* irp) { return reinterpret_cast<IO_STACK_LOCATION*>(irp + 1); }

// The cancel case comes first: with SL_INVOKE_ON_CANCEL set and the packet cancelled, the routine
// runs whatever the status. Otherwise the status chooses between the success and error flags.
bool invokes(uint8_t control, const IRP& irp) {
    if ((control & SL_INVOKE_ON_CANCEL) != 0 && atomicLoad(&irp.Cancel) != 0) {
        return true;
    }
    return ntSuccess(irp.IoStatus.Status) ? (control & SL_INVOKE_ON_SUCCESS) != 0
                                          : (control & SL_INVOKE_ON_ERROR) != 0;
}

}  // namespace

// The second parameter is ignored. For example, a stackSize of 3 allocates the header plus 3
// locations and sets CurrentLocation to 3, so the first next slot is index 2.
IRP* IoAllocateIrp(int8_t stackSize, bool) {
    if (stackSize < 1) {
        return nullptr;
    }
    size_t bytes = sizeof(IRP) + size_t(stackSize) * sizeof(IO_STACK_LOCATION);
    void* memory = allocatePoolWithTag(PoolType::NonPaged, bytes, kIrpPoolTag);
    if (memory == nullptr) {
        return nullptr;
    }
    IRP* irp = ::new (memory) IRP{};
    irp->StackCount = stackSize;
    irp->CurrentLocation = stackSize;
    return irp;
}

void IoFreeIrp(IRP* irp) { freePool(irp); }

// Resets the status, the cancel flag, the cancel routine, the location and every slot.
// BuiltRequest, UserEvent and UserIosb are left as they are.
void IoReuseIrp(IRP* irp, NTSTATUS status) {
    irp->IoStatus = {status, 0};
    atomicStore<uint8_t>(&irp->Cancel, 0);
    IoSetCancelRoutine(irp, nullptr);
    irp->CurrentLocation = irp->StackCount;
    std::memset(stackLocations(irp), 0, size_t(irp->StackCount) * sizeof(IO_STACK_LOCATION));
}

IRP* IoBuildDeviceIoControlRequest(uint32_t ioControlCode, DEVICE_OBJECT* device, void* inputBuffer,
                                   uint32_t inputLength, void* outputBuffer, uint32_t outputLength,
                                   bool internalDeviceIoControl, Event* event,
                                   IO_STATUS_BLOCK* ioStatus) {
    // Only requests without buffers are built; any buffer or nonzero length gives null.
    if (device == nullptr || inputBuffer != nullptr || inputLength != 0 || outputBuffer != nullptr ||
        outputLength != 0) {
        return nullptr;
    }
    IRP* irp = IoAllocateIrp(device->StackSize);
    if (irp == nullptr) {
        return nullptr;
    }
    irp->UserEvent = event;
    irp->UserIosb = ioStatus;
    irp->BuiltRequest = true;
    // Fills the slot that the first IofCallDriver will make current.
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = internalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->IoControlCode = ioControlCode;
    return irp;
}

IO_STACK_LOCATION* IoGetCurrentIrpStackLocation(IRP* irp) {
    return stackLocations(irp) + irp->CurrentLocation;
}

IO_STACK_LOCATION* IoGetNextIrpStackLocation(IRP* irp) {
    // Before any call, when CurrentLocation equals StackCount, this is the top slot.
    return stackLocations(irp) + irp->CurrentLocation - 1;
}

void IoSetCompletionRoutine(IRP* irp, IO_COMPLETION_ROUTINE routine, void* context,
                            bool invokeOnSuccess, bool invokeOnError, bool invokeOnCancel) {
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = routine;
    next->Context = context;
    next->Control = uint8_t((invokeOnSuccess ? SL_INVOKE_ON_SUCCESS : 0) |
                            (invokeOnError ? SL_INVOKE_ON_ERROR : 0) |
                            (invokeOnCancel ? SL_INVOKE_ON_CANCEL : 0));
}

NTSTATUS IofCallDriver(DEVICE_OBJECT* device, IRP* irp) {
    // Moves down one slot and records the device there, so that completion can hand it to the
    // completion routine of the slot below.
    if (irp->CurrentLocation <= 0 || device == nullptr || device->DispatchRoutine == nullptr) {
        std::abort();  // no stack location left, or nobody to send to: a driver bug
    }
    irp->CurrentLocation -= 1;
    IoGetCurrentIrpStackLocation(irp)->DeviceObject = device;
    return device->DispatchRoutine(device, irp);
}

// The second parameter is ignored.
void IofCompleteRequest(IRP* irp, int8_t) {
    IoSetCancelRoutine(irp, nullptr);
    while (irp->CurrentLocation < irp->StackCount) {
        IO_STACK_LOCATION* location = stackLocations(irp) + irp->CurrentLocation;
        IO_COMPLETION_ROUTINE routine = location->CompletionRoutine;
        void* context = location->Context;
        uint8_t control = location->Control;
        // The slot is read, cleared and left before its routine runs. The device passed to the
        // routine is the one recorded in the next higher slot, and null above the top slot.
        std::memset(location, 0, sizeof(*location));
        irp->CurrentLocation += 1;
        if (routine != nullptr && invokes(control, *irp)) {
            DEVICE_OBJECT* device = irp->CurrentLocation < irp->StackCount
                                        ? stackLocations(irp)[irp->CurrentLocation].DeviceObject
                                        : nullptr;
            NTSTATUS result;
            {
                // The routine runs inside a DriverContextScope that lasts only for the call.
                DriverContextScope driver;
                result = routine(device, irp, context);
            }
            if (result == STATUS_MORE_PROCESSING_REQUIRED) {
                return;  // the IRP is the routine's again; it may already be gone
            }
        }
    }
    if (irp->BuiltRequest) {
        // The event is read before the packet is freed and set after it, so a waiter wakes only
        // once the packet is gone.
        Event* event = irp->UserEvent;
        if (irp->UserIosb != nullptr) {
            *irp->UserIosb = irp->IoStatus;
        }
        IoFreeIrp(irp);
        if (event != nullptr) {
            event->set();
        }
    }
}

DRIVER_CANCEL IoSetCancelRoutine(IRP* irp, DRIVER_CANCEL routine) {
    // An atomic exchange makes completion and cancellation race for the routine: only the one that
    // takes it out non-null can run it.
    return interlockedExchange(&irp->CancelRoutine, routine);
}

bool IoCancelIrp(IRP* irp) {
    // The flag is set before the routine is taken, so the routine and later completion routines
    // see the packet as cancelled. When no routine was installed, the result is false but the flag
    // stays set.
    atomicStore<uint8_t>(&irp->Cancel, 1);
    DRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (routine == nullptr) {
        return false;
    }
    routine(irp);
    return true;
}

}  // namespace kernel
