/*
 * Serialises one camera's requests onto a single worker thread. submit queues a request, then
 * raises the semaphore count and signals the arrival event. The worker waits on the semaphore and
 * dequeues a request, passing over queued reads while the stream is paused. It makes that request
 * current_ and dispatches it through the handler tables. Handlers finish through completeDevice or
 * completeStream, which clear current_ and notify the stream class. Tear-down is claimed once: its
 * handler sets stopWorker_ and releases the semaphore, then waitForWorkerEnd joins the thread, and
 * cancelQueued completes whatever is left.
 */
#include "core/request_dispatcher.h"

#include "core/driver_memory.h"
#include "core/stream_headers.h"
#include "kernel/interlocked.h"
#include "kernel/pool.h"

namespace vxcam {
namespace {

constexpr int32_t kWorkerPriority = 16;
// The largest signed 32-bit count.
constexpr int32_t kSemaphoreLimit = 0x7FFFFFFF;
// How long the worker waits for a new arrival while only held reads are queued.
constexpr int64_t kHeldReadRewait = -1'000'000;  // 100 ms
constexpr int64_t kWorkerEndPollMs = 5;

// Stream commands occupy 0 to 0xFF; negative values are not stream commands.
bool isStreamCommand(int32_t command) { return command >= 0 && command <= 0xFF; }

}  // namespace

// The semaphore starts at zero pending requests. The event is a synchronization event, so a wait
// that succeeds resets it.
RequestDispatcher::RequestDispatcher(DeviceExtension& extension)
    : ext_(extension),
      currentFormat_(&defaultFormat_),
      requestSemaphore_(0, kSemaphoreLimit),
      arrivalEvent_(kernel::EventType::Synchronization, false) {
    // biSizeImage stays 0, so deliverFrame hands back an empty buffer while this format is
    // current.
    defaultFormat_.bmiHeader.biWidth = 320;
    defaultFormat_.bmiHeader.biHeight = 240;
    defaultFormat_.bmiHeader.biBitCount = 24;
}

RequestDispatcher::~RequestDispatcher() { freeCurrentFormat(); }

void RequestDispatcher::freeCurrentFormat() {
    // Only pool copies are freed; defaultFormat_ is a member. Callers that need a format
    // afterwards reassign it.
    if (currentFormat_ != nullptr && currentFormat_ != &defaultFormat_) {
        kernel::freePool(currentFormat_);
    }
    currentFormat_ = nullptr;
}

NTSTATUS RequestDispatcher::startWorker() {
    return kernel::createSystemThread(&worker_, &RequestDispatcher::workerRoutine, this);
}

NTSTATUS RequestDispatcher::submit(Srb* srb) {
    // On failure the count is not raised, and the caller still owns the request.
    NTSTATUS status = queue_.enqueue(srb);
    if (!ntSuccess(status)) {
        return status;
    }
    requestSemaphore_.release(1);
    arrivalEvent_.set();
    return STATUS_SUCCESS;
}

// exchange returns the previous value, so only the first caller gets true.
bool RequestDispatcher::claimTeardown() { return !teardownClaimed_.exchange(true); }

void RequestDispatcher::waitForWorkerEnd() {
    while (!workerStopped_.load()) {
        sleepMilliseconds(kWorkerEndPollMs);
    }
    // The flag is the worker's last act on the dispatcher; waiting for the thread itself
    // as well means no instruction of it is left when the dispatcher is freed.
    worker_.wait();
    worker_.close();
}

void RequestDispatcher::cancelQueued() {
    Srb* srb = nullptr;
    // hold is false here, so held reads are taken too.
    while (ntSuccess(queue_.dequeue(&srb, false))) {
        completeUnhandled(ext_, *srb, STATUS_CANCELLED);
    }
}

void RequestDispatcher::workerRoutine(void* context) {
    static_cast<RequestDispatcher*>(context)->workerLoop();
}

bool RequestDispatcher::holdReads() const {
    // After surprise removal reads are no longer held, so they reach handleRead and complete.
    return streamState_ == ks::KSSTATE_PAUSE && !surpriseRemoved_;
}

void RequestDispatcher::workerLoop() {
    kernel::setCurrentThreadPriority(kWorkerPriority);
    while (!stopWorker_.load()) {
        // streamState_ and surpriseRemoved_ change only in handlers run on this thread, so the
        // value read here is current for the dequeue.
        bool hold = holdReads();
        requestSemaphore_.wait();
        Srb* srb = nullptr;
        // Example: paused with two reads queued, the count is 2. One count is consumed, nothing is
        // takeable, the worker waits up to 100 ms and gives the count back, so it stays 2.
        if (!ntSuccess(queue_.dequeue(&srb, hold))) {
            // Nothing takeable (only held reads, or the count of a request already taken):
            // wait briefly for an arrival, then give back the count just consumed.
            arrivalEvent_.reset();
            int64_t timeout = kHeldReadRewait;
            arrivalEvent_.wait(&timeout);
            requestSemaphore_.release(1);
            idleWakeups_.fetch_add(1);
            continue;
        }
        // current_ must be set for the completion calls to find the request. It is cleared
        // afterwards for tear-down, which does not complete its request.
        current_ = srb;
        dispatch(*srb);
        current_ = nullptr;
    }
    // Set after the loop, so waitForWorkerEnd sees it only once no more requests will be taken.
    workerStopped_.store(true);
}

void RequestDispatcher::dispatch(Srb& srb) {
    const int32_t command = srb.Command;
    // Tear-down cannot be cancelled: the receive routine is waiting for the worker to end
    // and completes that request itself.
    const bool cancelled = kernel::atomicLoad(&srb.Status) == STATUS_CANCELLED &&
                           command != sc::SRB_UNINITIALIZE_DEVICE;
    // A stream command above kLastStreamCommand gets not-implemented, and device commands index
    // their table from kFirstDeviceCommand. Commands above the device range succeed; negative
    // commands and commands between the two ranges get not-implemented.
    if (isStreamCommand(command)) {
        if (cancelled) {
            if (command == sc::SRB_READ_DATA) {
                clearDataUsed(srb);
            }
            completeStream(STATUS_CANCELLED);
        } else if (command <= sc::kLastStreamCommand) {
            (this->*kStreamHandlers[command])(srb);
        } else {
            completeStream(STATUS_NOT_IMPLEMENTED);
        }
    } else if (command >= sc::kFirstDeviceCommand && command <= sc::kLastDeviceCommand) {
        if (cancelled) {
            completeDevice(STATUS_CANCELLED);
        } else {
            (this->*kDeviceHandlers[command - sc::kFirstDeviceCommand])(srb);
        }
    } else if (command > sc::kLastDeviceCommand) {
        completeDevice(STATUS_SUCCESS);
    } else {
        completeDevice(STATUS_NOT_IMPLEMENTED);
    }
}

bool RequestDispatcher::currentRequestCancelled() const {
    return current_ != nullptr && kernel::atomicLoad(&current_->Status) == STATUS_CANCELLED;
}

// The status is stored before the notification, which hands the request back to the stream class.
void finishRequest(DeviceExtension& extension, Srb& srb, NTSTATUS status, bool asStream) {
    kernel::atomicStore(&srb.Status, status);
    kernel::interlockedDecrement(&extension.inFlight);
    if (asStream) {
        sc::StreamClassStreamNotification(sc::StreamRequestComplete, srb.StreamObject, &srb);
    } else {
        sc::StreamClassDeviceNotification(sc::DeviceRequestComplete, srb.HwDeviceExtension, &srb);
    }
}

NTSTATUS RequestDispatcher::completeCurrent(NTSTATUS status, bool asStream) {
    Srb* srb = current_;
    if (srb == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    // Clearing current_ first makes a second completion return STATUS_UNSUCCESSFUL instead of
    // notifying twice.
    current_ = nullptr;
    finishRequest(ext_, *srb, status, asStream);
    return status;
}

NTSTATUS RequestDispatcher::completeDevice(NTSTATUS status) { return completeCurrent(status, false); }

NTSTATUS RequestDispatcher::completeStream(NTSTATUS status) { return completeCurrent(status, true); }

void completeUnhandled(DeviceExtension& extension, Srb& srb, NTSTATUS status) {
    if (srb.Command == sc::SRB_READ_DATA) {
        clearDataUsed(srb);
    }
    // A stream command without a stream object completes as a device request.
    finishRequest(extension, srb, status, isStreamCommand(srb.Command) && srb.StreamObject != nullptr);
}

}  // namespace vxcam
