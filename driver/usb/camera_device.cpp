/*
 * Implements every USB request the camera driver makes: reading the device and configuration
 * descriptors, selecting the configuration and alternate settings, aborting or resetting pipes,
 * bridge register access through vendor requests, and queuing asynchronous bulk, interrupt and
 * isochronous transfers. Every synchronous request ends in submitUrbSync, which sends them one at
 * a time on a single reused IRP under syncLock_ and waits on a SyncWait on its stack. The
 * interfaces table holds a copy of each interface's information, sized by maxPipesOfInterface, so
 * that later selectAlternate results fit in place. startUsb fixes the order: device descriptor,
 * configuration descriptor, configuration, alternate 0, identification, capture resources, then
 * the button transfer.
 */
#include "usb/camera_device.h"

#include <algorithm>
#include <cstring>

#include "core/driver_memory.h"
#include "imaging/camera_controller.h"
#include "kernel/event.h"
#include "kernel/interlocked.h"
#include "kernel/system_time.h"
#include "usb/streaming_alternate.h"
#include "usb/usbd_interface.h"

namespace vxcam {
namespace {

// bridgeAccess refuses a run that would pass this count: first register 380 with 5 registers
// reaches 385 and fails.
constexpr uint16_t kBridgeRegisterCount = 384;
// A run that covers this register is followed by a 1 ms pause in bridgeAccess.
constexpr uint16_t kSerialControlRegister = 0x08;
// bRequest codes of the vendor request; registerRun picks one by direction.
constexpr uint8_t kReadRegisters = 0x00;
constexpr uint8_t kWriteRegisters = 0x08;

// A failure-class code for a request that did not succeed (STATUS_TIMEOUT is success-class).
NTSTATUS asFailure(NTSTATUS status) { return ntSuccess(status) ? STATUS_UNSUCCESSFUL : status; }

// What a synchronous submitter waits on. The completion routine signals `done` and then,
// as its very last touch, `released`: a waiter can wake while Event::set is still busy in
// the completing thread, so the submitter keeps the event (on its stack) until `released`.
struct SyncWait {
    // Notification event: it stays set once signalled, until reset() clears it before the next
    // attempt.
    kernel::Event done{kernel::EventType::Notification};
    // Set to 1 by the completion routine after `done`; read and written only through interlocked
    // calls.
    int32_t released = 0;

