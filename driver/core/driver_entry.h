#pragma once

#include "kernel/io.h"
#include "kernel/ntstatus.h"
#include "streamclass/stream_class.h"

namespace vxcam {

// Driver entry point: registers the minidriver with the stream class.
NTSTATUS DriverEntry(kernel::DRIVER_OBJECT* driverObject, const char* registryPath);

// Takes every device and stream request. Requests are queued for the camera's worker
// thread; only the initialise request's failures, requests that arrive while the camera
// has no dispatcher, and the tear-down request are completed here.
void receivePacket(sc::HW_STREAM_REQUEST_BLOCK* srb);

// Cancel and time-out routine: marks the request cancelled; the worker completes it.
void cancelPacket(sc::HW_STREAM_REQUEST_BLOCK* srb);

}  // namespace vxcam
