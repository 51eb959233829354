#pragma once

#include <cstdint>
#include <memory>

#include "kernel/device_object.h"
#include "kernel/event.h"
#include "kernel/ntstatus.h"
#include "kernel/pool.h"

// I/O request packets of the substitute I/O manager, as far as a driver that talks to the
// USB bus needs them. An IRP is one record followed by its stack locations; each driver the
// IRP passes through owns one location. Completion walks the locations back up and calls
// the completion routine the driver above put in each of them.
namespace kernel {

struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    uintptr_t Information;
};

struct IRP;

// Called when the driver below completes the IRP. `device` is the device object of the
// caller's own stack location, or null when the caller has none. Returning
// STATUS_MORE_PROCESSING_REQUIRED ends completion there: the IRP stays with the caller,
// who may send it again or free it.
using IO_COMPLETION_ROUTINE = NTSTATUS (*)(DEVICE_OBJECT* device, IRP* irp, void* context);

// Called by IoCancelIrp for an IRP that a driver holds pending. The holder keeps what it
// needs to find the IRP in DriverContext (the stack locations may be changing under a
// concurrent completion, so no device object is passed).
using DRIVER_CANCEL = void (*)(IRP* irp);

inline constexpr uint8_t IRP_MJ_DEVICE_CONTROL = 0x0E;
inline constexpr uint8_t IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;

// When a completion routine is invoked (IO_STACK_LOCATION::Control).
inline constexpr uint8_t SL_INVOKE_ON_CANCEL = 0x20;
inline constexpr uint8_t SL_INVOKE_ON_SUCCESS = 0x40;
inline constexpr uint8_t SL_INVOKE_ON_ERROR = 0x80;

struct IO_STACK_LOCATION {
    uint8_t MajorFunction;
    uint8_t MinorFunction;
    uint8_t Flags;
    uint8_t Control;  // SL_INVOKE_ON_* bits for CompletionRoutine
    uint32_t IoControlCode;
    void* Argument1;
    void* Argument2;
    DEVICE_OBJECT* DeviceObject;  // the device this location was sent to
    IO_COMPLETION_ROUTINE CompletionRoutine;
    void* Context;
};

struct IRP {
    IO_STATUS_BLOCK IoStatus;
    int8_t StackCount;
    // Index of the current stack location: StackCount while the IRP is with its creator,
    // one less for every driver it has been sent down to.
    int8_t CurrentLocation;
    uint8_t Cancel;               // set by IoCancelIrp; read and written interlocked
    DRIVER_CANCEL CancelRoutine;  // exchanged interlocked (IoSetCancelRoutine, IoCancelIrp)
    // A request built by IoBuildDeviceIoControlRequest: when completion runs to the end,
    // the status goes to UserIosb, UserEvent is set and the IRP is freed.
    Event* UserEvent;
    IO_STATUS_BLOCK* UserIosb;
    bool BuiltRequest;
    // Free for the driver that currently holds the IRP pending.
    void* DriverContext[4];
};

// Tag of the pool blocks that hold IRPs.
inline constexpr uint32_t kIrpPoolTag = poolTag("Irp ");

// An IRP with `stackSize` stack locations, zero-filled; null when the pool is exhausted.
IRP* IoAllocateIrp(int8_t stackSize, bool chargeQuota = false);
void IoFreeIrp(IRP* irp);

// Makes a completed IRP ready to be sent again (status, cancel state, stack locations).
void IoReuseIrp(IRP* irp, NTSTATUS status);

// A device-control request for `device` (internal or not) whose completion stores its
// status in `ioStatus`, sets `event` and frees the IRP. No buffers are supported: the
// USB interface passes everything through Argument1. Null when the pool is exhausted.
IRP* IoBuildDeviceIoControlRequest(uint32_t ioControlCode, DEVICE_OBJECT* device,
                                   void* inputBuffer, uint32_t inputLength, void* outputBuffer,
                                   uint32_t outputLength, bool internalDeviceIoControl,
                                   Event* event, IO_STATUS_BLOCK* ioStatus);

// The location of the driver that holds the IRP, and the one for the driver below it. The
// caller must be in the stack: a driver the IRP was sent to, or the creator with a
// location left below it.
IO_STACK_LOCATION* IoGetCurrentIrpStackLocation(IRP* irp);
IO_STACK_LOCATION* IoGetNextIrpStackLocation(IRP* irp);

// Puts `routine` into the next stack location, invoked as the three flags say.
void IoSetCompletionRoutine(IRP* irp, IO_COMPLETION_ROUTINE routine, void* context,
                            bool invokeOnSuccess, bool invokeOnError, bool invokeOnCancel);

// Sends the IRP to `device`: moves to the next stack location and runs the device's
// dispatch routine. Returns STATUS_PENDING or the final status of a completed IRP.
NTSTATUS IofCallDriver(DEVICE_OBJECT* device, IRP* irp);

// Completes the IRP with the status already in IoStatus, walking back up the stack.
void IofCompleteRequest(IRP* irp, int8_t priorityBoost = 0);

// Sets the cancel routine of a pending IRP; returns the previous one.
DRIVER_CANCEL IoSetCancelRoutine(IRP* irp, DRIVER_CANCEL routine);

// Marks the IRP cancelled and calls its cancel routine if it has one (the holder then
// completes it). True when a cancel routine was called.
bool IoCancelIrp(IRP* irp);

// Owning pointer to an IRP the caller allocated or keeps after completion.
struct IrpDeleter {
    void operator()(IRP* irp) const { IoFreeIrp(irp); }
};
using IrpPtr = std::unique_ptr<IRP, IrpDeleter>;

}  // namespace kernel
