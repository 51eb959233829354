/*
 * Tests the kernel event: a synchronization event releases one waiter per set and resets itself,
 * while a notification event stays set and releases every waiter. It also checks that set and
 * reset return the prior state, and that a timed wait on an unset event returns STATUS_TIMEOUT.
 */
#include "kernel/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/system_time.h"

namespace {

// Starts `n` waiters with a 500 ms limit, signals once, and counts how many were released.
int releasedBySingleSet(kernel::EventType type, int n) {
    // The 500 ms limit lets waiters that the single set does not release return with a timeout, so
    // every join below finishes.
    kernel::Event event(type, false);
    std::atomic<int> started{0};
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < n; ++i) {
        waiters.emplace_back([&] {
            int64_t timeout = kernel::relativeMilliseconds(500);
            started.fetch_add(1);
            if (event.wait(&timeout) == STATUS_SUCCESS) {
                released.fetch_add(1);
            }
        });
    }
    while (started.load() < n) {
        std::this_thread::yield();
    }
    // started counts threads that are about to wait, not ones already blocked, so the extra 30 ms
    // gives them time to enter wait before set.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    event.set();
    for (auto& t : waiters) {
        t.join();
    }
    return released.load();
}

TEST(Event, SynchronizationEventReleasesOneWaiterAndResets) {
    EXPECT_EQ(releasedBySingleSet(kernel::EventType::Synchronization, 3), 1);
}

TEST(Event, NotificationEventReleasesEveryWaiter) {
    EXPECT_EQ(releasedBySingleSet(kernel::EventType::Notification, 3), 3);
}

TEST(Event, StateAfterSatisfiedWaitDependsOnType) {
    struct Case {
        kernel::EventType type;
        int32_t stateAfterWait;
    };
    for (Case c : {Case{kernel::EventType::Synchronization, 0},
                   Case{kernel::EventType::Notification, 1}}) {
        kernel::Event event(c.type, true);
        // A zero timeout polls: the wait returns at once because the event starts signalled.
        int64_t poll = 0;
        EXPECT_EQ(event.wait(&poll), STATUS_SUCCESS);
        EXPECT_EQ(event.readState(), c.stateAfterWait);
    }
}

TEST(Event, ResetReportsPreviousStateAndTimedWaitTimesOut) {
    kernel::Event event(kernel::EventType::Notification, false);
    // set and reset return the state before the call: set gives 0 and then 1, and reset sees the
    // 1.
    EXPECT_EQ(event.set(), 0);
    EXPECT_EQ(event.set(), 1);
    EXPECT_EQ(event.reset(), 1);
    int64_t timeout = kernel::relativeMilliseconds(20);
    EXPECT_EQ(event.wait(&timeout), STATUS_TIMEOUT);
}

}  // namespace
