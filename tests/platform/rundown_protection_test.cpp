/*
 * Tests kernel::RundownProtection. acquire admits users until waitForRundown starts,
 * waitForRundown returns only after every acquired user has released, and reinitialize makes the
 * guard usable again.
 */
#include "kernel/rundown_protection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(RundownProtection, ZeroFilledRecordIsReady) {
    kernel::RundownProtection guard{};
    EXPECT_TRUE(guard.acquire());
    EXPECT_TRUE(guard.acquire());
    guard.release();
    guard.release();
    guard.waitForRundown();
    EXPECT_FALSE(guard.acquire());
    guard.reinitialize();
    EXPECT_TRUE(guard.acquire());
    guard.release();
}

TEST(RundownProtection, RundownWaitsForUsersInside) {
    kernel::RundownProtection guard{};
    ASSERT_TRUE(guard.acquire());
    std::atomic<bool> done{false};
    std::thread owner([&] {
        guard.waitForRundown();
        done = true;
    });
    // Once the rundown has started, newcomers are refused while the user inside stays.
    while (guard.acquire()) {
        // Each successful probe must be released at once, or the rundown would wait on it too.
        guard.release();
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    guard.release();
    owner.join();
    EXPECT_TRUE(done.load());
}

}  // namespace
