#pragma once

// I/O manager objects, as far as the bus and stream-class layers need them. Each layer that
// owns such an object fills it in; the driver only passes the pointers along.
namespace kernel {

// A device object in a driver stack (the camera's bus device, for example).
struct DEVICE_OBJECT;

// The loaded driver. `ClassExtension` belongs to the class layer the driver registered with.
struct DRIVER_OBJECT {
    void* ClassExtension;
};

}  // namespace kernel
