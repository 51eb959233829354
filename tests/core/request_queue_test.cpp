/*
 * RequestQueue is tested on its own, with request blocks held in local vectors. enqueue links
 * blocks in arrival order and sets their time-out counter to zero; dequeue unlinks one and
 * restores its counter. With holdReads set, dequeue passes over read requests that are not
 * cancelled and takes the next other request. Empty and null input get their own failure statuses,
 * and removing the last element must leave the tail correct for later appends.
 */
#include "core/request_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Srb = sc::HW_STREAM_REQUEST_BLOCK;

// A small set of request blocks, each with its own command and a time-out of 15 s.
std::vector<Srb> blocks(const std::vector<int32_t>& commands) {
    // Blocks are returned by value. The tests take element addresses and never resize the vector
    // afterwards, so those addresses stay valid while the queue holds them.
    std::vector<Srb> list;
    for (int32_t command : commands) {
        Srb srb{};
        srb.Command = command;
        // Every block starts as STATUS_PENDING; only the blocks a test sets to STATUS_CANCELLED
        // count as cancelled.
        srb.Status = STATUS_PENDING;
        srb.TimeoutOriginal = 15;
        srb.TimeoutCounter = 15;
        list.push_back(srb);
    }
    return list;
}

constexpr int32_t R = sc::SRB_READ_DATA;
constexpr int32_t S = sc::SRB_SET_STREAM_STATE;
constexpr int32_t P = sc::SRB_GET_DEVICE_PROPERTY;

TEST(RequestQueue, EmptyAndNullCases) {
    vxcam::RequestQueue queue;
    // A non-null seed shows that a dequeue on an empty queue writes null to the output, rather
    // than leaving it untouched.
    Srb* out = reinterpret_cast<Srb*>(1);
    EXPECT_EQ(queue.dequeue(&out, false), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(queue.enqueue(nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(queue.count(), 0);
}

TEST(RequestQueue, QueuedRequestsStopTheirTimeoutAndGetItBackOnDequeue) {
    vxcam::RequestQueue queue;
    auto srbs = blocks({R, S});
    for (Srb& srb : srbs) {
        ASSERT_EQ(queue.enqueue(&srb), STATUS_SUCCESS);
        EXPECT_EQ(srb.TimeoutCounter, 0u);
    }
    Srb* out = nullptr;
    ASSERT_EQ(queue.dequeue(&out, false), STATUS_SUCCESS);
    EXPECT_EQ(out, &srbs[0]);
    // The first block dequeued gets its 15 back and is unlinked; the second stays queued at zero.
    EXPECT_EQ(out->TimeoutCounter, 15u);
    EXPECT_EQ(out->NextSRB, nullptr);
    EXPECT_EQ(srbs[1].TimeoutCounter, 0u);
}

// Each case: the queue's commands (index = arrival), which ones are cancelled, holdReads,
// and the arrival indices dequeue yields until it stops, then the status it stops with.
struct HoldCase {
    const char* name;
    std::vector<int32_t> commands;
    std::vector<int> cancelled;
    bool holdReads;
    std::vector<int> order;
    NTSTATUS stop;
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class RequestQueueHold : public ::testing::TestWithParam<HoldCase> {};

TEST_P(RequestQueueHold, TakesRequestsPastHeldReadsInOrder) {
    const HoldCase& c = GetParam();
    vxcam::RequestQueue queue;
    auto srbs = blocks(c.commands);
    for (int i : c.cancelled) {
        srbs[i].Status = STATUS_CANCELLED;
    }
    for (Srb& srb : srbs) {
        queue.enqueue(&srb);
    }
    std::vector<int> order;
    Srb* out = nullptr;
    NTSTATUS status;
    while ((status = queue.dequeue(&out, c.holdReads)) == STATUS_SUCCESS) {
        // The pointer difference turns each dequeued block back into its arrival index.
        order.push_back(int(out - srbs.data()));
    }
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(status, c.stop);
    // Whatever was not dequeued must still be counted in the queue.
    EXPECT_EQ(queue.count(), int32_t(srbs.size() - order.size()));
}

// Two stop statuses are in play. STATUS_UNSUCCESSFUL means the queue is empty ("fifo").
// STATUS_INVALID_DEVICE_REQUEST means only held reads are left. In "cancelled_read_taken", read 1
// is cancelled and is the only one taken from R, R, R.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestQueueHold,
    ::testing::Values(
        HoldCase{"fifo", {R, S, P, R}, {}, false, {0, 1, 2, 3}, STATUS_UNSUCCESSFUL},
        HoldCase{"held_reads_stay", {R, S, R, P}, {}, true, {1, 3}, STATUS_INVALID_DEVICE_REQUEST},
        HoldCase{"only_reads", {R, R}, {}, true, {}, STATUS_INVALID_DEVICE_REQUEST},
        HoldCase{"cancelled_read_taken", {R, R, R}, {1}, true, {1}, STATUS_INVALID_DEVICE_REQUEST},
        HoldCase{"tail_removed", {R, S}, {}, true, {1}, STATUS_INVALID_DEVICE_REQUEST}),
    [](const ::testing::TestParamInfo<HoldCase>& p) { return std::string(p.param.name); });

// Queue R0 S1 R2 R3 S4. Held dequeues take S1, then S4, which is the tail. The P appended
// afterwards must follow R3, which shows the tail was moved back to R3 rather than left on the
// removed block.
TEST(RequestQueue, HeldReadsKeepTheirOrderAndTheTailStaysConsistent) {
    vxcam::RequestQueue queue;
    auto srbs = blocks({R, S, R, R, S});
    for (Srb& srb : srbs) {
        queue.enqueue(&srb);
    }
    Srb* out = nullptr;
    ASSERT_EQ(queue.dequeue(&out, true), STATUS_SUCCESS);
    ASSERT_EQ(queue.dequeue(&out, true), STATUS_SUCCESS);  // removes the tail
    EXPECT_EQ(out, &srbs[4]);
    auto late = blocks({P});
    queue.enqueue(&late[0]);  // appended after the held reads
    std::vector<Srb*> rest;
    while (queue.dequeue(&out, false) == STATUS_SUCCESS) {
        rest.push_back(out);
    }
    EXPECT_EQ(rest, (std::vector<Srb*>{&srbs[0], &srbs[2], &srbs[3], &late[0]}));
}

}  // namespace
