#pragma once

#include <cstdint>

#include "kernel/io.h"
#include "kernel/ntstatus.h"
#include "streamclass/ks.h"

// The stream-class minidriver interface: request blocks, stream objects, the registration
// record and the notifications through which a minidriver completes requests. These records
// hold pointers and have the host's native layout; where a size is part of the protocol it
// is given as a named constant.
namespace sc {

enum SRB_COMMAND : int32_t {
    // Stream requests.
    SRB_READ_DATA = 0,
    SRB_WRITE_DATA = 1,
    SRB_GET_STREAM_STATE = 2,
    SRB_SET_STREAM_STATE = 3,
    SRB_SET_STREAM_PROPERTY = 4,
    SRB_GET_STREAM_PROPERTY = 5,
    SRB_OPEN_MASTER_CLOCK = 6,
    SRB_INDICATE_MASTER_CLOCK = 7,
    SRB_UNKNOWN_STREAM_COMMAND = 8,
    SRB_SET_STREAM_RATE = 9,
    SRB_PROPOSE_DATA_FORMAT = 10,
    SRB_CLOSE_MASTER_CLOCK = 11,
    SRB_PROPOSE_STREAM_RATE = 12,
    SRB_SET_DATA_FORMAT = 13,
    SRB_GET_DATA_FORMAT = 14,
    SRB_BEGIN_FLUSH = 15,
    SRB_END_FLUSH = 16,
    // Device requests.
    SRB_GET_STREAM_INFO = 0x100,
    SRB_OPEN_STREAM = 0x101,
    SRB_CLOSE_STREAM = 0x102,
    SRB_OPEN_DEVICE_INSTANCE = 0x103,
    SRB_CLOSE_DEVICE_INSTANCE = 0x104,
    SRB_GET_DEVICE_PROPERTY = 0x105,
    SRB_SET_DEVICE_PROPERTY = 0x106,
    SRB_INITIALIZE_DEVICE = 0x107,
    SRB_CHANGE_POWER_STATE = 0x108,
    SRB_UNINITIALIZE_DEVICE = 0x109,
    SRB_UNKNOWN_DEVICE_COMMAND = 0x10A,
    SRB_PAGING_OUT_DRIVER = 0x10B,
    SRB_GET_DATA_INTERSECTION = 0x10C,
    SRB_INITIALIZATION_COMPLETE = 0x10D,
    SRB_SURPRISE_REMOVAL = 0x10E,
};

// Highest stream and device command codes the class sends.
inline constexpr int32_t kLastStreamCommand = SRB_END_FLUSH;
inline constexpr int32_t kFirstDeviceCommand = SRB_GET_STREAM_INFO;
inline constexpr int32_t kLastDeviceCommand = SRB_SURPRISE_REMOVAL;

// Device power states as the class numbers them.
enum DEVICE_POWER_STATE : int32_t {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0 = 1,
    PowerDeviceD1 = 2,
    PowerDeviceD2 = 3,
    PowerDeviceD3 = 4,
};

struct HW_STREAM_REQUEST_BLOCK;
struct HW_STREAM_OBJECT;
struct HW_TIME_CONTEXT;
struct HW_STREAM_DESCRIPTOR;
struct STREAM_DATA_INTERSECT_INFO;
struct STREAM_PROPERTY_DESCRIPTOR;

using PHW_RECEIVE_DEVICE_SRB = void (*)(HW_STREAM_REQUEST_BLOCK*);
using PHW_CANCEL_SRB = void (*)(HW_STREAM_REQUEST_BLOCK*);
using PHW_REQUEST_TIMEOUT_HANDLER = void (*)(HW_STREAM_REQUEST_BLOCK*);
using PHW_RECEIVE_STREAM_DATA_SRB = void (*)(HW_STREAM_REQUEST_BLOCK*);
using PHW_RECEIVE_STREAM_CONTROL_SRB = void (*)(HW_STREAM_REQUEST_BLOCK*);
using PHW_CLOCK_FUNCTION = void (*)(HW_TIME_CONTEXT*);

using HANDLE = void*;

struct PORT_CONFIGURATION_INFORMATION {
    uint32_t SizeOfThisPacket;
    void* HwDeviceExtension;
    kernel::DEVICE_OBJECT* ClassDeviceObject;
    kernel::DEVICE_OBJECT* PhysicalDeviceObject;  // where requests to the bus are sent
    uint32_t SystemIoBusNumber;
    uint32_t NumberOfAccessRanges;
    uint32_t BusInterruptLevel;
    uint32_t BusInterruptVector;
    uint32_t StreamDescriptorSize;  // written by the minidriver during initialisation
    kernel::DEVICE_OBJECT* RealPhysicalDeviceObject;  // the bus's own device (properties)
};

struct HW_CLOCK_OBJECT {
    PHW_CLOCK_FUNCTION HwClockFunction;
    uint32_t ClockSupportFlags;
    uint32_t Reserved[2];
};

struct HW_STREAM_OBJECT {
    uint32_t SizeOfThisPacket;
    uint32_t StreamNumber;
    void* HwStreamExtension;
    PHW_RECEIVE_STREAM_DATA_SRB ReceiveDataPacket;
    PHW_RECEIVE_STREAM_CONTROL_SRB ReceiveControlPacket;
    HW_CLOCK_OBJECT HwClockObject;
    uint8_t Dma;
    uint8_t Pio;
    void* HwDeviceExtension;
    uint32_t StreamHeaderMediaSpecific;  // bytes of extension after each stream header
    uint32_t StreamHeaderWorkspace;
    uint8_t Allocator;
    void* HwEventRoutine;
    uint32_t Reserved[2];
};
// The stream object's size in the class's 32-bit protocol.
inline constexpr uint32_t kStreamObjectPacketSize = 0x44;

// Request block. The class owns it and every buffer it points to; the minidriver completes
// each one exactly once through the notifications below.
struct HW_STREAM_REQUEST_BLOCK {
    uint32_t SizeOfThisPacket;
    int32_t Command;  // SRB_COMMAND
    NTSTATUS Status;
    HW_STREAM_OBJECT* StreamObject;
    void* HwDeviceExtension;
    void* SRBExtension;  // per-request extension of the size the minidriver registered
    union {
        void* StreamBuffer;
        ks::KSSTREAM_HEADER* DataBufferArray;
        HW_STREAM_DESCRIPTOR* StreamDescriptor;
        ks::KSSTATE StreamState;
        STREAM_PROPERTY_DESCRIPTOR* PropertyInfo;
        ks::KSDATAFORMAT* OpenFormat;
        PORT_CONFIGURATION_INFORMATION* ConfigInfo;
        HANDLE MasterClockHandle;
        DEVICE_POWER_STATE DeviceState;
        STREAM_DATA_INTERSECT_INFO* IntersectInfo;
    } CommandData;
    uint32_t NumberOfBuffers;
    uint32_t TimeoutCounter;   // seconds left; 0 = not timed
    uint32_t TimeoutOriginal;  // the value the class started the count from
    HW_STREAM_REQUEST_BLOCK* NextSRB;  // free for the minidriver's own queueing
    void* Irp;
    uint32_t Flags;
    void* HwInstanceExtension;
    uint32_t NumberOfBytesToTransfer;
    uint32_t ActualBytesTransferred;
    void* ClassContext;  // belongs to the class layer
};

enum TIME_FUNCTION : int32_t {
    TIME_GET_STREAM_TIME = 0,
    TIME_READ_ONBOARD_CLOCK = 1,
    TIME_SET_ONBOARD_CLOCK = 2,
};

struct HW_TIME_CONTEXT {
    void* HwDeviceExtension;
    HW_STREAM_OBJECT* HwStreamObject;
    TIME_FUNCTION Function;
    int64_t Time;  // 100 ns units
    int64_t SystemTime;
};

struct HW_INITIALIZATION_DATA {
    uint32_t HwInitializationDataSize;
    void* HwInterrupt;
    PHW_RECEIVE_DEVICE_SRB HwReceivePacket;
    PHW_CANCEL_SRB HwCancelPacket;
    PHW_REQUEST_TIMEOUT_HANDLER HwRequestTimeoutHandler;
    uint32_t DeviceExtensionSize;
    uint32_t PerRequestExtensionSize;
    uint32_t PerStreamExtensionSize;
    uint32_t FilterInstanceExtensionSize;
    uint8_t BusMasterDMA;
    uint8_t Dma24BitAddresses;
    uint32_t BufferAlignment;
    uint8_t TurnOffSynchronization;
    uint32_t DmaBufferSize;
    uint32_t NumNameExtensions;
    const char** NameExtensionArray;
};
// The registration record's size in the class's 32-bit protocol.
inline constexpr uint32_t kHwInitializationDataSize = 0x3C;

enum STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE : int32_t {
    ReadyForNextDeviceRequest = 0,
    DeviceRequestComplete = 1,
};

enum STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE : int32_t {
    ReadyForNextStreamDataRequest = 0,
    ReadyForNextStreamControlRequest = 1,
    StreamRequestComplete = 4,
};

// Registers a minidriver with the class layer attached to `driverObject`.
// STATUS_INVALID_PARAMETER for a missing or malformed record, STATUS_UNSUCCESSFUL when no
// class layer owns the driver object.
NTSTATUS StreamClassRegisterAdapter(kernel::DRIVER_OBJECT* driverObject, const char* registryPath,
                                    const HW_INITIALIZATION_DATA* initData);

// Completes a device request (or any request, for a minidriver with no stream to name).
void StreamClassDeviceNotification(STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE type,
                                   void* hwDeviceExtension, HW_STREAM_REQUEST_BLOCK* srb);

// Completes a stream request.
void StreamClassStreamNotification(STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE type,
                                   HW_STREAM_OBJECT* streamObject, HW_STREAM_REQUEST_BLOCK* srb);

// Reads the master clock named by `clock` into `context->Time` (and the system time into
// `context->SystemTime`).
void StreamClassQueryMasterClockSync(HANDLE clock, HW_TIME_CONTEXT* context);

// Minidriver entry point, as the class layer calls it.
using DriverEntryRoutine = NTSTATUS (*)(kernel::DRIVER_OBJECT* driverObject,
                                        const char* registryPath);

}  // namespace sc
