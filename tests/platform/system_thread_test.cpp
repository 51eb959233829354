/*
 * Tests kernel::createSystemThread. It runs a routine on a new thread with the given context and
 * counts that thread in liveSystemThreads while it runs. It returns a handle whose wait completes
 * when the routine returns.
 */
#include "kernel/system_thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "kernel/event.h"
#include "kernel/system_time.h"

namespace {

struct Context {
    kernel::Event go{kernel::EventType::Notification, false};
    std::atomic<int32_t> priorityBefore{0};
    std::atomic<int32_t> priorityAfter{0};
};

// Records the priority a new thread starts with and the priority after setting it to 16. It then
// blocks on go, so the test decides when the thread ends.
void routine(void* raw) {
    auto* context = static_cast<Context*>(raw);
    context->priorityBefore = kernel::currentThreadPriority();
    kernel::setCurrentThreadPriority(16);
    context->priorityAfter = kernel::currentThreadPriority();
    context->go.wait();
}

TEST(SystemThread, RunsItsRoutineAndItsHandleSignalsTheEnd) {
    Context context;
    int32_t before = kernel::liveSystemThreads();
    kernel::ThreadHandle handle;
    ASSERT_EQ(kernel::createSystemThread(&handle, &routine, &context), STATUS_SUCCESS);
    int64_t shortWait = kernel::relativeMilliseconds(30);
    // The routine is still blocked on go, so a 30 ms wait on the handle times out.
    EXPECT_EQ(handle.wait(&shortWait), STATUS_TIMEOUT);
    EXPECT_EQ(kernel::liveSystemThreads(), before + 1);
    context.go.set();
    EXPECT_EQ(handle.wait(), STATUS_SUCCESS);
    EXPECT_EQ(kernel::liveSystemThreads(), before);
    EXPECT_EQ(context.priorityBefore.load(), kernel::kNormalPriority);
    EXPECT_EQ(context.priorityAfter.load(), 16);
    // Priority is per thread: the creator's is untouched.
    EXPECT_EQ(kernel::currentThreadPriority(), kernel::kNormalPriority);
}

TEST(SystemThread, InjectedCreationFailureIsReported) {
    Context context;
    // The next creation fails, leaving an invalid handle whose wait is refused. go is set before
    // the retry, so that thread's routine returns at once.
    kernel::injectThreadCreationFailure(1);
    kernel::ThreadHandle handle;
    EXPECT_EQ(kernel::createSystemThread(&handle, &routine, &context),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_FALSE(handle.valid());
    EXPECT_EQ(handle.wait(), STATUS_INVALID_PARAMETER);
    context.go.set();
    ASSERT_EQ(kernel::createSystemThread(&handle, &routine, &context), STATUS_SUCCESS);
    EXPECT_EQ(handle.wait(), STATUS_SUCCESS);
}

}  // namespace
