#pragma once

#include <cstdint>

#include "kernel/io.h"
#include "kernel/ntstatus.h"

namespace kernel {

struct IRP;

// Entry point of the driver behind a device object: takes every IRP sent to the device.
// It either completes the IRP (and returns its final status) or keeps it and returns
// STATUS_PENDING.
using DRIVER_DISPATCH = NTSTATUS (*)(DEVICE_OBJECT* device, IRP* irp);

// A device object in a driver stack. The driver that creates it fills it in; drivers above
// it only send IRPs to it (IofCallDriver) and read its stack size.
struct DEVICE_OBJECT {
    DRIVER_DISPATCH DispatchRoutine;
    void* DeviceExtension;  // the creating driver's own state
    int8_t StackSize;       // stack locations an IRP sent to this device needs
};

}  // namespace kernel
