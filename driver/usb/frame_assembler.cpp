#include "usb/frame_assembler.h"

#include <algorithm>
#include <cstring>

#include "core/driver_memory.h"
#include "kernel/interlocked.h"

namespace vxcam {
namespace {

bool moveState(FrameSlot& slot, int32_t from, int32_t to) {
    return kernel::interlockedCompareExchange(&slot.state, to, from) == from;
}

// How many bytes at the end of `bytes` may be the beginning of a marker.
// The first marker starting in [from, length - 6], or `length` when there is none.
uint32_t findMarker(const uint8_t* bytes, uint32_t from, uint32_t length) {
    if (length < FrameAssembler::kMarkerSize) {
        return length;
    }
    const uint32_t lastStart = length - FrameAssembler::kMarkerSize;
    while (from <= lastStart) {
        const void* hit = std::memchr(bytes + from, FrameAssembler::kMarker[0], lastStart - from + 1);
        if (hit == nullptr) {
            return length;
        }
        const uint32_t at = uint32_t(static_cast<const uint8_t*>(hit) - bytes);
        if (std::memcmp(bytes + at, FrameAssembler::kMarker, FrameAssembler::kMarkerSize) == 0) {
            return at;
        }
        from = at + 1;
    }
    return length;
}

uint32_t partialMarkerTail(const uint8_t* bytes, uint32_t length) {
    for (uint32_t keep = FrameAssembler::kMarkerSize - 1; keep > 0; --keep) {
        if (length >= keep &&
            std::memcmp(bytes + length - keep, FrameAssembler::kMarker, keep) == 0) {
            return keep;
        }
    }
    return 0;
}

}  // namespace

FrameAssembler::~FrameAssembler() { release(); }

void FrameAssembler::release() {
    for (FrameSlot& slot : slots_) {
        kernel::freePool(slot.data);
        slot = FrameSlot{};
    }
    fillSlot_ = nullptr;
    carryLength_ = 0;
}

bool FrameAssembler::allocate() {
    for (FrameSlot& slot : slots_) {
        if (slot.data == nullptr) {
            slot.data = static_cast<uint8_t*>(
                kernel::allocatePoolWithTag(kernel::PoolType::NonPaged, kFrameBufferSize, kPoolTag));
        }
        if (slot.data == nullptr) {
            return false;
        }
    }
    return true;
}

uint32_t FrameAssembler::frameCounter() const { return kernel::atomicLoad(&frameCounter_); }

FrameDrops FrameAssembler::drops() const {
    FrameDrops d;
    d.oversized = kernel::atomicLoad(&drops_.oversized);
    d.noSlot = kernel::atomicLoad(&drops_.noSlot);
    d.unprocessed = kernel::atomicLoad(&drops_.unprocessed);
    d.unread = kernel::atomicLoad(&drops_.unread);
    d.restarted = kernel::atomicLoad(&drops_.restarted);
    return d;
}

void FrameAssembler::countDrop(uint32_t& counter) { kernel::interlockedIncrement(&counter); }

void FrameAssembler::restart() {
    for (FrameSlot& slot : slots_) {
        const bool begun = slot.fill >= kHeaderSize;
        if ((moveState(slot, kSlotFilling, kSlotFree) && begun) ||
            moveState(slot, kSlotComplete, kSlotFree) || moveState(slot, kSlotReady, kSlotFree)) {
            countDrop(drops_.restarted);
        }
    }
    fillSlot_ = acquireSlot(SlotUse::Filling);
    if (fillSlot_ != nullptr) {
        fillSlot_->fill = 0;
    }
    carryLength_ = 0;
}

// Consumers move slots while the parser looks for one: a consumer that takes the complete
// slot for processing may meanwhile hand the other back as ready, and one pass over the
// states can then see neither free. So the parser decides on a picture of the states that
// held still: it gives up only when two passes in a row saw the same states and none it may
// take. Consumers only move a slot forward (complete, processing, ready, reading, free), so
// a state seen twice did not change in between, and each extra pass follows one of their
// moves: a handful at most. The bound only keeps the completion routine finite should a
// consumer ever move differently.
FrameSlot* FrameAssembler::takeSlotForFilling() {
    static constexpr int32_t kFillFrom[] = {kSlotFree, kSlotComplete, kSlotReady};
    static constexpr uint32_t kMaxPasses = 4 * kSlotCount + 2;
    std::array<int32_t, kSlotCount> before{};
    for (uint32_t pass = 0; pass < kMaxPasses; ++pass) {
        std::array<int32_t, kSlotCount> now{};
        for (uint32_t i = 0; i < kSlotCount; ++i) {
            now[i] = slots_[i].data != nullptr ? kernel::atomicLoad(&slots_[i].state) : kSlotFilling;
        }
        bool moved = false;
        for (int32_t from : kFillFrom) {
            for (uint32_t i = 0; i < kSlotCount && !moved; ++i) {
                if (now[i] != from) {
                    continue;
                }
                if (!moveState(slots_[i], from, kSlotFilling)) {
                    moved = true;  // a consumer got there first: look again
                    continue;
                }
                if (from == kSlotComplete) {
                    countDrop(drops_.unprocessed);
                } else if (from == kSlotReady) {
                    countDrop(drops_.unread);
                }
                return &slots_[i];
            }
        }
        if (!moved && pass > 0 && now == before) {
            return nullptr;  // consumers hold every slot
        }
        before = now;
    }
    return nullptr;
}

FrameSlot* FrameAssembler::acquireSlot(SlotUse use) {
    switch (use) {
        case SlotUse::Filling:
            return takeSlotForFilling();
        case SlotUse::Processing:
            for (FrameSlot& slot : slots_) {
                if (moveState(slot, kSlotComplete, kSlotProcessing)) {
                    return &slot;
                }
            }
            return nullptr;
        case SlotUse::Reading:
            for (FrameSlot& slot : slots_) {
                if (moveState(slot, kSlotReady, kSlotReading)) {
                    return &slot;
                }
            }
            return nullptr;
    }
    return nullptr;
}

FrameSlot* FrameAssembler::releaseSlot(SlotUse use) {
    const int32_t from = use == SlotUse::Processing ? kSlotProcessing : kSlotReading;
    const int32_t to = use == SlotUse::Processing ? kSlotReady : kSlotFree;
    if (use == SlotUse::Filling) {
        return nullptr;  // the parser completes its own slot
    }
    for (FrameSlot& slot : slots_) {
        if (moveState(slot, from, to)) {
            return &slot;
        }
    }
    return nullptr;
}

void FrameAssembler::completeFill() {
    FrameSlot* slot = fillSlot_;
    fillSlot_ = nullptr;
    slot->frameNumber = kernel::interlockedIncrement(&frameCounter_);
    if (moveState(*slot, kSlotFilling, kSlotComplete) && sink_ != nullptr) {
        sink_->frameCompleted(*slot);
    }
}

void FrameAssembler::appendFrameBytes(const uint8_t* bytes, uint32_t count) {
    if (count == 0 || fillSlot_ == nullptr || fillSlot_->fill < kHeaderSize) {
        return;  // no frame has started: the bytes belong to nothing
    }
    if (fillSlot_->fill + count > kFrameBufferSize) {
        fillSlot_->fill = 0;  // too large for a slot: drop it and wait for the next header
        countDrop(drops_.oversized);
        return;
    }
    std::memcpy(fillSlot_->data + fillSlot_->fill, bytes, count);
    fillSlot_->fill += count;
}

void FrameAssembler::takeHeader(const uint8_t* header) {
    if (fillSlot_ == nullptr) {
        fillSlot_ = acquireSlot(SlotUse::Filling);
        if (fillSlot_ == nullptr) {
            countDrop(drops_.noSlot);  // every slot is in use: this frame is dropped
            return;
        }
        fillSlot_->fill = 0;
    }
    if (fillSlot_->fill >= kHeaderSize) {
        if (fillSlot_->fill + kHeaderSize > kFrameBufferSize) {
            countDrop(drops_.oversized);  // no room for its trailer: start again with this header
            std::memcpy(fillSlot_->data, header, kHeaderSize);
            fillSlot_->fill = kHeaderSize;
            return;
        }
        std::memcpy(fillSlot_->data + fillSlot_->fill, header, kHeaderSize);
        fillSlot_->fill += kHeaderSize;
        completeFill();
        fillSlot_ = acquireSlot(SlotUse::Filling);
        if (fillSlot_ == nullptr) {
            countDrop(drops_.noSlot);
            return;
        }
    }
    std::memcpy(fillSlot_->data, header, kHeaderSize);
    fillSlot_->fill = kHeaderSize;
}

void FrameAssembler::parse(const uint8_t* bytes, uint32_t length, uint32_t* consumed) {
    uint32_t p = 0;
    while (length - p >= kParseMinimum) {
        const uint32_t q = findMarker(bytes, p, length);
        if (q == length) {
            const uint32_t keep = partialMarkerTail(bytes + p, length - p);
            appendFrameBytes(bytes + p, length - p - keep);
            p = length - keep;
            break;
        }
        appendFrameBytes(bytes + p, q - p);
        p = q;
        if (length - q < kParseMinimum) {
            break;
        }
        // A second marker within the header's 56 bytes: the first was not a frame start.
        const uint32_t windowEnd = q + kMarkerSize + kHeaderSize - 1 + kMarkerSize;
        const uint32_t next = findMarker(bytes, q + kMarkerSize, windowEnd);
        if (next != windowEnd) {
            p = next;
            continue;
        }
        takeHeader(bytes + q + kMarkerSize);
        p = q + kMarkerSize + kHeaderSize;
    }
    *consumed = p;
}

NTSTATUS FrameAssembler::feed(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) {
        return STATUS_INVALID_PARAMETER;
    }
    if (carryLength_ == 0 && length >= kParseMinimum) {
        uint32_t consumed = 0;
        parse(bytes, length, &consumed);
        carryLength_ = length - consumed;
        std::memcpy(carry_.data(), bytes + consumed, carryLength_);
        return STATUS_SUCCESS;
    }
    // Through the carry buffer, as much at a time as it holds.
    while (length > 0) {
        const uint32_t take = std::min(length, kCarrySize - carryLength_);
        std::memcpy(carry_.data() + carryLength_, bytes, take);
        carryLength_ += take;
        bytes += take;
        length -= take;
        if (carryLength_ < kParseMinimum) {
            continue;
        }
        uint32_t consumed = 0;
        parse(carry_.data(), carryLength_, &consumed);
        carryLength_ -= consumed;
        std::memmove(carry_.data(), carry_.data() + consumed, carryLength_);
    }
    return STATUS_SUCCESS;
}

}  // namespace vxcam
