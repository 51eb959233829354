// Cutting the bridge's byte stream into frames: markers, headers, the carry buffer and the
// two frame slots.
#include "usb/frame_assembler.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/driver_memory.h"

namespace vxcam {
namespace {

using Bytes = std::vector<uint8_t>;
// Each completed slot begins with the frame's own header, so kHeader is also a slot's fill once
// only its header has been stored.
constexpr uint32_t kHeader = FrameAssembler::kHeaderSize;

// Copies the six-byte start marker from the assembler itself, so the tests use whatever marker
// FrameAssembler searches for.
Bytes marker() { return Bytes(FrameAssembler::kMarker, FrameAssembler::kMarker + 6); }

// A recognisable 56-byte header for frame n.
Bytes header(uint8_t n) {
    // Byte i is n * 7 + i, truncated to 8 bits: header(0) is 0..55 and header(1) is 7..62. The
    // highest frame number used here is 7, which tops out at 7 * 7 + 55 = 104, so no header byte
    // is 0xFF.
    Bytes h(kHeader);
    for (uint32_t i = 0; i < kHeader; ++i) {
        h[i] = uint8_t(n * 7 + i);
    }
    return h;
}

// Compressed data without marker bytes (never 0xFF).
Bytes payload(uint32_t size, uint8_t seed) {
    Bytes p(size);
    for (uint32_t i = 0; i < size; ++i) {
        // The modulo by 0xFF keeps every byte in 0..254. With seed 1 the bytes run 1, 14, 27, and
        // so on, so different seeds give different contents that can be checked.
        p[i] = uint8_t((seed + i * 13) % 0xFF);
    }
    return p;
}

// Takes the left operand by value and appends to that copy, so `stream = stream + ...` builds
// streams without altering the pieces.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Records each completed frame and hands its slot straight back, as a fast consumer would.
class Consumer : public FrameCompletionSink {
public:
    // Holds a reference to a pointer rather than to the assembler. The consumer must exist before
    // the assembler that is given its address, and the pointer is filled in afterwards.
    explicit Consumer(FrameAssembler*& assembler) : assembler_(assembler) {}
    bool keep = false;  // leave completed slots where they are
    bool hold = false;  // take each completed slot for processing and keep it
    bool processOnly = false;  // take each completed slot through processing, leave it unread
    // A byte copy of slot.data[0, fill) for each completion. It is taken before any slot handover,
    // so later reuse of the slot cannot change it.
    std::vector<Bytes> frames;
    // The slot's frameNumber for each completion. The tests show the first completed frame
    // numbered 1.
    std::vector<uint32_t> numbers;

    void frameCompleted(FrameSlot& slot) override {
        frames.emplace_back(slot.data, slot.data + slot.fill);
        numbers.push_back(slot.frameNumber);
        // The flags are checked in this order, so keep wins over hold, and hold wins over
        // processOnly.
        if (keep) {
            return;
        }
        if (hold) {
            ASSERT_EQ(assembler_->acquireSlot(SlotUse::Processing), &slot);
            return;
        }
        if (processOnly) {
            // Releasing Processing without ever acquiring Reading leaves the frame processed but
            // unread, which the drop counters report as unread.
            ASSERT_EQ(assembler_->acquireSlot(SlotUse::Processing), &slot);
            assembler_->releaseSlot(SlotUse::Processing);
            return;
        }
        // Default path: the slot goes through Processing and then Reading and is released each
        // time, so it is free again before the next frame completes. Processing must be released
        // before Reading yields this same slot.
        FrameSlot* processing = assembler_->acquireSlot(SlotUse::Processing);
        ASSERT_EQ(processing, &slot);
        assembler_->releaseSlot(SlotUse::Processing);
        ASSERT_EQ(assembler_->acquireSlot(SlotUse::Reading), &slot);
        assembler_->releaseSlot(SlotUse::Reading);
    }

private:
    // Dereferenced only inside frameCompleted, by which time the owner has set the pointer.
    FrameAssembler*& assembler_;
};

class FrameAssemblerTest : public ::testing::Test {
protected:
    // Members are built in declaration order: self_ (null) first, then consumer_ bound to self_,
    // then assembler_ given &consumer_. The body then points self_ at assembler_.
    FrameAssemblerTest() : consumer_(self_), assembler_(&consumer_) { self_ = &assembler_; }
    void SetUp() override {
        // allocate must succeed and restart must run before any feed, so each test starts with
        // empty slots and an empty carry.
        ASSERT_TRUE(assembler_.allocate());
        assembler_.restart();
    }
    // Feeds the stream in deliveries whose sizes cycle through `chunks`, clipping the last one to
    // what remains: 100 bytes with {30, 50} go as 30, 50, 20. `chunks` must be non-empty and hold
    // no zero, because a zero-length feed fails the assertion.
    void feedInChunks(const Bytes& stream, const std::vector<uint32_t>& chunks) {
        size_t at = 0;
        for (size_t i = 0; at < stream.size(); ++i) {
            uint32_t n = std::min<uint32_t>(chunks[i % chunks.size()], uint32_t(stream.size() - at));
            ASSERT_EQ(assembler_.feed(stream.data() + at, n), STATUS_SUCCESS);
            at += n;
        }
    }

