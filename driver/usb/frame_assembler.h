#pragma once

#include <array>
#include <cstdint>

#include "kernel/ntstatus.h"
#include "kernel/pool.h"

namespace vxcam {

// States of a frame slot. Changed only by interlocked compare-exchange, so the parser, the
// frame-processing thread and the read path never hold the same slot.
enum FrameSlotState : int32_t {
    kSlotFree = 0,
    kSlotFilling = 1,     // the parser writes into it
    kSlotReading = 2,     // the read path decodes it
    kSlotProcessing = 3,  // the frame-processing thread looks at it
    kSlotComplete = 4,    // a whole frame, not yet processed
    kSlotReady = 5,       // processed, ready to be read
};

enum class SlotUse { Filling, Processing, Reading };

// One frame as the bridge sent it: its own 56-byte header, the compressed picture, then the
// 56-byte header that followed it (which carries this frame's statistics). `fill` counts all.
struct FrameSlot {
    int32_t state = kSlotFree;
    uint8_t* data = nullptr;
    uint32_t fill = 0;
    std::array<uint32_t, 28> controllerState{};
    uint32_t frameNumber = 0;
};

// Frames the parser lost, counted by the path that lost them over the assembler's life.
struct FrameDrops {
    uint32_t oversized = 0;    // grew past a slot: dropped, the parser waited for the next header
    uint32_t noSlot = 0;       // began while consumers held every slot: dropped whole
    uint32_t unprocessed = 0;  // complete, taken back for filling before processing took it
    uint32_t unread = 0;       // processed, taken back for filling before a read took it
    uint32_t restarted = 0;    // begun or complete when a restart freed its slot

    uint32_t total() const { return oversized + noSlot + unprocessed + unread + restarted; }
    bool operator==(const FrameDrops&) const = default;
};

// Told about every frame the parser completes (from the parser's context: never block).
class FrameCompletionSink {
public:
    virtual ~FrameCompletionSink() = default;
    virtual void frameCompleted(FrameSlot& slot) = 0;
};

// Cuts the bridge's continuous byte stream into frames. Every frame starts with the marker
// FF FF 00 C4 C4 96 and a 56-byte header; a marker followed by another within the next 56
// bytes is not a frame start. Frames go into two slots handed over by their states.
//
// `feed` is called with the bytes of each delivery in order, from one context at a time.
// Bytes that cannot be judged yet (fewer than 68, or a tail that may begin a marker) wait in
// a 4096-byte carry buffer, which never overflows whatever the delivery sizes. Bytes before
// the first header, frames that would not fit a slot, and data that arrives while no slot
// can be taken are dropped.
class FrameAssembler {
public:
    static constexpr uint32_t kFrameBufferSize = 0x97000;  // 618,496 bytes per slot
    static constexpr uint32_t kCarrySize = 4096;
    static constexpr uint32_t kMarkerSize = 6;
    static constexpr uint32_t kHeaderSize = 56;
    static constexpr uint32_t kParseMinimum = 68;
    static constexpr uint32_t kSlotCount = 2;
    static constexpr uint8_t kMarker[kMarkerSize] = {0xFF, 0xFF, 0x00, 0xC4, 0xC4, 0x96};

    explicit FrameAssembler(FrameCompletionSink* sink = nullptr) : sink_(sink) {}
    ~FrameAssembler();
    FrameAssembler(const FrameAssembler&) = delete;
    FrameAssembler& operator=(const FrameAssembler&) = delete;

    // Takes the slots' buffers from the pool; false when they cannot be had.
    bool allocate();
    bool allocated() const { return slots_[0].data != nullptr; }

    // Starts a new run: every slot that no consumer holds becomes free, a slot is taken for
    // filling, the carry is emptied. Slots being read or processed are left to their users.
    void restart();

    // Forgets the bytes kept between deliveries (after a gap in the stream).
    void clearCarry() { carryLength_ = 0; }
    // Gives the slots' buffers back to the pool.
    void release();

    // Parses one delivery. STATUS_INVALID_PARAMETER for no bytes; otherwise 0.
    NTSTATUS feed(const uint8_t* bytes, uint32_t length);

    // Filling: the first free slot, else the first complete one (its frame is lost), else the
    // first ready one. Processing: the first complete slot. Reading: the first ready slot.
    FrameSlot* acquireSlot(SlotUse use);
    // Processing done (3 → 5) or reading done (2 → 0). Returns the slot moved, or null.
    FrameSlot* releaseSlot(SlotUse use);

    FrameSlot& slot(uint32_t i) { return slots_[i]; }
    uint32_t frameCounter() const;
    // What has been lost so far, by path (any thread).
    FrameDrops drops() const;
    uint32_t carryLength() const { return carryLength_; }
    const FrameSlot* fillSlot() const { return fillSlot_; }

private:
    void parse(const uint8_t* bytes, uint32_t length, uint32_t* consumed);
    void appendFrameBytes(const uint8_t* bytes, uint32_t count);
    void takeHeader(const uint8_t* header);
    void completeFill();
    // A slot to fill: free, else complete, else ready, or null while consumers hold all.
    FrameSlot* takeSlotForFilling();
    static void countDrop(uint32_t& counter);

    FrameCompletionSink* sink_;
    std::array<FrameSlot, kSlotCount> slots_{};
    FrameSlot* fillSlot_ = nullptr;
    uint32_t frameCounter_ = 0;
    FrameDrops drops_{};  // interlocked
    uint32_t carryLength_ = 0;
    std::array<uint8_t, kCarrySize> carry_{};
};

}  // namespace vxcam
