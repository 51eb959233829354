#include "core/driver_entry.h"

#include "core/device_extension.h"
#include "core/driver_memory.h"
#include "core/request_dispatcher.h"
#include "kernel/interlocked.h"

namespace vxcam {
namespace {

constexpr uint32_t kPerRequestExtensionSize = 56;

// Completes a request without a worker, always as a device request.
void completeAtOnce(DeviceExtension& ext, Srb& srb, NTSTATUS status) {
    finishRequest(ext, srb, status, false);
}

// A request while the camera has no dispatcher (not initialised, or torn down). Closing
// always succeeds so that the platform can close whatever it holds.
void completeWithoutDispatcher(DeviceExtension& ext, Srb& srb) {
    completeAtOnce(ext, srb, srb.Command == sc::SRB_CLOSE_STREAM ? STATUS_SUCCESS
                                                                 : STATUS_UNSUCCESSFUL);
}

// Builds the dispatcher and its worker, queues the initialise request as the worker's
// first, then publishes the dispatcher. A camera is initialised once: a second initialise
// while a dispatcher exists (or is being built) is refused.
void initializeDispatcher(DeviceExtension& ext, Srb& srb) {
    if (kernel::interlockedCompareExchange(&ext.initialising, 1, 0) != 0) {
        completeAtOnce(ext, srb, STATUS_UNSUCCESSFUL);
        return;
    }
    if (kernel::atomicLoad(&ext.dispatcher) != nullptr) {
        kernel::atomicStore(&ext.initialising, 0);
        completeAtOnce(ext, srb, STATUS_UNSUCCESSFUL);
        return;
    }
    kernel::atomicStore<uint8_t>(&ext.cancelSeen, 0);
    kernel::PoolPtr<RequestDispatcher> dispatcher = makePooled<RequestDispatcher>(ext);
    if (!dispatcher || !ntSuccess(dispatcher->startWorker())) {
        dispatcher.reset();
        kernel::atomicStore(&ext.initialising, 0);
        completeAtOnce(ext, srb, STATUS_UNSUCCESSFUL);
        return;
    }
    dispatcher->submit(&srb);
    ext.dispatcherGuard.reinitialize();
    kernel::atomicStore(&ext.dispatcher, dispatcher.release());
    kernel::atomicStore(&ext.initialising, 0);
}

// Tear-down, in the caller's context: the worker runs the tear-down handler and ends;
// then no receive routine may still be using the dispatcher; requests that arrived
// behind the tear-down are completed as cancelled; the dispatcher is freed; the
// tear-down request is completed.
void destroyDispatcher(DeviceExtension& ext, RequestDispatcher* raw, Srb& srb) {
    kernel::PoolPtr<RequestDispatcher> dispatcher(raw);
    dispatcher->waitForWorkerEnd();
    ext.dispatcherGuard.waitForRundown();
    kernel::atomicStore<RequestDispatcher*>(&ext.dispatcher, nullptr);
    dispatcher->cancelQueued();
    dispatcher.reset();
    completeAtOnce(ext, srb, STATUS_SUCCESS);
}

}  // namespace

NTSTATUS DriverEntry(kernel::DRIVER_OBJECT* driverObject, const char* registryPath) {
    sc::HW_INITIALIZATION_DATA init{};
    init.HwInitializationDataSize = sc::kHwInitializationDataSize;
    init.HwReceivePacket = &receivePacket;
    init.HwCancelPacket = &cancelPacket;
    init.HwRequestTimeoutHandler = &cancelPacket;
    init.DeviceExtensionSize = sizeof(DeviceExtension);
    init.PerRequestExtensionSize = kPerRequestExtensionSize;
    init.PerStreamExtensionSize = 0;
    init.FilterInstanceExtensionSize = 0;
    init.BusMasterDMA = 0;
    init.Dma24BitAddresses = 0;
    init.BufferAlignment = 0;
    init.DmaBufferSize = 0;
    init.TurnOffSynchronization = 1;  // this driver serialises its own work
    return sc::StreamClassRegisterAdapter(driverObject, registryPath, &init);
}

void receivePacket(Srb* srb) {
    if (srb == nullptr || srb->HwDeviceExtension == nullptr) {
        return;
    }
    auto& ext = *static_cast<DeviceExtension*>(srb->HwDeviceExtension);
    kernel::interlockedIncrement(&ext.inFlight);

    if (srb->Command == sc::SRB_INITIALIZE_DEVICE) {
        initializeDispatcher(ext, *srb);
        return;
    }
    if (!ext.dispatcherGuard.acquire()) {
        completeWithoutDispatcher(ext, *srb);
        return;
    }
    RequestDispatcher* dispatcher = kernel::atomicLoad(&ext.dispatcher);
    if (dispatcher == nullptr) {
        ext.dispatcherGuard.release();
        completeWithoutDispatcher(ext, *srb);
        return;
    }
    const bool teardown = srb->Command == sc::SRB_UNINITIALIZE_DEVICE;
    if (teardown && !dispatcher->claimTeardown()) {
        ext.dispatcherGuard.release();
        completeAtOnce(ext, *srb, STATUS_UNSUCCESSFUL);  // a tear-down is already under way
        return;
    }
    dispatcher->submit(srb);
    ext.dispatcherGuard.release();
    if (teardown) {
        destroyDispatcher(ext, dispatcher, *srb);
    }
}

void cancelPacket(Srb* srb) {
    if (srb == nullptr) {
        return;
    }
    kernel::atomicStore(&srb->Status, STATUS_CANCELLED);
    if (srb->HwDeviceExtension != nullptr) {
        auto& ext = *static_cast<DeviceExtension*>(srb->HwDeviceExtension);
        kernel::atomicStore<uint8_t>(&ext.cancelSeen, 1);
    }
}

}  // namespace vxcam
