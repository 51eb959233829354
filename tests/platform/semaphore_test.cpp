/*
 * Tests kernel::Semaphore's count, its limit and its timeouts; wait takes a pointer to a time
 * value, and readState reports the current count.
 */
#include "kernel/semaphore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kernel/system_time.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(Semaphore, EachWaitTakesOneCount) {
    kernel::Semaphore sem(0, 10);
    int32_t previous = -1;
    EXPECT_EQ(sem.release(3, &previous), STATUS_SUCCESS);
    EXPECT_EQ(previous, 0);
    // A zero timeout makes wait a poll: three counts satisfy three waits, and the fourth times out
    // at once.
    int64_t poll = 0;
    EXPECT_EQ(sem.wait(&poll), STATUS_SUCCESS);
    EXPECT_EQ(sem.wait(&poll), STATUS_SUCCESS);
    EXPECT_EQ(sem.readState(), 1);
    EXPECT_EQ(sem.wait(&poll), STATUS_SUCCESS);
    EXPECT_EQ(sem.wait(&poll), STATUS_TIMEOUT);
}

TEST(Semaphore, ReleaseBeyondLimitChangesNothing) {
    kernel::Semaphore sem(2, 3);
    // 2 + 2 would pass the limit of 3, so the whole release is refused and the count stays 2; a
    // release of zero is invalid.
    EXPECT_EQ(sem.release(2), STATUS_SEMAPHORE_LIMIT_EXCEEDED);
    EXPECT_EQ(sem.readState(), 2);
    EXPECT_EQ(sem.release(0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sem.release(1), STATUS_SUCCESS);
    EXPECT_EQ(sem.readState(), 3);
}

TEST(Semaphore, RelativeTimeoutIsHonoured) {
    kernel::Semaphore sem(0, 1);
    int64_t timeout = kernel::relativeMilliseconds(50);
    auto start = Clock::now();
    EXPECT_EQ(sem.wait(&timeout), STATUS_TIMEOUT);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
}

TEST(Semaphore, AbsoluteTimeoutInThePastPolls) {
    kernel::Semaphore sem(0, 1);
    // A time taken from querySystemTime is absolute, and one second before now has already passed,
    // so wait only polls.
    int64_t past = kernel::querySystemTime() - kernel::kUnitsPerSecond;
    EXPECT_EQ(sem.wait(&past), STATUS_TIMEOUT);
}

TEST(Semaphore, ReleaseWakesABlockedWaiter) {
    kernel::Semaphore sem(0, 1);
    NTSTATUS result = STATUS_PENDING;
    std::thread waiter([&] { result = sem.wait(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sem.release(1);
    waiter.join();
    EXPECT_EQ(result, STATUS_SUCCESS);
    EXPECT_EQ(sem.readState(), 0);
}

}  // namespace