    // Declared before consumer_ and assembler_ so that the consumer's reference binds to an object
    // that already exists.
    FrameAssembler* self_ = nullptr;
    Consumer consumer_;
    FrameAssembler assembler_;
};

// Three frames and the header that ends the last: what every slot must hold.
Bytes threeFrames(std::vector<Bytes>* expected) {
    Bytes stream = payload(40, 1);  // bytes before the first header are discarded
    for (uint8_t n = 0; n < 3; ++n) {
        // The three frames carry 300, 511 and 722 bytes of data, each with its own seed.
        Bytes data = payload(300 + 211 * n, n);
        stream = stream + marker() + header(n) + data;
        // A completed slot holds its header, its data and the header of the next frame, but none
        // of the marker bytes.
        expected->push_back(header(n) + data + header(uint8_t(n + 1)));
    }
    // Header 3 ends frame 2. The 100 trailing bytes take it past the 68 bytes needed for judging,
    // and frame 3 never completes, so exactly three frames come out.
    return stream + marker() + header(3) + payload(100, 9);
}

TEST_F(FrameAssemblerTest, FramesAreTheSameWhateverTheDeliverySizes) {
    std::vector<Bytes> expected;
    Bytes stream = threeFrames(&expected);
    // The stream is 40 + 4 * 62 + 1533 + 100 = 1921 bytes. It is tried as one whole delivery, as
    // single bytes, with sizes on either side of the 68-byte judging point, with a mixed cycle,
    // and with sizes larger than the stream, which feedInChunks clips.
    for (const std::vector<uint32_t>& chunks :
         std::vector<std::vector<uint32_t>>{{uint32_t(stream.size())}, {1}, {7}, {67}, {68},
                                            {1023}, {3, 200, 1, 68, 5000}, {4096}, {9000}}) {
        SCOPED_TRACE(testing::Message() << "first chunk " << chunks[0]);
        consumer_.frames.clear();
        // restart between rounds discards whatever the previous round left in the carry and in the
        // slots.
        assembler_.restart();
        feedInChunks(stream, chunks);
        EXPECT_EQ(consumer_.frames, expected);
        // However the stream is cut, the carry never grows beyond its fixed size.
        EXPECT_LE(assembler_.carryLength(), FrameAssembler::kCarrySize);
    }
}

TEST_F(FrameAssemblerTest, MarkerSplitAcrossDeliveriesWaitsInTheCarry) {
    // The delivery ends with three bytes that could open a marker. They cannot be judged yet, so
    // they stay in the carry until the second delivery supplies the rest.
    Bytes first = marker() + header(0) + payload(200, 3) + Bytes{0xFF, 0xFF, 0x00};
    Bytes second = Bytes{0xC4, 0xC4, 0x96} + header(1) + payload(100, 4);
    assembler_.feed(first.data(), uint32_t(first.size()));
    EXPECT_EQ(assembler_.carryLength(), 3u);
    EXPECT_TRUE(consumer_.frames.empty());
    // With the marker completed and header(1) plus 100 bytes behind it, the 68-byte point is
    // passed and frame 0 completes.
    assembler_.feed(second.data(), uint32_t(second.size()));
    ASSERT_EQ(consumer_.frames.size(), 1u);
    EXPECT_EQ(consumer_.frames[0], header(0) + payload(200, 3) + header(1));
}

TEST_F(FrameAssemblerTest, ShortDeliveriesAccumulateUntilTheyCanBeJudged) {
    Bytes stream = marker() + header(0) + payload(10, 1);
    for (uint8_t byte : stream) {
        assembler_.feed(&byte, 1);
    }
    // 6 + 56 + 10 = 72 bytes: the header went into the slot, 10 bytes wait (< 68).
    EXPECT_EQ(assembler_.fillSlot()->fill, kHeader);
    EXPECT_EQ(assembler_.carryLength(), 10u);
    // A null buffer and a zero length are each rejected with STATUS_INVALID_PARAMETER.
    EXPECT_EQ(assembler_.feed(nullptr, 5), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(assembler_.feed(stream.data(), 0), STATUS_INVALID_PARAMETER);
}

TEST_F(FrameAssemblerTest, MarkerFollowedByAnotherWithinTheHeaderIsNotAFrameStart) {
    Bytes junk = payload(14, 5);
    // The first junk marker is followed after only 14 bytes by another, fewer than a 56-byte
    // header, so it starts no frame. Frame 0 is ended by header(1), and frame 2 stays open after
    // its 70 bytes.
    Bytes stream = marker() + header(0) + payload(80, 1) + marker() + junk + marker() +
                   header(1) + payload(90, 2) + marker() + header(2) + payload(70, 3);
    assembler_.feed(stream.data(), uint32_t(stream.size()));
    ASSERT_EQ(consumer_.frames.size(), 2u);
    // The skipped marker and its 14 bytes belong to no frame.
    EXPECT_EQ(consumer_.frames[0], header(0) + payload(80, 1) + header(1));
    EXPECT_EQ(consumer_.frames[1], header(1) + payload(90, 2) + header(2));
}

TEST_F(FrameAssemblerTest, WithNoFreeSlotTheJustCompletedOneIsTakenAgain) {
    consumer_.keep = true;
    // A header is judged once 68 bytes from its marker have arrived.
    Bytes stream = marker() + header(0) + payload(100, 1) + marker() + header(1) + payload(6, 9);
    assembler_.feed(stream.data(), uint32_t(stream.size()));
    ASSERT_EQ(consumer_.frames.size(), 1u);
    FrameSlot* processing = assembler_.acquireSlot(SlotUse::Processing);  // first frame held
    ASSERT_NE(processing, nullptr);
    Bytes more = payload(100, 2) + marker() + header(2) + payload(80, 3);
    // payload(100) continues frame 1 in the other slot and header(2) ends it. With keep set,
    // nothing takes that slot.
    assembler_.feed(more.data(), uint32_t(more.size()));
    ASSERT_EQ(consumer_.frames.size(), 2u);
    // The second frame completed into the other slot, which the parser then took again.
    EXPECT_NE(assembler_.fillSlot(), processing);
    EXPECT_EQ(assembler_.fillSlot()->state, kSlotFilling);
    // The frame that just completed went back to filling, so no slot is ready for processing.
    EXPECT_EQ(assembler_.acquireSlot(SlotUse::Processing), nullptr);  // its frame is lost
    // Both completions were reported to the consumer, numbered 1 and 2, even though the second was
    // then taken back.
    EXPECT_EQ(consumer_.numbers, (std::vector<uint32_t>{1, 2}));
}

TEST_F(FrameAssemblerTest, WithEverySlotHeldDataIsDroppedUntilOneFrees) {
    consumer_.keep = true;
    Bytes first = marker() + header(0) + payload(100, 1) + marker() + header(1) + payload(6, 9);
    assembler_.feed(first.data(), uint32_t(first.size()));
    // The first slot holds frame 0. It is taken for processing, released, then taken for reading,
    // which hands back the same slot.
    FrameSlot* reading = assembler_.acquireSlot(SlotUse::Processing);
    ASSERT_NE(reading, nullptr);
    assembler_.releaseSlot(SlotUse::Processing);
    ASSERT_EQ(assembler_.acquireSlot(SlotUse::Reading), reading);  // one slot with the reader
    // The next frame is taken for processing the moment it completes: no slot is left.
    consumer_.keep = false;
    consumer_.hold = true;
    // payload(60) extends frame 1 in the second slot. header(2) plus 6 bytes completes it, and
    // hold keeps that slot for processing.
    Bytes second = payload(60, 2) + marker() + header(2) + payload(6, 9);
    assembler_.feed(second.data(), uint32_t(second.size()));
    ASSERT_EQ(consumer_.frames.size(), 2u);
    EXPECT_EQ(assembler_.fillSlot(), nullptr);
    // With no slot to fill, these frames and their headers are discarded: nothing completes and
    // fillSlot stays null.
    Bytes dropped = payload(300, 5) + marker() + header(4) + payload(300, 6) + marker() +
                    header(5) + payload(6, 9);
    assembler_.feed(dropped.data(), uint32_t(dropped.size()));
    EXPECT_EQ(consumer_.frames.size(), 2u);
    EXPECT_EQ(assembler_.fillSlot(), nullptr);

    consumer_.hold = false;
    assembler_.releaseSlot(SlotUse::Reading);  // a slot frees: the next header starts a frame
    // payload(10) comes before any header and is discarded. header(6) starts the frame in the
    // freed slot and header(7) ends it.
    Bytes next = payload(10, 7) + marker() + header(6) + payload(90, 8) + marker() + header(7) +
                 payload(70, 9);
    assembler_.feed(next.data(), uint32_t(next.size()));
    ASSERT_EQ(consumer_.frames.size(), 3u);
    EXPECT_EQ(consumer_.frames.back(), header(6) + payload(90, 8) + header(7));
}

TEST_F(FrameAssemblerTest, FrameLargerThanASlotIsDroppedNotMerged) {
    // kFrameBufferSize bytes of data plus the 56-byte header cannot fit in one slot.
    const uint32_t tooMuch = FrameAssembler::kFrameBufferSize;
    Bytes stream = marker() + header(0) + payload(tooMuch, 1) + marker() + header(1) +
                   payload(500, 2) + marker() + header(2) + payload(70, 3);
    // Frame 0 is dropped once it overflows, and header(1) still starts a fresh frame in its place.
    feedInChunks(stream, {1023});
    ASSERT_EQ(consumer_.frames.size(), 1u);
    EXPECT_EQ(consumer_.frames[0], header(1) + payload(500, 2) + header(2));
}

TEST_F(FrameAssemblerTest, RestartLeavesSlotsThatConsumersHold) {
    consumer_.keep = true;
    Bytes stream = marker() + header(0) + payload(100, 1) + marker() + header(1) + payload(70, 2);
    assembler_.feed(stream.data(), uint32_t(stream.size()));
    FrameSlot* held = assembler_.acquireSlot(SlotUse::Processing);
    ASSERT_NE(held, nullptr);
    assembler_.releaseSlot(SlotUse::Processing);
    ASSERT_EQ(assembler_.acquireSlot(SlotUse::Reading), held);
    // restart empties the carry and gives a free slot for filling, but leaves the slot in Reading
    // untouched.
    assembler_.restart();
    EXPECT_EQ(held->state, kSlotReading);
    ASSERT_NE(assembler_.fillSlot(), nullptr);
    EXPECT_NE(assembler_.fillSlot(), held);
    EXPECT_EQ(assembler_.carryLength(), 0u);
}

// Every frame the parser loses is counted on the path that lost it, and a clean stream with
// a consumer that keeps up loses none.
TEST_F(FrameAssemblerTest, EachLostFrameIsCountedOnItsPath) {
    // Each case drives a fresh assembler through run and lists the drop counts it must end with.
    struct Case {
        const char* name;
        void (*run)(FrameAssembler&, Consumer&);
        FrameDrops expected;
    };
    // `count` frames of 200 bytes and the header that ends the last.
    static const auto frames = [](uint8_t first, uint8_t count) {
        Bytes stream;
        for (uint8_t n = first; n < first + count; ++n) {
            stream = stream + marker() + header(n) + payload(200, n);
        }
        return stream + marker() + header(uint8_t(first + count)) + payload(70, 0);
    };
    const Case cases[] = {
        {"clean stream, fast consumer",
         [](FrameAssembler& a, Consumer&) {
             std::vector<Bytes> expected;
             const Bytes stream = threeFrames(&expected);
             a.feed(stream.data(), uint32_t(stream.size()));
         },
         {}},
        {"a frame larger than a slot",
         [](FrameAssembler& a, Consumer&) {
             // One frame too large for a slot, then frame 1, which completes normally. Only the
             // oversized frame is counted.
             const Bytes stream = marker() + header(0) +
                                  payload(FrameAssembler::kFrameBufferSize, 1) + frames(1, 1);
             for (size_t at = 0; at < stream.size(); at += 1023) {
                 a.feed(stream.data() + at, uint32_t(std::min<size_t>(1023, stream.size() - at)));
             }
         },
         {.oversized = 1}},
        {"nobody processes: complete frames taken back",
         [](FrameAssembler& a, Consumer& c) {
             // With keep set no slot is handed on. The first frame stays in its slot, and each of
             // the next three completes into the other slot and is taken back: 4 completions and 3
             // drops.
             c.keep = true;
             const Bytes stream = frames(0, 4);
             a.feed(stream.data(), uint32_t(stream.size()));
         },
         {.unprocessed = 3}},
        {"processed, never read: ready frames taken back",
         [](FrameAssembler& a, Consumer& c) {
             // Each frame is processed and released but never read, so the same three frames are
             // lost, this time counted as unread.
             c.processOnly = true;
             const Bytes stream = frames(0, 4);
             a.feed(stream.data(), uint32_t(stream.size()));
         },
         {.unread = 3}},
        {"both slots held by consumers",
         [](FrameAssembler& a, Consumer& c) {
             // Frame 0 ends up in Reading, and frame 1 is held for processing as it completes.
             // After that, headers 2 to 5 each arrive with no free slot, matching the expected 4.
             c.keep = true;
             const Bytes first = frames(0, 1);
             a.feed(first.data(), uint32_t(first.size()));
             ASSERT_NE(a.acquireSlot(SlotUse::Processing), nullptr);
             a.releaseSlot(SlotUse::Processing);
             ASSERT_NE(a.acquireSlot(SlotUse::Reading), nullptr);
             c.keep = false;
             c.hold = true;  // the next frame is held for processing as it completes
             const Bytes more = payload(60, 2) + frames(2, 3);
             a.feed(more.data(), uint32_t(more.size()));
         },
         {.noSlot = 4}},
        {"restart with a complete frame and one begun",
         [](FrameAssembler& a, Consumer& c) {
             // Frame 0 completes and stays in its slot, and frame 1 is begun. restart discards
             // both, so 2 are counted.
             c.keep = true;
             const Bytes stream = marker() + header(0) + payload(200, 0) + marker() + header(1) +
                                  payload(200, 1);
             a.feed(stream.data(), uint32_t(stream.size()));
             a.restart();
         },
         {.restarted = 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh consumer and assembler for each case, wired in the same order as the fixture, so
        // the counters start from zero.
        FrameAssembler* self = nullptr;
        Consumer consumer(self);
        FrameAssembler assembler(&consumer);
        self = &assembler;
        ASSERT_TRUE(assembler.allocate());
        assembler.restart();
        c.run(assembler, consumer);
        // drops() is read once after run. Each counter is compared separately so that a failure
        // names the path.
        const FrameDrops d = assembler.drops();
        EXPECT_EQ(d.oversized, c.expected.oversized);
        EXPECT_EQ(d.noSlot, c.expected.noSlot);
        EXPECT_EQ(d.unprocessed, c.expected.unprocessed);
        EXPECT_EQ(d.unread, c.expected.unread);
        EXPECT_EQ(d.restarted, c.expected.restarted);
    }
}

TEST_F(FrameAssemblerTest, RandomStreamsInRandomDeliveries) {
    // The fixed seed 42 makes every round repeatable.
    std::mt19937 random(42);
    for (int round = 0; round < 20; ++round) {
        std::vector<Bytes> expected;
        Bytes stream;
        const int frames = 1 + int(random() % 6);
        for (int n = 0; n < frames; ++n) {
            // Data lengths run from 0 to 4999. A zero length leaves a frame holding just its
            // header and the next one.
            Bytes data = payload(uint32_t(random() % 5000), uint8_t(random()));
            stream = stream + marker() + header(uint8_t(n)) + data;
            expected.push_back(header(uint8_t(n)) + data + header(uint8_t(n + 1)));
        }
        // The closing header with 70 bytes lets the last frame complete.
        stream = stream + marker() + header(uint8_t(frames)) + payload(70, 1);
        std::vector<uint32_t> chunks;
        for (int i = 0; i < 50; ++i) {
            // Sizes run from 1 to 1100 and are never zero; feedInChunks cycles through them.
            chunks.push_back(1 + random() % 1100);
        }
        consumer_.frames.clear();
        assembler_.restart();
        feedInChunks(stream, chunks);
        ASSERT_EQ(consumer_.frames, expected) << "round " << round;
    }
}

}  // namespace
}  // namespace vxcam
