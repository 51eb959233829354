#pragma once

#include <cstdint>

#include "kernel/ntstatus.h"
#include "kernel/spin_lock.h"
#include "streamclass/stream_class.h"

namespace vxcam {

// FIFO of request blocks waiting for the worker thread. It threads the requests through
// their own NextSRB field and never allocates. Every operation holds the queue's spin lock
// for the list manipulation only.
class RequestQueue {
public:
    RequestQueue() = default;
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // Appends `srb` and stops its time-out count while it waits (TimeoutCounter 0).
    // STATUS_INVALID_PARAMETER for a null request.
    NTSTATUS enqueue(sc::HW_STREAM_REQUEST_BLOCK* srb);

    // Takes the first request that is cancelled, is not a read, or (when `holdReads` is
    // false) any request, and restores its time-out count. STATUS_UNSUCCESSFUL when the
    // queue is empty, STATUS_INVALID_DEVICE_REQUEST when every queued request is a held read.
    NTSTATUS dequeue(sc::HW_STREAM_REQUEST_BLOCK** srb, bool holdReads);

    int32_t count() const;

private:
    sc::HW_STREAM_REQUEST_BLOCK* head_ = nullptr;
    sc::HW_STREAM_REQUEST_BLOCK* tail_ = nullptr;
    mutable kernel::SpinLock lock_;
    int32_t count_ = 0;
};

}  // namespace vxcam