    // Called before every attempt, so a signal from the previous attempt cannot wake the next
    // wait.
    void reset() {
        done.reset();
        kernel::atomicStore<int32_t>(&released, 0);
    }
    // Yields with zero-length delays until the completion routine has made its last store to this
    // object.
    void waitReleased() const {
        while (kernel::atomicLoad(&released) == 0) {
            kernel::delayExecutionThread(0);
        }
    }
};

// Completion of a synchronous request: the IRP stays with the submitter, who frees it once
// it has read the result; only then may the URB and the wait go away.
NTSTATUS syncRequestDone(kernel::DEVICE_OBJECT*, kernel::IRP*, void* context) {
    auto* wait = static_cast<SyncWait*>(context);
    // Signals before storing `released`; the waiter's waitReleased covers the time between the
    // two.
    wait->done.set();
    kernel::atomicStore<int32_t>(&wait->released, 1);
    // The I/O manager then leaves the IRP with the submitter, so syncIrp_ can be reused with
    // IoReuseIrp for the next request.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Byte view of a descriptor, used to step past it by its bLength.
const uint8_t* bytesOf(const void* p) { return static_cast<const uint8_t*>(p); }

// Copies interface information returned by the bus into a stored copy with room for
// `capacity` pipes; false when it does not fit.
bool storeInterfaceInformation(usb::USBD_INTERFACE_INFORMATION* stored, uint32_t capacity,
                               const usb::USBD_INTERFACE_INFORMATION& returned) {
    const uint32_t pipes = returned.NumberOfPipes;
    // The returned count must fit both the stored copy and the Length the bus reported. With
    // capacity 3 and 2 returned pipes, interfaceInformationSize(2) bytes are copied.
    if (pipes > capacity || pipes > usb::pipeCapacityOfLength(returned.Length)) {
        return false;
    }
    std::memcpy(stored, &returned, usb::interfaceInformationSize(pipes));
    return true;
}

// IoReuseIrp resets the IRP for a new request; the next stack location carries the URB to the bus
// driver, and the completion routine runs on success, error and cancel.
void prepareStack(kernel::IRP* irp, usb::URB* urb, kernel::IO_COMPLETION_ROUTINE routine, void* context) {
    kernel::IoReuseIrp(irp, STATUS_SUCCESS);
    kernel::IO_STACK_LOCATION* next = kernel::IoGetNextIrpStackLocation(irp);
    next->MajorFunction = kernel::IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->IoControlCode = usb::IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Argument1 = urb;
    kernel::IoSetCompletionRoutine(irp, routine, context, true, true, true);
}

}  // namespace

// Checks both layers: the IRP's NTSTATUS and the URB's USBD status. STATUS_TIMEOUT from
// submitUrbSync passes ntSuccess, so it is excluded here.
bool usbRequestSucceeded(NTSTATUS status, const usb::URB& urb) {
    return ntSuccess(status) && status != STATUS_TIMEOUT && status != STATUS_PENDING &&
           usb::usbdSuccess(urb.UrbHeader.Status) && urb.UrbHeader.Status != usb::USBD_STATUS_PENDING;
}

// ---- Synchronous submission ----

NTSTATUS CameraDevice::submitUrbSync(usb::URB* urb) {
    // Checked before the lock and the IRP allocation.
    if (lowerDevice == nullptr || urb == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    // One IRP, taken with the first request, carries every synchronous request in turn: the
    // register traffic of the control loops allocates nothing.
    kernel::MutexLock lock(syncLock_);
    // Allocated once, with one stack location more than the lower device needs. A failed
    // allocation leaves syncIrp_ empty, so the next call tries again.
    if (!syncIrp_) {
        syncIrp_.reset(kernel::IoAllocateIrp(int8_t(lowerDevice->StackSize + 1)));
        if (!syncIrp_) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    kernel::IRP* irp = syncIrp_.get();
    // On this stack frame: every return path must first wait until the completion routine has
    // released it.
    SyncWait wait;
    NTSTATUS result = STATUS_UNSUCCESSFUL;
    // A new attempt runs only when the previous one ended with STATUS_UNSUCCESSFUL and
    // USBD_STATUS_DEV_NOT_RESPONDING. After kSyncAttempts such answers, the last result is
    // returned.
    for (uint32_t attempt = 0; attempt < kSyncAttempts; ++attempt) {
        wait.reset();
        prepareStack(irp, urb, &syncRequestDone, &wait);
        // When the call does not return STATUS_PENDING, its result is final and goes straight to
        // the check below.
        result = kernel::IofCallDriver(lowerDevice, irp);
        if (result == STATUS_PENDING) {
            // A negative value means a relative wait: 2 s in 100 ns units.
            int64_t timeout = kSyncTimeout;
            if (wait.done.wait(&timeout) == STATUS_TIMEOUT) {
                // The bus still holds the IRP: take it back before it, the URB and the event
                // go out of scope. A cancelled request always completes, so this wait ends.
                kernel::IoCancelIrp(irp);
                wait.done.wait();
                wait.waitReleased();
                return STATUS_TIMEOUT;
            }
            // The event is set only by the completion routine, so the IRP's final status is in
            // place by now.
            result = irp->IoStatus.Status;
        }
        // Without this wait, the next reset() or the return could race the routine's store to
        // `released`.
        wait.waitReleased();
        // Example: attempt 0 ends with STATUS_UNSUCCESSFUL and USBD_STATUS_DEV_NOT_RESPONDING, so
        // it is retried. A success, or any other error, returns at once.
        if (result != STATUS_UNSUCCESSFUL ||
            urb->UrbHeader.Status != usb::USBD_STATUS_DEV_NOT_RESPONDING) {
            return result;
        }
    }
    return result;
}

// ---- Descriptors and configuration ----

NTSTATUS CameraDevice::readDescriptor(uint8_t type, uint8_t index, void* buffer, uint32_t length,
                                      uint32_t* received) {
    // The URB starts zeroed, so fields this request does not set are 0.
    usb::URB urb{};
    usb::URB_CONTROL_DESCRIPTOR_REQUEST& request = urb.UrbControlDescriptorRequest;
    request.Hdr.Length = usb::kUrbControlRequestLength;
    request.Hdr.Function = usb::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    request.TransferBuffer = buffer;
    request.TransferBufferLength = length;
    request.DescriptorType = type;
    request.Index = index;
    request.LanguageId = 0;
    NTSTATUS status = submitUrbSync(&urb);
    if (!usbRequestSucceeded(status, urb)) {
        return asFailure(status);
    }
    *received = request.TransferBufferLength;
    return STATUS_SUCCESS;
}

NTSTATUS CameraDevice::readDeviceDescriptor() {
    uint32_t received = 0;
    NTSTATUS status = readDescriptor(usb::USB_DEVICE_DESCRIPTOR_TYPE, 0, &deviceDescriptor,
                                     sizeof(deviceDescriptor), &received);
    if (!ntSuccess(status)) {
        return status;
    }
    // A device descriptor shorter than the structure counts as a failure.
    return received == sizeof(deviceDescriptor) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS CameraDevice::readConfigDescriptors() {
    // Cleared first, so a failure leaves no earlier descriptor behind.
    configDescriptors.reset();
    if (deviceDescriptor.bNumConfigurations == 0) {
        return STATUS_UNSUCCESSFUL;
    }
    // Only configuration 0 is used: a camera with more configurations is driven by its first.
    uint32_t size = 256;
    // Pass 0 reads 256 bytes. Example: wTotalLength 410 sets size to 410, and pass 1 reads it in
    // full. When pass 1 again reports more than it asked for, the loop ends in failure.
    for (int pass = 0; pass < 2; ++pass) {
        auto buffer = allocatePoolBlock<usb::USB_CONFIGURATION_DESCRIPTOR>(size);
        if (!buffer) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        uint32_t received = 0;
        if (!ntSuccess(readDescriptor(usb::USB_CONFIGURATION_DESCRIPTOR_TYPE, uint8_t(configIndex),
                                      buffer.get(), size, &received)) ||
            received < sizeof(usb::USB_CONFIGURATION_DESCRIPTOR)) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        // The total length comes from the header of what was read, even when the whole descriptor
        // did not fit.
        const uint32_t total = buffer->wTotalLength;
        if (total < sizeof(usb::USB_CONFIGURATION_DESCRIPTOR)) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        if (total <= size) {
            if (received < total) {
                return STATUS_INSUFFICIENT_RESOURCES;  // a short answer is not the descriptor
            }
            configDescriptors = std::move(buffer);
            return STATUS_SUCCESS;
        }
        size = total;  // larger than the buffer: read it again at full length
    }
    return STATUS_INSUFFICIENT_RESOURCES;
}

// The -1 wildcards match every alternate setting of the interface; each search resumes just past
// the last match. Example: alternate 0 with 1 endpoint and alternate 1 with 3 give 3. The result
// is 0 when the interface has no descriptor, and configDescriptors must already be loaded.
uint32_t CameraDevice::maxPipesOfInterface(uint32_t interfaceNumber) const {
    const usb::USB_CONFIGURATION_DESCRIPTOR* config = configDescriptors.get();
    uint32_t most = 0;
    for (const usb::USB_INTERFACE_DESCRIPTOR* found = usb::USBD_ParseConfigurationDescriptorEx(
             config, config, int32_t(interfaceNumber), -1, -1, -1, -1);
         found != nullptr;
         found = usb::USBD_ParseConfigurationDescriptorEx(config, bytesOf(found) + found->bLength,
                                                          int32_t(interfaceNumber), -1, -1, -1, -1)) {
        most = std::max<uint32_t>(most, found->bNumEndpoints);
    }
    return most;
}

NTSTATUS CameraDevice::selectConfiguration() {
    const usb::USB_CONFIGURATION_DESCRIPTOR* config = configDescriptors.get();
    if (config == nullptr) {
        return STATUS_IO_DEVICE_ERROR;
    }
    // One entry more than kMaxInterfaces, so the list always ends in a zeroed entry, which ends
    // the list for USBD_CreateConfigurationRequestEx.
    std::array<usb::USBD_INTERFACE_LIST_ENTRY, kMaxInterfaces + 1> list{};
    uint32_t count = 0;
    // Alternate 0 of interfaces 0, 1, 2… is looked up; the first one missing ends the list early.
    for (; count < config->bNumInterfaces; ++count) {
        const usb::USB_INTERFACE_DESCRIPTOR* interface =
            usb::USBD_ParseConfigurationDescriptorEx(config, config, int32_t(count), 0, -1, -1, -1);
        if (interface == nullptr) {
            break;
        }
        // A fifth interface refuses the whole configuration.
        if (count == kMaxInterfaces) {
            return STATUS_IO_DEVICE_ERROR;
        }
        list[count].InterfaceDescriptor = interface;
    }
    if (count == 0) {
        return STATUS_IO_DEVICE_ERROR;
    }
    // Besides the URB, this call fills each list entry's Interface pointer with that interface's
    // information inside the URB.
    PoolBlock<usb::URB> urb(usb::USBD_CreateConfigurationRequestEx(config, list.data()));
    if (!urb) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The new copies are made first, so that a failed allocation keeps the current table.
    std::array<UsbInterfaceEntry, kMaxInterfaces> fresh;
    for (uint32_t i = 0; i < count; ++i) {
        usb::USBD_INTERFACE_INFORMATION* info = list[i].Interface;
        // Set in the request before it is sent: interface number, alternate 0, and each pipe's
        // MaximumTransferSize of 4096.
        info->InterfaceNumber = uint8_t(i);
        info->AlternateSetting = 0;
        for (uint32_t p = 0; p < info->NumberOfPipes; ++p) {
            usb::pipeInformation(info, p)->MaximumTransferSize = kConfigurationTransferSize;
        }
        fresh[i].descriptor = list[i].InterfaceDescriptor;
        // Sized from every alternate setting, not just alternate 0, so that later selectAlternate
        // copies fit.
        fresh[i].pipeCapacity = maxPipesOfInterface(i);
        fresh[i].information =
            allocatePoolBlock<usb::USBD_INTERFACE_INFORMATION>(usb::interfaceInformationSize(fresh[i].pipeCapacity));
        if (!fresh[i].information) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    // Sent only after all allocations have succeeded. On failure `fresh` is discarded and the
    // current table, handle and count remain.
    if (!usbRequestSucceeded(submitUrbSync(urb.get()), *urb)) {
        return STATUS_IO_DEVICE_ERROR;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!storeInterfaceInformation(fresh[i].information.get(), fresh[i].pipeCapacity, *list[i].Interface)) {
            return STATUS_IO_DEVICE_ERROR;
        }
    }
    // The handle, the table and the count change together, and only on success.
    configurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
    interfaces = std::move(fresh);
    interfaceCount = count;
    return STATUS_SUCCESS;
}

// The target setting comes from the stored configuration descriptor. A setting with more endpoints
// than the entry's pipeCapacity is refused before anything is sent.
NTSTATUS CameraDevice::selectAlternate(uint32_t alternate, uint32_t interfaceNumber) {
    const usb::USB_CONFIGURATION_DESCRIPTOR* config = configDescriptors.get();
    if (interfaceNumber >= interfaceCount || config == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    UsbInterfaceEntry& entry = interfaces[interfaceNumber];
    const usb::USB_INTERFACE_DESCRIPTOR* target = usb::USBD_ParseConfigurationDescriptorEx(
        config, config, int32_t(interfaceNumber), int32_t(alternate), -1, -1, -1);
    if (target == nullptr || target->bNumEndpoints > entry.pipeCapacity) {
        return STATUS_UNSUCCESSFUL;
    }
    // Sized for the target setting's pipes, whatever the current one has.
    const uint32_t pipes = target->bNumEndpoints;
    auto urb = allocatePoolBlock<usb::URB>(usb::selectInterfaceUrbSize(pipes));
    if (!urb) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    usb::URB_SELECT_INTERFACE& select = urb->UrbSelectInterface;
    const usb::USBD_INTERFACE_INFORMATION* stored = entry.information.get();
    // Copies the stored information, at most as many pipes as both the stored and the target
    // setting have. The fields below then turn it into a request for the target.
    std::memcpy(&select.Interface, stored, usb::interfaceInformationSize(std::min(stored->NumberOfPipes, pipes)));
    select.Hdr.Length = usb::selectInterfaceUrbLength(pipes);
    select.Hdr.Function = usb::URB_FUNCTION_SELECT_INTERFACE;
    select.ConfigurationHandle = configurationHandle;
    select.Interface.Length = usb::interfaceInformationLength(pipes);
    select.Interface.AlternateSetting = uint8_t(alternate);
    select.Interface.NumberOfPipes = pipes;
    // Every pipe of the new setting asks for a MaximumTransferSize of 0x8000.
    for (uint32_t p = 0; p < pipes; ++p) {
        usb::pipeInformation(&select.Interface, p)->MaximumTransferSize = kStreamingTransferSize;
    }
    // The stored copy is replaced only when the device accepts. The descriptor pointer follows
    // only when the copy also fits.
    if (!usbRequestSucceeded(submitUrbSync(urb.get()), *urb) ||
        !storeInterfaceInformation(entry.information.get(), entry.pipeCapacity, select.Interface)) {
        return STATUS_UNSUCCESSFUL;
    }
    entry.descriptor = target;
    return STATUS_SUCCESS;
}

// Counts consecutive alternate numbers from 0 and stops at the first gap, at most 256. Alternates
// 0, 1 and 2 give 3; alternates 0 and 2 give 1.
uint32_t CameraDevice::countAlternates(uint32_t interfaceNumber) const {
    const usb::USB_CONFIGURATION_DESCRIPTOR* config = configDescriptors.get();
    if (config == nullptr) {
        return 0;
    }
    uint32_t n = 0;
    while (n < 256 && usb::USBD_ParseConfigurationDescriptorEx(config, config, int32_t(interfaceNumber),
                                                               int32_t(n), -1, -1, -1) != nullptr) {
        ++n;
    }
    return n;
}

// ---- Pipes ----

NTSTATUS CameraDevice::getPipeInfo(uint32_t interfaceNumber, uint32_t pipe,
                                   usb::USBD_PIPE_INFORMATION* info) const {
    // Pipe indexes refer to the setting selected last, since the stored copy holds its returned
    // information.
    if (info == nullptr || interfaceNumber >= interfaceCount) {
        return STATUS_INVALID_PARAMETER;
    }
    const usb::USBD_INTERFACE_INFORMATION* stored = interfaces[interfaceNumber].information.get();
    if (stored == nullptr || pipe >= stored->NumberOfPipes) {
        return STATUS_INVALID_PARAMETER;
    }
    *info = *usb::pipeInformation(stored, pipe);
    return STATUS_SUCCESS;
}

// The pipe handle comes from the stored information; the pipe must exist in the current setting.
NTSTATUS CameraDevice::pipeRequest(uint32_t interfaceNumber, uint32_t pipe, bool abort) {
    usb::USBD_PIPE_INFORMATION info{};
    NTSTATUS status = getPipeInfo(interfaceNumber, pipe, &info);
    if (!ntSuccess(status)) {
        return status;
    }
    usb::URB urb{};
    urb.UrbPipeRequest.Hdr.Length = usb::kUrbPipeRequestLength;
    urb.UrbPipeRequest.Hdr.Function = abort ? usb::URB_FUNCTION_ABORT_PIPE : usb::URB_FUNCTION_RESET_PIPE;
    urb.UrbPipeRequest.PipeHandle = info.PipeHandle;
    status = submitUrbSync(&urb);
    return usbRequestSucceeded(status, urb) ? STATUS_SUCCESS : asFailure(status);
}

// ---- Bridge registers ----

bool CameraDevice::registerRun(bool write, uint16_t firstRegister, uint32_t count, uint8_t* buffer) {
    usb::URB urb{};
    usb::URB_CONTROL_VENDOR_OR_CLASS_REQUEST& request = urb.UrbControlVendorClassRequest;
    request.Hdr.Length = usb::kUrbControlRequestLength;
    request.Hdr.Function = usb::URB_FUNCTION_VENDOR_INTERFACE;
    // Reads set the direction flag; writes leave the flags at 0.
    request.TransferFlags = write ? 0 : usb::USBD_TRANSFER_DIRECTION_IN;
    request.TransferBufferLength = count;
    request.TransferBuffer = buffer;
    request.RequestTypeReservedBits = 0;
    request.Request = write ? kWriteRegisters : kReadRegisters;
    // The first register goes in wValue; wIndex 0 addresses interface 0.
    request.Value = firstRegister;
    request.Index = 0;  // interface 0
    if (!usbRequestSucceeded(submitUrbSync(&urb), urb)) {
        return false;
    }
    // TransferBufferLength now holds the byte count that actually moved.
    return request.TransferBufferLength == count;  // a short read leaves bytes unfilled
}

// `length` is the register count plus one: writeRegister passes 2 for a single register. The low
// bit of `code` selects a write.
bool CameraDevice::bridgeAccess(uint8_t code, uint32_t length, uint16_t firstRegister, uint8_t* buffer) {
    const bool write = (code & 1) != 0;
    if (buffer == nullptr || length < 2) {
        return false;
    }
    const uint32_t count = length - 1;
    if (firstRegister + count > kBridgeRegisterCount) {
        return false;
    }
    bool ok = true;
    // Split into requests of at most kMaxRegistersPerRequest registers each; the first failed part
    // ends the run, and later parts are not sent.
    for (uint32_t done = 0; ok && done < count;) {
        const uint32_t part = std::min(count - done, kMaxRegistersPerRequest);
        ok = registerRun(write, uint16_t(firstRegister + done), part, buffer + done);
        done += part;
    }
    // Example: first register 0x06 with 4 registers covers 0x06..0x09, so the pause follows, even
    // after a failed run.
    if (firstRegister <= kSerialControlRegister && kSerialControlRegister < firstRegister + count) {
        sleepMilliseconds(1);  // the serial engine needs a moment after its control register
    }
    return ok;
}

// ---- Asynchronous transfers ----

NTSTATUS CameraDevice::submitBulkOrInterrupt(kernel::IRP* irp, usb::URB* urb,
                                             const usb::USBD_PIPE_INFORMATION* pipe, bool in,
                                             void* buffer, kernel::MDL* mdl, uint32_t length,
                                             kernel::IO_COMPLETION_ROUTINE routine, void* context) {
    // The IRP must have at least one stack location. Either a buffer or an MDL is enough.
    if (irp == nullptr || urb == nullptr || pipe == nullptr || (buffer == nullptr && mdl == nullptr) ||
        routine == nullptr || context == nullptr || lowerDevice == nullptr || irp->StackCount < 1) {
        return STATUS_INVALID_PARAMETER;
    }
    usb::URB_BULK_OR_INTERRUPT_TRANSFER& transfer = urb->UrbBulkOrInterruptTransfer;
    // Only the bulk/interrupt part of the URB is cleared and filled.
    std::memset(&transfer, 0, sizeof(transfer));
    transfer.Hdr.Length = usb::kUrbBulkOrInterruptTransferLength;
    transfer.Hdr.Function = usb::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    transfer.PipeHandle = pipe->PipeHandle;
    // Short transfers are accepted, so a completion with fewer bytes than `length` is not an
    // error.
    transfer.TransferFlags = usb::USBD_SHORT_TRANSFER_OK | (in ? usb::USBD_TRANSFER_DIRECTION_IN : 0);
    transfer.TransferBuffer = buffer;
    transfer.TransferBufferMDL = mdl;
    transfer.TransferBufferLength = length;
    transfer.UrbLink = nullptr;
    prepareStack(irp, urb, routine, context);
    // The completion routine receives the outcome; the status returned here is only that of the
    // call.
    return kernel::IofCallDriver(lowerDevice, irp);
}

NTSTATUS CameraDevice::submitIsochronous(kernel::IRP* irp, usb::URB* urb,
                                         const usb::USBD_PIPE_INFORMATION* pipe, bool in, void* buffer,
                                         kernel::MDL* mdl, uint32_t bufferLength,
                                         kernel::IO_COMPLETION_ROUTINE routine, void* context) {
    if (irp == nullptr || urb == nullptr || pipe == nullptr || (buffer == nullptr && mdl == nullptr) ||
        routine == nullptr || context == nullptr || lowerDevice == nullptr || irp->StackCount < 1 ||
        pipe->MaximumPacketSize == 0) {
        return STATUS_INVALID_PARAMETER;  // a zero packet size is a setting without bandwidth
    }
    const uint32_t packetSize = pipe->MaximumPacketSize;
    // Example: MaximumTransferSize 0x8000 with 1024-byte packets gives 32. A buffer of
    // kIsoBufferSize (32832) also gives 32, so 32 packets of 32768 bytes in all.
    const uint32_t packets = std::min({pipe->MaximumTransferSize / packetSize, usb::kMaxIsoPackets,
                                       bufferLength / packetSize});
    if (packets == 0) {
        return STATUS_INVALID_PARAMETER;
    }
    // Clears the header and the whole packet array for `packets` entries.
    std::memset(urb, 0, usb::isochTransferUrbSize(packets));
    usb::URB_ISOCH_TRANSFER& transfer = urb->UrbIsochronousTransfer;
    transfer.Hdr.Length = usb::isochTransferUrbLength(packets);
    transfer.Hdr.Function = usb::URB_FUNCTION_ISOCH_TRANSFER;
    transfer.PipeHandle = pipe->PipeHandle;
    // With START_ISO_TRANSFER_ASAP, StartFrame stays 0 and the bus picks the frame.
    transfer.TransferFlags = usb::USBD_START_ISO_TRANSFER_ASAP | usb::USBD_SHORT_TRANSFER_OK |
                             (in ? usb::USBD_TRANSFER_DIRECTION_IN : 0);
    transfer.TransferBuffer = buffer;
    transfer.TransferBufferMDL = mdl;
    transfer.TransferBufferLength = packets * packetSize;
    transfer.StartFrame = 0;
    transfer.NumberOfPackets = packets;
    for (uint32_t i = 0; i < packets; ++i) {
        // Packets sit back to back: packet 5 at offset 5 * packetSize.
        usb::isoPacket(&transfer, i)->Offset = i * packetSize;
    }
    prepareStack(irp, urb, routine, context);
    return kernel::IofCallDriver(lowerDevice, irp);
}

// ---- Start and streaming alternate ----

NTSTATUS CameraDevice::startUsb(DeviceExtension* extension, kernel::DEVICE_OBJECT* lower,
                                kernel::DEVICE_OBJECT* physical) {
    // Stored even when the checks below fail.
    deviceExtension = extension;
    if (lower == nullptr || extension == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    // Has to be set before any request, since submitUrbSync refuses to send without it.
    lowerDevice = lower;
    // 1-2: descriptors and configuration.
    if (!ntSuccess(readDeviceDescriptor()) || !ntSuccess(readConfigDescriptors()) ||
        !ntSuccess(selectConfiguration())) {
        return STATUS_UNSUCCESSFUL;
    }
    // 3: without alternate setting 0 the video comes through the bulk pipe.
    if (!ntSuccess(selectAlternate(0, 0))) {
        // Not fatal: video then comes from the bulk pipe.
        kernel::atomicStore<uint32_t>(&useIsochronous, 0);
    }
    // 4: identification of the bridge variant and the sensor, the per-device registry path.
    if (!ntSuccess(identifyBridge(*this, physical, &identity)) ||
        !ntSuccess(identifySensor(*this, deviceDescriptor.idVendor, deviceDescriptor.idProduct,
                                  &identity)) ||
        !ntSuccess(buildSettingsKeyPath(physical, &identity))) {
        return STATUS_UNSUCCESSFUL;
    }
    // 5: capture resources and the button transfer.
    if (!ntSuccess(allocateCaptureResources())) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // 6: start the button transfer on the interrupt pipe; its result is the result.
    const NTSTATUS status = startButtonTransfer();
    if (!ntSuccess(status)) {
        return status;
    }
    // Snapshot state and its registry value start at 0 before the device is marked started.
    writeSnapshotState(0);
    usbStarted = true;
    return STATUS_SUCCESS;  // sent (pending until the button is pressed)
}

bool CameraDevice::writeRegister(uint16_t reg, uint8_t value) {
    // length 2: one register, one data byte.
    return bridgeAccess(1, 2, reg, &value);
}

bool CameraDevice::writeModelledRegister(uint16_t reg, uint8_t value) {
    kernel::MutexLock lock(modelLock);
    return writeModelledRegisterLocked(reg, value);
}

bool CameraDevice::writeModelledRegisterLocked(uint16_t reg, uint8_t value) {
    // Taken with modelLock held, so the controller cannot change underneath.
    AsicModel* bridge = controller ? controller->Bridge() : nullptr;
    if (bridge == nullptr) {
        return writeRegister(reg, value);
    }
    // The byte widened to the 16-bit word that WriteBlock takes.
    const uint16_t word = value;
    return bridge->WriteBlock(reg, &word, 1);
}

bool CameraDevice::writeRegisters(uint16_t first, const uint8_t* values, uint32_t count) {
    uint8_t buffer[kMaxRegistersPerRequest];
    // Accepts 1 to kMaxRegistersPerRequest registers, so a single request carries them.
    if (count == 0 || count > kMaxRegistersPerRequest) {
        return false;
    }
    // Copied because bridgeAccess takes a writable buffer and `values` is const.
    std::memcpy(buffer, values, count);
    return bridgeAccess(1, count + 1, first, buffer);
}

uint32_t CameraDevice::selectStreamingAlternate(bool bandwidthAuto, uint32_t usbBandWidth,
                                                uint32_t bridgeVariant) {
    // Counting downwards: with a start of 5, where the device refuses 5 and 4 and accepts 3, the
    // result is 3 and useIsochronous becomes 1. With a start of 0 the loop does not run.
    uint32_t alternate =
        firstStreamingAlternate(countAlternates(0), bandwidthAuto, usbBandWidth, bridgeVariant);
    for (; alternate >= 1; --alternate) {
        if (ntSuccess(selectAlternate(alternate, 0))) {
            kernel::atomicStore<uint32_t>(&useIsochronous, 1);
            return alternate;
        }
    }
    // The status is ignored; the result is 0 and bulk video either way.
    selectAlternate(0, 0);  // bulk video whatever the answer
    kernel::atomicStore<uint32_t>(&useIsochronous, 0);
    return 0;
}

}  // namespace vxcam
