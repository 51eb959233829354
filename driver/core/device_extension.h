#pragma once

#include <cstdint>
#include <type_traits>

#include "kernel/rundown_protection.h"

namespace vxcam {

class RequestDispatcher;
class CameraDevice;
class CommandChannel;

// Per-camera record that the stream class allocates (zero-filled) and passes with every
// request. The driver never constructs or destroys it, so it holds only plain fields; the
// ones that several threads touch are accessed with interlocked operations.
struct DeviceExtension {
    RequestDispatcher* dispatcher;  // null before initialisation and after tear-down
    CameraDevice* camera;
    CommandChannel* commandChannel;
    uint32_t apInterfaceEnable;  // "APInterfaceEnable": command channel on, frame reads refused
    uint32_t powerState;         // device power state; 1 (D0) after initialisation
    uint8_t cancelSeen;          // a request was cancelled or timed out
    int32_t inFlight;            // requests received and not yet completed
    uint32_t powerSavingMode;    // "PowerSavingMode"
    uint32_t psMode2Interval1;   // "PSMode2Interval1"
    uint32_t psMode2Interval2;   // "PSMode2Interval2"
    uint32_t dumpEeprom;         // "DumpEEPROM"
    uint32_t motorCtrlEnable;    // "MotorCtrlEnable"
    uint32_t motorCtrlSclGpio;   // "MotorCtrlSCLGPIO"
    uint32_t motorCtrlSdaGpio;   // "MotorCtrlSDAGPIO"

    // Keeps `dispatcher` alive for the receive routine while tear-down destroys it.
    kernel::RundownProtection dispatcherGuard;
    // Non-zero while an initialise request is building the dispatcher.
    int32_t initialising;
};

static_assert(std::is_standard_layout_v<DeviceExtension>);
static_assert(std::is_trivially_default_constructible_v<DeviceExtension>);

}  // namespace vxcam
