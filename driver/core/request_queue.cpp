/*
 * Keeps an intrusive singly linked FIFO of stream request blocks under a spin lock. Enqueue
 * appends at tail_. Dequeue unlinks the first entry it may take, which can sit behind held reads,
 * and count reports count_. While a request is queued its TimeoutCounter stays 0, and dequeue
 * restores it from TimeoutOriginal.
 */
#include "core/request_queue.h"

#include "kernel/interlocked.h"

namespace vxcam {

NTSTATUS RequestQueue::enqueue(sc::HW_STREAM_REQUEST_BLOCK* srb) {
    if (srb == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    kernel::SpinLockGuard guard(lock_);
    // Cleared so the new block ends the chain even if its NextSRB still points into an earlier
    // list.
    srb->NextSRB = nullptr;
    if (tail_ == nullptr) {
        head_ = srb;
    } else {
        tail_->NextSRB = srb;
    }
    tail_ = srb;
    // The stream class must not time the request out while it only waits for the worker.
    kernel::atomicStore<uint32_t>(&srb->TimeoutCounter, 0);
    ++count_;
    return STATUS_SUCCESS;
}

NTSTATUS RequestQueue::dequeue(sc::HW_STREAM_REQUEST_BLOCK** srb, bool holdReads) {
    kernel::SpinLockGuard guard(lock_);
    *srb = nullptr;
    if (head_ == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    sc::HW_STREAM_REQUEST_BLOCK* previous = nullptr;
    sc::HW_STREAM_REQUEST_BLOCK* entry = head_;
    while (entry != nullptr) {
        // A held read is still taken once its Status is STATUS_CANCELLED, so cancellations are not
        // stuck behind holdReads.
        bool takeable = !holdReads || entry->Command != sc::SRB_READ_DATA ||
                        kernel::atomicLoad(&entry->Status) == STATUS_CANCELLED;
        if (takeable) {
            break;
        }
        previous = entry;
        entry = entry->NextSRB;
    }
    if (entry == nullptr) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    if (previous == nullptr) {
        head_ = entry->NextSRB;
    } else {
        previous->NextSRB = entry->NextSRB;
    }
    // When the unlinked entry was the last one, the entry before it becomes the tail. With a
    // single entry, head_ and tail_ both end up null.
    if (tail_ == entry) {
        tail_ = previous;
    }
    entry->NextSRB = nullptr;
    kernel::atomicStore(&entry->TimeoutCounter, entry->TimeoutOriginal);
    --count_;
    *srb = entry;
    return STATUS_SUCCESS;
}

int32_t RequestQueue::count() const {
    kernel::SpinLockGuard guard(lock_);
    return count_;
}

}  // namespace vxcam
