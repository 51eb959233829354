/*
 * Emulates a USB bus driver for one plugged device. IRPs carrying URBs arrive through dispatch and
 * are queued on work_, and a single controller thread takes them off, runs control requests
 * against the UsbDevice, or parks transfers on the queue of the pipe they name. The device pushes
 * data, errors and stalls into those pipe queues from its own thread. Every result goes through
 * finish into done_, and the controller thread completes done_ IRPs with the mutex released. One
 * mutex guards all queues, the interface and pipe tables and the flags, and changed_ wakes the
 * controller and any waiter whenever they change; cancellation and unplug both take IRPs out of
 * whichever queue holds them and finish them.
 */
#include "usb/usb_host.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "kernel/driver_context.h"
#include "kernel/interlocked.h"
#include "usb/usbd_interface.h"

namespace usb {
namespace {

using kernel::IRP;

// Valid only while the IRP sits at the host's stack location, which is where dispatch received it;
// every queue holds IRPs in that state.
URB* urbOf(IRP* irp) { return static_cast<URB*>(kernel::IoGetCurrentIrpStackLocation(irp)->Argument1); }

// Handles given to drivers are plain counters from nextHandle_ cast to pointers, and they are
// compared back as numbers.
void* handleValue(uintptr_t handle) { return reinterpret_cast<void*>(handle); }
uintptr_t handleNumber(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

USBD_PIPE_TYPE pipeTypeOf(const USB_ENDPOINT_DESCRIPTOR& endpoint) {
    return static_cast<USBD_PIPE_TYPE>(endpoint.bmAttributes & USB_ENDPOINT_TYPE_MASK);
}

// Packets of a waiting isochronous transfer filled so far, kept in the IRP while the host
// holds it.
uint32_t filledPackets(IRP* irp) { return uint32_t(reinterpret_cast<uintptr_t>(irp->DriverContext[1])); }
// DriverContext[0] holds the host for the cancel routine, so the count lives in slot 1;
// isochronous() resets it to 0 before the IRP is parked.
void setFilledPackets(IRP* irp, uint32_t n) { irp->DriverContext[1] = reinterpret_cast<void*>(uintptr_t{n}); }

bool directionIn(uint32_t transferFlags) { return (transferFlags & USBD_TRANSFER_DIRECTION_IN) != 0; }
bool endpointIn(uint8_t endpoint) { return (endpoint & USB_ENDPOINT_DIRECTION_IN) != 0; }

}  // namespace

// dispatch reads the host back from the device object's DeviceExtension. The controller thread
// starts in the body, after every member has been initialised.
UsbHost::UsbHost() : deviceObject_{&UsbHost::dispatch, this, 1} {
    controller_ = std::thread([this] { controllerLoop(); });
}

UsbHost::~UsbHost() {
    // Unplugging first moves every queued IRP into done_, and controllerLoop returns only when
    // done_ and work_ are both empty, so those IRPs are completed before join returns.
    unplug();
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    controller_.join();
}

void UsbHost::plug(UsbDevice& device) {
    // A second plug replaces the first device: its requests are failed and it is told it was
    // unplugged before the new one is attached.
    unplug();
    std::span<const uint8_t> config = device.configurationDescriptor();
    {
        std::lock_guard lock(mutex_);
        // The descriptor is copied so the host never reads the device's span after plug returns;
        // configuration selection and the pipe tables work from this copy.
        config_.assign(config.begin(), config.end());
        device_ = &device;
        connected_ = true;
    }
    // Called without the mutex because the device may at once call deliver or haltEndpoint, which
    // take it.
    device.attached(this);
}

void UsbHost::unplug() {
    UsbDevice* device;
    {
        Lock lock(mutex_);
        // Unplugging with no device, as the destructor may do, returns at once.
        if (device_ == nullptr) {
            return;
        }
        // Cleared first so that dispatch fails new requests at once, and a controlTransfer running
        // now finishes its IRP with the device-gone status when it returns.
        connected_ = false;
        finishAll(work_, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
        finishAll(hung_, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
        for (Interface& interface : interfaces_) {
            for (Pipe& pipe : interface.pipes) {
                finishAll(pipe.waiting, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
            }
        }
        // Dropping the tables and the configuration handle stops every pipe, interface and
        // configuration handle issued so far from resolving; a later plug starts unconfigured.
        interfaces_.clear();
        configurationHandle_ = 0;
        // Waits, with the mutex released, until a controlTransfer in progress returns, so
        // attached(nullptr) never overlaps a call into the device.
        changed_.wait(lock, [this] { return !inDevice_; });
        device = device_;
        device_ = nullptr;
    }
    device->attached(nullptr);
}

bool UsbHost::plugged() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

// ---- Dispatch and cancel ----

NTSTATUS UsbHost::dispatch(kernel::DEVICE_OBJECT* device, IRP* irp) {
    kernel::PlatformContextScope platform;
    auto* host = static_cast<UsbHost*>(device->DeviceExtension);
    kernel::IO_STACK_LOCATION* location = kernel::IoGetCurrentIrpStackLocation(irp);
    // Anything but an internal device control carrying IOCTL_INTERNAL_USB_SUBMIT_URB with a URB is
    // completed here at once, without being counted in outstanding_.
    if (location->MajorFunction != kernel::IRP_MJ_INTERNAL_DEVICE_CONTROL ||
        location->IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB || location->Argument1 == nullptr) {
        irp->IoStatus = {STATUS_INVALID_DEVICE_REQUEST, 0};
        kernel::IofCompleteRequest(irp);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    URB* urb = static_cast<URB*>(location->Argument1);
    {
        std::lock_guard lock(host->mutex_);
        if (host->connected_) {
            urb->UrbHeader.Status = USBD_STATUS_PENDING;
            // The cancel routine gets no device object, so it finds the host through
            // DriverContext[0].
            irp->DriverContext[0] = host;
            // Counted from here until the controller thread completes the IRP, whatever queues it
            // passes through; waitUntilIdle waits for this to reach 0.
            host->outstanding_ += 1;
            host->park(host->work_, irp);
            host->changed_.notify_all();
            return STATUS_PENDING;
        }
    }
    // Unplugged: the request is completed inline with the device-gone status, and the caller also
    // gets that NTSTATUS as the return value.
    urb->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
    irp->IoStatus = {STATUS_DEVICE_NOT_CONNECTED, 0};
    kernel::IofCompleteRequest(irp);
    return STATUS_DEVICE_NOT_CONNECTED;
}

void UsbHost::cancelRoutine(IRP* irp) {
    kernel::PlatformContextScope platform;
    auto* host = static_cast<UsbHost*>(irp->DriverContext[0]);
    // Holding the mutex keeps the lookup consistent with park, unlink and the controller, which
    // change the queues only under it.
    std::lock_guard lock(host->mutex_);
    // Whoever takes the IRP off a queue completes it; when it is no longer queued, the
    // controller has it in hand and sees the cancel flag when it parks it again.
    if (host->unlink(irp)) {
        host->finish(irp, STATUS_CANCELLED, USBD_STATUS_CANCELED);
    }
}

void UsbHost::park(std::deque<IRP*>& queue, IRP* irp) {
    // The routine is set before the cancel flag is read. If IoCancelIrp ran first and already took
    // the routine, the exchange returns null and the IRP is queued anyway; the cancel routine,
    // blocked on the mutex the caller holds, then unlinks and finishes it. If the exchange returns
    // the routine, no cancel routine will run, so the IRP is finished here.
    kernel::IoSetCancelRoutine(irp, &UsbHost::cancelRoutine);
    if (kernel::atomicLoad(&irp->Cancel) != 0 && kernel::IoSetCancelRoutine(irp, nullptr) != nullptr) {
        finish(irp, STATUS_CANCELLED, USBD_STATUS_CANCELED);
        return;
    }
    queue.push_back(irp);
    changed_.notify_all();
}

// Searches work_, hung_ and every pipe's queue and removes the first match; false means the IRP is
// in no queue, either in the controller's hands or already finished.
bool UsbHost::unlink(IRP* irp) {
    auto take = [irp](std::deque<IRP*>& queue) {
        auto it = std::find(queue.begin(), queue.end(), irp);
        if (it == queue.end()) {
            return false;
        }
        queue.erase(it);
        return true;
    };
    if (take(work_) || take(hung_)) {
        return true;
    }
    for (Interface& interface : interfaces_) {
        for (Pipe& pipe : interface.pipes) {
            if (take(pipe.waiting)) {
                return true;
            }
        }
    }
    return false;
}

void UsbHost::finish(IRP* irp, NTSTATUS status, USBD_STATUS usbd) {
    // Only queues the IRP on done_; the controller thread calls IofCompleteRequest later with the
    // mutex released, so completion routines never run under the mutex and may send the IRP to
    // dispatch again. Clearing the cancel routine means a later IoCancelIrp calls nothing for an
    // IRP already on done_.
    kernel::IoSetCancelRoutine(irp, nullptr);
    urbOf(irp)->UrbHeader.Status = usbd;
    // Information is always 0; the byte counts a caller reads are in the URB.
    irp->IoStatus = {status, 0};
    done_.push_back(irp);
    changed_.notify_all();
}

void UsbHost::finishAll(std::deque<IRP*>& queue, NTSTATUS status, USBD_STATUS usbd) {
    while (!queue.empty()) {
        IRP* irp = queue.front();
        queue.pop_front();
        finish(irp, status, usbd);
    }
}

// Waiting transfers are cancelled before the pipes are removed, so no IRP is left in a queue that
// unlink and deliver can no longer reach.
void UsbHost::dropPipes(Interface& interface) {
    for (Pipe& pipe : interface.pipes) {
        finishAll(pipe.waiting, STATUS_CANCELLED, USBD_STATUS_CANCELED);
    }
    interface.pipes.clear();
}

// ---- Controller thread ----

void UsbHost::controllerLoop() {
    // The mutex is held for the whole loop except while the device or a completion routine runs.
    Lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !done_.empty() || !work_.empty(); });
        // Completions come before new work, so requests finished while the device was busy are
        // handed back before the next request starts.
        if (!done_.empty()) {
            IRP* irp = done_.front();
            done_.pop_front();
            lock.unlock();
            // Unlocked because the completion routine may send the IRP to this host again, and
            // dispatch takes the mutex.
            kernel::IofCompleteRequest(irp);
            lock.lock();
            // Decremented only after completion returns, so waitUntilIdle cannot report idle while
            // a completion routine is still running.
            outstanding_ -= 1;
            changed_.notify_all();
        } else if (!work_.empty()) {
            IRP* irp = work_.front();
            work_.pop_front();
            // From now on a cancel finds no routine and only sets the flag, and a cancel routine
            // already running cannot unlink an IRP that is no longer queued; reading the flag just
            // after this catches both cases.
            kernel::IoSetCancelRoutine(irp, nullptr);
            if (kernel::atomicLoad(&irp->Cancel) != 0) {
                finish(irp, STATUS_CANCELLED, USBD_STATUS_CANCELED);
            } else {
                process(irp, lock);
            }
        } else {
            // Reached only when stop_ is set and both queues are empty; IRPs parked on pipes or on
            // hung_ are not waited for, which is why the destructor unplugs first.
            return;  // stopping, nothing left
        }
    }
}

void UsbHost::process(IRP* irp, Lock& lock) {
    URB* urb = urbOf(irp);
    // Each handler leaves the IRP finished or parked on a queue, directly or through control; none
    // hands it back to the loop.
    switch (urb->UrbHeader.Function) {
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
            return getDescriptor(irp, urb->UrbControlDescriptorRequest, lock);
        case URB_FUNCTION_VENDOR_INTERFACE:
            return vendorRequest(irp, urb->UrbControlVendorClassRequest, lock);
        case URB_FUNCTION_SELECT_CONFIGURATION:
            return selectConfiguration(irp, urb->UrbSelectConfiguration, lock);
        case URB_FUNCTION_SELECT_INTERFACE:
            return selectInterface(irp, urb->UrbSelectInterface, lock);
        case URB_FUNCTION_ABORT_PIPE:
        case URB_FUNCTION_RESET_PIPE:
            return pipeRequest(irp, urb->UrbPipeRequest, lock);
        case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
            return bulkOrInterrupt(irp, urb->UrbBulkOrInterruptTransfer);
        case URB_FUNCTION_ISOCH_TRANSFER:
            return isochronous(irp, urb->UrbIsochronousTransfer);
        default:
            // A URB function with no case here fails without the device being asked.
            return finish(irp, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_URB_FUNCTION);
    }
}

// Returns true only on Ack. On false the IRP has already been finished or parked, so callers must
// return without touching it.
bool UsbHost::control(IRP* irp, const USB_SETUP_PACKET& setup, uint8_t* data, Lock& lock,
                      uint32_t* length) {
    // device_ is read under the mutex before it is released; unplug waits on inDevice_ and so
    // cannot clear device_ until this call returns.
    UsbDevice* device = device_;
    inDevice_ = true;
    lock.unlock();
    ControlResult result = device->controlTransfer(setup, data);
    lock.lock();
    inDevice_ = false;
    changed_.notify_all();
    // Checked before the outcome: unplug could not reach this IRP, which was in no queue during
    // the call, so it is finished here as device-gone whatever the device answered.
    if (!connected_) {
        finish(irp, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
        return false;
    }
    switch (result.outcome) {
        case ControlOutcome::Ack:
            // The device's byte count is clamped to wLength: a device claiming 300 bytes for a
            // wLength of 255 reports 255.
            if (length != nullptr) {
                *length = std::min<uint32_t>(result.length, setup.wLength);
            }
            return true;
        case ControlOutcome::Stall:
            finish(irp, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
            return false;
        case ControlOutcome::NoResponse:
            finish(irp, STATUS_UNSUCCESSFUL, USBD_STATUS_DEV_NOT_RESPONDING);
            return false;
        // A request the device never answers waits on hung_ until it is cancelled or the device is
        // unplugged.
        case ControlOutcome::NoAnswer:
            park(hung_, irp);
            return false;
    }
    return false;
}

void UsbHost::getDescriptor(IRP* irp, URB_CONTROL_DESCRIPTOR_REQUEST& urb, Lock& lock) {
    // wLength is 16 bits, so a larger buffer length cannot be expressed; a null buffer is accepted
    // only for a zero-length request.
    if (urb.Hdr.Length < kUrbControlRequestLength || urb.TransferBufferLength > UINT16_MAX ||
        (urb.TransferBuffer == nullptr && urb.TransferBufferLength != 0)) {
        return finish(irp, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    }
    // wValue carries the descriptor type in its high byte and the index in its low byte, so a
    // configuration descriptor (type 2) at index 0 gives 0x0200; wIndex carries the language ID.
    USB_SETUP_PACKET setup{kRequestDirectionIn | kRequestTypeStandard | kRecipientDevice,
                           USB_REQUEST_GET_DESCRIPTOR,
                           uint16_t(urb.DescriptorType << 8 | urb.Index), urb.LanguageId,
                           uint16_t(urb.TransferBufferLength)};
    uint32_t length = 0;
    if (control(irp, setup, static_cast<uint8_t*>(urb.TransferBuffer), lock, &length)) {
        // On success the room given on entry is replaced by the bytes the device returned.
        urb.TransferBufferLength = length;
        finish(irp, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
    }
}

void UsbHost::vendorRequest(IRP* irp, URB_CONTROL_VENDOR_OR_CLASS_REQUEST& urb, Lock& lock) {
    if (urb.Hdr.Length < kUrbControlRequestLength || urb.TransferBufferLength > UINT16_MAX ||
        (urb.TransferBuffer == nullptr && urb.TransferBufferLength != 0)) {
        return finish(irp, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    }
    // The direction comes from TransferFlags; the recipient is always the interface, and Value and
    // Index pass through as wValue and wIndex.
    USB_SETUP_PACKET setup{
        uint8_t((directionIn(urb.TransferFlags) ? kRequestDirectionIn : 0) | kRequestTypeVendor |
                kRecipientInterface),
        urb.Request, urb.Value, urb.Index, uint16_t(urb.TransferBufferLength)};
    uint32_t length = 0;
    if (control(irp, setup, static_cast<uint8_t*>(urb.TransferBuffer), lock, &length)) {
        urb.TransferBufferLength = length;
        finish(irp, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
    }
}

const USB_CONFIGURATION_DESCRIPTOR* UsbHost::configDescriptor() const {
    // Null unless the copied bytes hold at least the 9-byte header and all the wTotalLength bytes
    // it claims; 9 bytes claiming 32 give null.
    if (config_.size() < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
        return nullptr;
    }
    auto* config = reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(config_.data());
    return config->wTotalLength <= config_.size() ? config : nullptr;
}

const USB_INTERFACE_DESCRIPTOR* UsbHost::findAlternate(uint8_t interface, uint8_t alternate) const {
    const USB_CONFIGURATION_DESCRIPTOR* config = configDescriptor();
    // The three -1 arguments leave class, subclass and protocol unmatched, so only the interface
    // number and alternate setting select the descriptor.
    return config == nullptr ? nullptr
                             : USBD_ParseConfigurationDescriptorEx(config, config, interface,
                                                                   alternate, -1, -1, -1);
}

UsbHost::Interface UsbHost::buildInterface(const USB_INTERFACE_DESCRIPTOR& descriptor) {
    Interface interface;
    interface.number = descriptor.bInterfaceNumber;
    interface.alternate = descriptor.bAlternateSetting;
    // Handles step by 0x10 from nextHandle_, so interfaces, pipes and configurations never share a
    // number, and a rebuilt interface gets new pipe handles that old ones will not match.
    interface.handle = (nextHandle_ += 0x10);
    for (uint32_t i = 0; i < descriptor.bNumEndpoints; ++i) {
        const USB_ENDPOINT_DESCRIPTOR* endpoint = USBD_InterfaceEndpoint(configDescriptor(), &descriptor, i);
        if (endpoint == nullptr) {
            // An endpoint the descriptor counts but the copied bytes do not contain ends the list,
            // so there may be fewer pipes than bNumEndpoints.
            break;
        }
        Pipe pipe;
        pipe.handle = (nextHandle_ += 0x10);
        pipe.endpoint = endpoint->bEndpointAddress;
        pipe.type = pipeTypeOf(*endpoint);
        // Bits 10..0 of wMaxPacketSize are the packet size and the bits above are dropped, so
        // 0x1400 gives 1024.
        pipe.maxPacketSize = uint16_t(endpoint->wMaxPacketSize & 0x7FF);
        interface.pipes.push_back(std::move(pipe));
    }
    return interface;
}

void UsbHost::reportInterface(const Interface& interface, const USB_INTERFACE_DESCRIPTOR& descriptor,
                              USBD_INTERFACE_INFORMATION* info) const {
    info->InterfaceNumber = descriptor.bInterfaceNumber;
    info->AlternateSetting = descriptor.bAlternateSetting;
    info->Class = descriptor.bInterfaceClass;
    info->SubClass = descriptor.bInterfaceSubClass;
    info->Protocol = descriptor.bInterfaceProtocol;
    info->InterfaceHandle = handleValue(interface.handle);
    // NumberOfPipes comes from the built pipes; both select handlers have already checked that the
    // record has room for bNumEndpoints entries.
    info->NumberOfPipes = uint32_t(interface.pipes.size());
    for (uint32_t i = 0; i < interface.pipes.size(); ++i) {
        // Pipes and endpoints share an index because buildInterface created the pipes in endpoint
        // order.
        const USB_ENDPOINT_DESCRIPTOR* endpoint = USBD_InterfaceEndpoint(configDescriptor(), &descriptor, i);
        USBD_PIPE_INFORMATION* pipe = pipeInformation(info, i);
        pipe->MaximumPacketSize = interface.pipes[i].maxPacketSize;
        pipe->EndpointAddress = interface.pipes[i].endpoint;
        pipe->Interval = endpoint->bInterval;
        pipe->PipeType = interface.pipes[i].type;
        pipe->PipeHandle = handleValue(interface.pipes[i].handle);
        pipe->PipeFlags = 0;  // MaximumTransferSize stays as the caller asked
    }
}

void UsbHost::selectConfiguration(IRP* irp, URB_SELECT_CONFIGURATION& urb, Lock& lock) {
    const USB_CONFIGURATION_DESCRIPTOR* config = configDescriptor();
    // A usable configuration descriptor is required, and a header shorter than the
    // select-configuration header is rejected before any interface record is read.
    if (config == nullptr || urb.Hdr.Length < kUrbSelectConfigurationHeaderLength) {
        return finish(irp, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    }
    if (urb.ConfigurationDescriptor == nullptr) {  // unconfigure
        USB_SETUP_PACKET setup{kRecipientDevice, USB_REQUEST_SET_CONFIGURATION, 0, 0, 0};
        // The tables are dropped only after the device accepts SET_CONFIGURATION 0; if it refuses,
        // the current interfaces and handles stay.
        if (control(irp, setup, nullptr, lock)) {
            for (Interface& interface : interfaces_) {
                dropPipes(interface);
            }
            interfaces_.clear();
            configurationHandle_ = 0;
            finish(irp, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
        }
        return;
    }
    // Every interface of the configuration, each record big enough for its alternate.
    std::vector<std::pair<USBD_INTERFACE_INFORMATION*, const USB_INTERFACE_DESCRIPTOR*>> chosen;
    USBD_INTERFACE_INFORMATION* info = &urb.Interface;
    // length sums protocol lengths to check each record against Hdr.Length, while info advances by
    // native size; for one interface with 2 pipes the record is 16 + 2 * 20 = 56, so Hdr.Length
    // must be at least 24 + 56 = 80.
    uint32_t length = kUrbSelectConfigurationHeaderLength;
    for (uint32_t i = 0; i < config->bNumInterfaces; ++i) {
        // The header check comes first so that info->Length is read only from a record that at
        // least starts inside the request.
        if (length + kInterfaceInformationHeaderLength > urb.Hdr.Length ||
            length + info->Length > urb.Hdr.Length) {
            return finish(irp, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
        }
        // Records are matched by the interface number and alternate setting the caller put in
        // them, not by their position in the descriptor.
        const USB_INTERFACE_DESCRIPTOR* descriptor = findAlternate(info->InterfaceNumber, info->AlternateSetting);
        if (descriptor == nullptr) {
            return finish(irp, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
        }
        // A record must have room for every endpoint of the alternate it asks for; 3 endpoints
        // need a protocol Length of at least 76.
        if (pipeCapacityOfLength(info->Length) < descriptor->bNumEndpoints) {
            return finish(irp, STATUS_BUFFER_TOO_SMALL, USBD_STATUS_BUFFER_TOO_SMALL);
        }
        chosen.emplace_back(info, descriptor);
        length += info->Length;
        info = nextInterfaceInformation(info);
    }
    USB_SETUP_PACKET setup{kRecipientDevice, USB_REQUEST_SET_CONFIGURATION,
                           config->bConfigurationValue, 0, 0};
    // SET_CONFIGURATION goes first, then SET_INTERFACE for each non-zero alternate; if any of them
    // fails, the old tables are kept.
    if (!control(irp, setup, nullptr, lock)) {
        return;
    }
    for (auto& [record, descriptor] : chosen) {
        if (descriptor->bAlternateSetting != 0) {
            USB_SETUP_PACKET alternate{kRecipientInterface, USB_REQUEST_SET_INTERFACE,
                                       descriptor->bAlternateSetting, descriptor->bInterfaceNumber, 0};
            if (!control(irp, alternate, nullptr, lock)) {
                return;
            }
        }
    }
    // Old pipes are cancelled and replaced only after every control request succeeded, so all
    // handles change in one step under the mutex.
    for (Interface& interface : interfaces_) {
        dropPipes(interface);
    }
    interfaces_.clear();
    for (auto& [record, descriptor] : chosen) {
        interfaces_.push_back(buildInterface(*descriptor));
        reportInterface(interfaces_.back(), *descriptor, record);
    }
    // A new configuration handle on each selection, so selectInterface rejects handles from an
    // earlier one.
    configurationHandle_ = (nextHandle_ += 0x10);
    urb.ConfigurationHandle = handleValue(configurationHandle_);
    finish(irp, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
}

void UsbHost::selectInterface(IRP* irp, URB_SELECT_INTERFACE& urb, Lock& lock) {
    // Zero is the unconfigured state; the caller's handle must be the one issued by the latest
    // successful select-configuration.
    if (configurationHandle_ == 0 || handleNumber(urb.ConfigurationHandle) != configurationHandle_) {
        return finish(irp, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    }
    USBD_INTERFACE_INFORMATION& info = urb.Interface;
    const uint8_t number = info.InterfaceNumber;
    auto found = std::find_if(interfaces_.begin(), interfaces_.end(),
                              [number](const Interface& i) { return i.number == number; });
    const USB_INTERFACE_DESCRIPTOR* descriptor = findAlternate(number, info.AlternateSetting);
    // The interface number must already be in the table built by select-configuration, and the
    // alternate must exist in the descriptor.
    if (found == interfaces_.end() || descriptor == nullptr) {
        return finish(irp, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    }
    if (pipeCapacityOfLength(info.Length) < descriptor->bNumEndpoints ||
        urb.Hdr.Length < kUrbSelectInterfaceHeaderLength + info.Length) {
        return finish(irp, STATUS_BUFFER_TOO_SMALL, USBD_STATUS_BUFFER_TOO_SMALL);
    }
    USB_SETUP_PACKET setup{kRecipientInterface, USB_REQUEST_SET_INTERFACE,
                           descriptor->bAlternateSetting, number, 0};
    if (!control(irp, setup, nullptr, lock)) {
        return;
    }
    // Only the table entry for that interface number is rebuilt; the other interfaces keep their
    // pipes and handles.
    for (Interface& interface : interfaces_) {
        if (interface.number == number) {
            dropPipes(interface);
            interface = buildInterface(*descriptor);
            reportInterface(interface, *descriptor, &info);
        }
    }
    finish(irp, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
}

UsbHost::Pipe* UsbHost::pipeByHandle(USBD_PIPE_HANDLE handle) {
    for (Interface& interface : interfaces_) {
        for (Pipe& pipe : interface.pipes) {
            // A null handle matches no pipe.
            if (handle != nullptr && pipe.handle == handleNumber(handle)) {
                return &pipe;
            }
        }
    }
    return nullptr;
}

UsbHost::Pipe* UsbHost::pipeByEndpoint(uint8_t endpointAddress) {
    for (Interface& interface : interfaces_) {
        for (Pipe& pipe : interface.pipes) {
            // The first pipe with this address across all interfaces is used; the device side
            // finds pipes by endpoint address, drivers by handle.
            if (pipe.endpoint == endpointAddress) {
                return &pipe;
            }
        }
    }
    return nullptr;
}

const UsbHost::Pipe* UsbHost::pipeByEndpoint(uint8_t endpointAddress) const {
    return const_cast<UsbHost*>(this)->pipeByEndpoint(endpointAddress);
}

void UsbHost::pipeRequest(IRP* irp, URB_PIPE_REQUEST& urb, Lock& lock) {
    Pipe* pipe = pipeByHandle(urb.PipeHandle);
    if (urb.Hdr.Length < kUrbPipeRequestLength || pipe == nullptr) {
        return finish(irp, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE);
    }
    // Abort only cancels the transfers waiting on the pipe; the device is not asked and the halted
    // flag stays as it is.
    if (urb.Hdr.Function == URB_FUNCTION_ABORT_PIPE) {
        finishAll(pipe->waiting, STATUS_CANCELLED, USBD_STATUS_CANCELED);
        return finish(irp, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
    }
    // Reset clears the endpoint's stall on the device with CLEAR_FEATURE(ENDPOINT_HALT), where
    // wIndex is the endpoint address, such as 0x81.
    USB_SETUP_PACKET setup{kRecipientEndpoint, USB_REQUEST_CLEAR_FEATURE, USB_FEATURE_ENDPOINT_STALL,
                           pipe->endpoint, 0};
    USBD_PIPE_HANDLE handle = urb.PipeHandle;
    if (control(irp, setup, nullptr, lock)) {
        // Looked up again by handle rather than through the pointer taken before the mutex was
        // released for the control transfer.
        if (Pipe* again = pipeByHandle(handle)) {
            again->halted = false;
        }
        finish(irp, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
    }
}

void UsbHost::bulkOrInterrupt(IRP* irp, URB_BULK_OR_INTERRUPT_TRANSFER& urb) {
    Pipe* pipe = pipeByHandle(urb.PipeHandle);
    if (pipe == nullptr) {
        return finish(irp, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE);
    }
    // The direction in TransferFlags must match bit 7 of the endpoint address: an IN transfer on
    // 0x81 passes, while an IN transfer on 0x02 fails.
    if (urb.Hdr.Length < kUrbBulkOrInterruptTransferLength ||
        (pipe->type != UsbdPipeTypeBulk && pipe->type != UsbdPipeTypeInterrupt) ||
        directionIn(urb.TransferFlags) != endpointIn(pipe->endpoint) || urb.TransferBuffer == nullptr) {
        return finish(irp, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    }
    // A halted pipe fails transfers with a stall until RESET_PIPE clears the flag.
    if (pipe->halted) {
        return finish(irp, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
    }
    // The transfer waits on its pipe until the device delivers data, fails the transfer or halts
    // the endpoint, or until it is cancelled or aborted.
    park(pipe->waiting, irp);
}

void UsbHost::isochronous(IRP* irp, URB_ISOCH_TRANSFER& urb) {
    Pipe* pipe = pipeByHandle(urb.PipeHandle);
    if (pipe == nullptr) {
        return finish(irp, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PIPE_HANDLE);
    }
    // Hdr.Length must cover 96 bytes plus 12 per packet: 8 packets need 192.
    bool valid = pipe->type == UsbdPipeTypeIsochronous && pipe->maxPacketSize != 0 &&
                 urb.NumberOfPackets >= 1 && urb.NumberOfPackets <= kMaxIsoPackets &&
                 urb.Hdr.Length >= isochTransferUrbLength(urb.NumberOfPackets) &&
                 urb.TransferBuffer != nullptr &&
                 directionIn(urb.TransferFlags) == endpointIn(pipe->endpoint);
    for (uint32_t i = 0; valid && i < urb.NumberOfPackets; ++i) {
        uint32_t offset = isoPacket(&urb, i)->Offset;
        uint32_t previous = i == 0 ? 0 : isoPacket(&urb, i - 1)->Offset;
        // Offsets must be non-decreasing and start inside the buffer: with a 300-byte buffer,
        // offsets 0, 100, 200 pass, while 0, 200, 100 or 0, 100, 300 fail.
        valid = offset < urb.TransferBufferLength && offset >= previous;
    }
    if (!valid) {
        return finish(irp, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    }
    if (pipe->halted) {
        return finish(irp, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
    }
    // Filling starts at packet 0 and ErrorCount counts failed packets from here; both grow as the
    // device stores packets.
    setFilledPackets(irp, 0);
    urb.ErrorCount = 0;
    park(pipe->waiting, irp);
}

// ---- Device side ----

bool UsbHost::deliver(uint8_t endpointAddress, std::span<const uint8_t> data) {
    std::lock_guard lock(mutex_);
    Pipe* pipe = pipeByEndpoint(endpointAddress);
    // With no transfer waiting the data is not kept, and false tells the device it was dropped.
    if (pipe == nullptr || pipe->waiting.empty()) {
        return false;
    }
    IRP* irp = pipe->waiting.front();
    URB* urb = urbOf(irp);
    if (urb->UrbHeader.Function == URB_FUNCTION_ISOCH_TRANSFER) {
        const uint32_t packets = urb->UrbIsochronousTransfer.NumberOfPackets;
        size_t taken = 0;
        while (filledPackets(irp) < packets) {
            // The data is cut into packets of up to maxPacketSize bytes until every packet is
            // filled, and once it runs out the rest get empty packets; with 100-byte packets, 3
            // packets and 250 bytes this gives 100, 100, 50. Data beyond the last packet is
            // dropped.
            const size_t n = std::min<size_t>(pipe->maxPacketSize, data.size() - taken);
            storeIsoPacket(*pipe, IsoPacket{data.subspan(taken, n)});
            taken += n;
        }
        completeIso(*pipe);
        return true;
    }
    pipe->waiting.pop_front();
    URB_BULK_OR_INTERRUPT_TRANSFER& transfer = urb->UrbBulkOrInterruptTransfer;
    // A bulk or interrupt transfer takes the data in one piece, truncated to the buffer, and its
    // length becomes the bytes actually copied.
    size_t n = std::min<size_t>(data.size(), transfer.TransferBufferLength);
    std::memcpy(transfer.TransferBuffer, data.data(), n);
    transfer.TransferBufferLength = uint32_t(n);
    finish(irp, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
    return true;
}

bool UsbHost::storeIsoPacket(Pipe& pipe, const IsoPacket& packet) {
    // Works on the oldest waiting transfer, which each caller has found to be an isochronous one
    // not yet full.
    IRP* irp = pipe.waiting.front();
    URB_ISOCH_TRANSFER& iso = urbOf(irp)->UrbIsochronousTransfer;
    const uint32_t i = filledPackets(irp);
    USBD_ISO_PACKET_DESCRIPTOR* descriptor = isoPacket(&iso, i);
    // A packet's room runs to the next packet's offset, or for the last packet to the end of the
    // buffer, and never past maxPacketSize: offsets 0, 100, 200 in a 300-byte buffer with 128-byte
    // packets give each packet 100 bytes.
    const uint32_t end = i + 1 < iso.NumberOfPackets ? isoPacket(&iso, i + 1)->Offset
                                                     : iso.TransferBufferLength;
    const size_t room = std::min<size_t>(pipe.maxPacketSize, end - descriptor->Offset);
    const size_t n = std::min(room, packet.data.size());
    if (n != 0) {
        std::memcpy(static_cast<uint8_t*>(iso.TransferBuffer) + descriptor->Offset, packet.data.data(), n);
    }
    descriptor->Length = uint32_t(n);
    descriptor->Status = packet.status;
    // A packet with a failure status still counts as filled, and its bytes are still copied.
    if (!usbdSuccess(packet.status)) {
        iso.ErrorCount += 1;
    }
    setFilledPackets(irp, i + 1);
    // True once the last packet is filled; the caller then completes the transfer.
    return i + 1 == iso.NumberOfPackets;
}

void UsbHost::completeIso(Pipe& pipe) {
    IRP* irp = pipe.waiting.front();
    pipe.waiting.pop_front();
    const URB_ISOCH_TRANSFER& iso = urbOf(irp)->UrbIsochronousTransfer;
    // The transfer fails only when every packet failed; otherwise it succeeds, and the per-packet
    // Status values show which packets failed.
    if (iso.ErrorCount == iso.NumberOfPackets) {
        finish(irp, STATUS_UNSUCCESSFUL, USBD_STATUS_ISOCH_REQUEST_FAILED);
    } else {
        finish(irp, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
    }
}

IsoDelivery UsbHost::deliverIsoPacket(uint8_t endpointAddress, const IsoPacket& packet) {
    std::lock_guard lock(mutex_);
    Pipe* pipe = pipeByEndpoint(endpointAddress);
    if (pipe == nullptr || pipe->type != UsbdPipeTypeIsochronous || pipe->waiting.empty()) {
        return IsoDelivery::NoTransfer;
    }
    // Stored means the packet went into the transfer and more are needed; Completed means it was
    // the last one.
    if (!storeIsoPacket(*pipe, packet)) {
        return IsoDelivery::Stored;
    }
    completeIso(*pipe);
    return IsoDelivery::Completed;
}

bool UsbHost::deliverIsoPackets(uint8_t endpointAddress, std::span<const IsoPacket> packets) {
    std::lock_guard lock(mutex_);
    Pipe* pipe = pipeByEndpoint(endpointAddress);
    if (pipe == nullptr || pipe->type != UsbdPipeTypeIsochronous || pipe->waiting.empty()) {
        return false;
    }
    IRP* irp = pipe->waiting.front();
    const uint32_t count = urbOf(irp)->UrbIsochronousTransfer.NumberOfPackets;
    size_t next = 0;
    while (filledPackets(irp) < count) {
        // Packets beyond the span are filled with an empty IsoPacket{}, so the transfer always
        // completes; extra entries in the span are dropped.
        storeIsoPacket(*pipe, next < packets.size() ? packets[next] : IsoPacket{});
        next += 1;
    }
    completeIso(*pipe);
    return true;
}

bool UsbHost::failTransfer(uint8_t endpointAddress, NTSTATUS status, USBD_STATUS usbd) {
    std::lock_guard lock(mutex_);
    Pipe* pipe = pipeByEndpoint(endpointAddress);
    if (pipe == nullptr || pipe->waiting.empty()) {
        return false;
    }
    IRP* irp = pipe->waiting.front();
    pipe->waiting.pop_front();
    URB* urb = urbOf(irp);
    if (urb->UrbHeader.Function == URB_FUNCTION_ISOCH_TRANSFER) {
        URB_ISOCH_TRANSFER& iso = urb->UrbIsochronousTransfer;
        // Packets already filled keep their data; the rest are marked not accessed and counted as
        // errors before the caller's status is applied.
        for (uint32_t i = filledPackets(irp); i < iso.NumberOfPackets; ++i) {
            isoPacket(&iso, i)->Length = 0;
            isoPacket(&iso, i)->Status = USBD_STATUS_ISO_NOT_ACCESSED_BY_HW;
            iso.ErrorCount += 1;
        }
    } else {
        // A failed bulk or interrupt transfer reports no bytes moved.
        urb->UrbBulkOrInterruptTransfer.TransferBufferLength = 0;
    }
    finish(irp, status, usbd);
    return true;
}

bool UsbHost::haltEndpoint(uint8_t endpointAddress) {
    std::lock_guard lock(mutex_);
    Pipe* pipe = pipeByEndpoint(endpointAddress);
    if (pipe == nullptr) {
        return false;
    }
    // Every waiting transfer fails with a stall, and new ones are refused in bulkOrInterrupt and
    // isochronous until RESET_PIPE clears the flag.
    pipe->halted = true;
    finishAll(pipe->waiting, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
    return true;
}

// ---- Observation ----

size_t UsbHost::outstandingRequests() const {
    std::lock_guard lock(mutex_);
    // Counts requests that dispatch accepted and the controller has not yet completed, including
    // those waiting on done_.
    return outstanding_;
}

bool UsbHost::endpointHalted(uint8_t endpointAddress) const {
    std::lock_guard lock(mutex_);
    const Pipe* pipe = pipeByEndpoint(endpointAddress);
    return pipe != nullptr && pipe->halted;
}

size_t UsbHost::waitingTransfers(uint8_t endpointAddress) const {
    std::lock_guard lock(mutex_);
    const Pipe* pipe = pipeByEndpoint(endpointAddress);
    return pipe == nullptr ? 0 : pipe->waiting.size();
}

bool UsbHost::waitForWaitingTransfers(uint8_t endpointAddress, size_t count, int64_t milliseconds) {
    Lock lock(mutex_);
    // The predicate is checked again each time changed_ is notified, and a pipe that does not
    // exist yet counts as not reached; false means the count was not reached in time.
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        const Pipe* pipe = pipeByEndpoint(endpointAddress);
        return pipe != nullptr && pipe->waiting.size() >= count;
    });
}

bool UsbHost::waitUntilIdle(int64_t milliseconds) {
    Lock lock(mutex_);
    // True once every accepted request has been completed; false on timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return outstanding_ == 0; });
}

}  // namespace usb
