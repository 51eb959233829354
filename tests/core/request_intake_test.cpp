// Request intake: what is answered at once, what waits for the worker, held reads while the
// stream is paused, cancellation, and the tear-down hand-over.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/driver_harness.h"

namespace vxcam::test {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------
// Requests while the camera has no dispatcher: before initialisation and after tear-down.

struct NoDispatcherCase {
    int32_t command;
    bool onStream;
    NTSTATUS expected;
};

// Gives gtest a readable label for each parameter: the command's name, or "command" when the name
// lookup yields null, followed by its value in hex.
void PrintTo(const NoDispatcherCase& c, std::ostream* os) {
    const char* name = sc::srbCommandName(c.command);
    *os << (name ? name : "command") << " 0x" << std::hex << c.command;
}

// The parameter pairs a flag with a table row. Combine crosses Bool() with the ten rows, so each
// row runs twice: once on a harness that was never initialised and once after a successful
// initialise and tear-down.
class NoDispatcher : public ::testing::TestWithParam<std::tuple<bool, NoDispatcherCase>> {};

TEST_P(NoDispatcher, CompletesAtOnceAsADeviceRequest) {
    // afterTeardown picks the state the camera is in; c holds the row's command, its target and
    // the status it must end with.
    auto [afterTeardown, c] = GetParam();
    DriverHarness driver;
    // The stream object is made before any initialisation so that both branches can address the
    // same pointer to a camera with no dispatcher.
    sc::HW_STREAM_OBJECT* stream = driver.adapter().newStreamObject(0);
    if (afterTeardown) {
        // Both steps are asserted so that a failure further down is about the torn-down camera,
        // not about a bring-up that never worked.
        ASSERT_EQ(driver.initialize(), STATUS_SUCCESS);
        ASSERT_EQ(driver.adapter().uninitialize(), STATUS_SUCCESS);
    }
    // Rows marked onStream go to the stream object made above; the others carry no stream.
    sc::Request& request = driver.request(c.command, c.onStream ? stream : nullptr);
    driver.adapter().send(request);
    // send returns no status, so the request's own state is read. Checking completed() right after
    // send means any request parked for a worker fails here.
    ASSERT_TRUE(request.completed()) << "completed before the receive routine returned";
    EXPECT_EQ(request.status(), c.expected);
    // Stream commands such as SRB_READ_DATA are also required to come back with the Device
    // completion kind when there is no dispatcher.
    EXPECT_EQ(request.kind(), sc::CompletionKind::Device);
    // Nothing may be counted in flight, and the dispatcher must still be absent (never made, or
    // gone after tear-down).
    EXPECT_EQ(driver.inFlight(), 0);
    EXPECT_EQ(driver.dispatcher(), nullptr);
    expectEveryRequestCompletedOnce(driver.adapter());
}

// Twenty instances in all: 2 camera states times 10 rows.
INSTANTIATE_TEST_SUITE_P(
    Table, NoDispatcher,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(NoDispatcherCase{sc::SRB_CLOSE_STREAM, true, STATUS_SUCCESS},
                          NoDispatcherCase{sc::SRB_READ_DATA, true, STATUS_UNSUCCESSFUL},
                          NoDispatcherCase{sc::SRB_GET_STREAM_STATE, true, STATUS_UNSUCCESSFUL},
                          NoDispatcherCase{sc::SRB_SET_STREAM_STATE, true, STATUS_UNSUCCESSFUL},
                          NoDispatcherCase{sc::SRB_OPEN_STREAM, true, STATUS_UNSUCCESSFUL},
                          NoDispatcherCase{sc::SRB_GET_DEVICE_PROPERTY, false, STATUS_UNSUCCESSFUL},
                          NoDispatcherCase{sc::SRB_INITIALIZATION_COMPLETE, false,
                                           STATUS_UNSUCCESSFUL},
                          NoDispatcherCase{sc::SRB_UNINITIALIZE_DEVICE, false, STATUS_UNSUCCESSFUL},
                          NoDispatcherCase{sc::SRB_SURPRISE_REMOVAL, false, STATUS_UNSUCCESSFUL},
                          NoDispatcherCase{0x10F, false, STATUS_UNSUCCESSFUL})));

// ---------------------------------------------------------------------------------------
// Commands outside the dispatch tables.

TEST(RequestIntake, CommandsOutsideTheTablesAreCompletedNotDropped) {
    struct Case {
        int32_t command;
        NTSTATUS expected;
        sc::CompletionKind kind;
    };
    DriverHarness driver;
    sc::HW_STREAM_OBJECT* stream = driver.initializeAndOpen();
    ASSERT_NE(stream, nullptr);
    // Commands above 255 (0x10F, 0x7FFF) go without a stream and must succeed as Device
    // completions. 17 and 255 go to the stream and get STATUS_NOT_IMPLEMENTED as Stream
    // completions. -1 goes as a device request and gets STATUS_NOT_IMPLEMENTED as a Device
    // completion.
    for (Case c : {Case{0x10F, STATUS_SUCCESS, sc::CompletionKind::Device},
                   Case{0x7FFF, STATUS_SUCCESS, sc::CompletionKind::Device},
                   Case{17, STATUS_NOT_IMPLEMENTED, sc::CompletionKind::Stream},
                   Case{255, STATUS_NOT_IMPLEMENTED, sc::CompletionKind::Stream},
                   Case{-1, STATUS_NOT_IMPLEMENTED, sc::CompletionKind::Device}}) {
        // 0 to 255 is taken as the stream-command range; -1 fails the lower bound, so it is sent
        // with no stream.
        bool streamCommand = c.command >= 0 && c.command <= 255;
        sc::Request& request = driver.request(c.command, streamCommand ? stream : nullptr);
        // call, unlike send, returns the final status, so the test compares it directly.
        EXPECT_EQ(driver.adapter().call(request), c.expected) << c.command;
        EXPECT_EQ(request.kind(), c.kind) << c.command;
    }
    expectEveryRequestCompletedOnce(driver.adapter());
}

// ---------------------------------------------------------------------------------------
// Held reads while paused.

class PausedStream : public ::testing::Test {
protected:
    // Brings the camera up, opens a stream and pauses it. A fatal failure here stops gtest from
    // running the test body, so every test starts on a paused, open stream.
    void SetUp() override {
        stream_ = driver_.initializeAndOpen();
        ASSERT_NE(stream_, nullptr);
        ASSERT_EQ(driver_.adapter().setStreamState(stream_, ks::KSSTATE_PAUSE), STATUS_SUCCESS);
    }

    sc::Request& sendRead() {
        // Each read has its first header preset to DataUsed 64, so a zero after completion shows
        // that the driver cleared it.
        sc::Request& read = driver_.adapter().newRead(stream_, 1, 64);
        read.header(0)->DataUsed = 64;  // must come back as 0 when the read carries no data
        driver_.adapter().send(read);
        return read;
    }

    // Waits (bounded) until the worker has queued and settled on `n` held reads.
    void waitForHeld(int32_t n) {
        // Polls every millisecond for at most 2 s. If the worker never settles on n, the assert
        // below reports the count it reached.
        auto deadline = std::chrono::steady_clock::now() + 2s;
        while (driver_.dispatcher()->queuedCount() != n &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(driver_.dispatcher()->queuedCount(), n);
    }

    DriverHarness driver_;
    sc::HW_STREAM_OBJECT* stream_ = nullptr;
};

// Three reads are held while the stream is paused. Requests sent after them must be answered at
// once, the reads must not be timed out, and leaving the pause must release them in arrival order.
TEST_F(PausedStream, ReadsWaitInOrderWhileLaterRequestsPassThem) {
    sc::Request& first = sendRead();
    sc::Request& second = sendRead();
    sc::Request& third = sendRead();
    // The reads must be queued before the other requests are sent; otherwise the ordering checks
    // below would prove nothing.
    waitForHeld(3);

    sc::Request& state = driver_.request(sc::SRB_GET_STREAM_STATE, stream_);
    // The stream-state query is answered while the reads wait, with STATUS_NO_DATA_DETECTED and
    // the pause state.
    EXPECT_EQ(driver_.adapter().call(state), STATUS_NO_DATA_DETECTED);
    EXPECT_EQ(state.srb.CommandData.StreamState, ks::KSSTATE_PAUSE);
    sc::Request& property = driver_.request(sc::SRB_GET_DEVICE_PROPERTY);
    // The property request must not be left pending behind the held reads.
    EXPECT_NE(driver_.adapter().call(property), STATUS_PENDING);

    for (sc::Request* read : {&first, &second, &third}) {
        EXPECT_FALSE(read->completed());
        // The class must not time out a request that only waits for the worker.
        EXPECT_EQ(kernel::atomicLoad(&read->srb.TimeoutCounter), 0u);
    }
    // Twenty timeout ticks pass while the counters are zero; no cancel may reach the driver
    // because of them.
    for (int i = 0; i < 20; ++i) {
        driver_.adapter().tickTimeouts();
    }
    EXPECT_EQ(kernel::atomicLoad(&driver_.ext().cancelSeen), 0);

    // Leaving the pause releases them (this camera has no device: stop needs none).
    ASSERT_EQ(driver_.adapter().setStreamState(stream_, ks::KSSTATE_STOP), STATUS_SUCCESS);
    for (sc::Request* read : {&first, &second, &third}) {
        ASSERT_TRUE(read->waitForCompletion(2s));
        // When a read completes, its time-out counter must be set back to its original value.
        EXPECT_EQ(read->srb.TimeoutCounter, read->srb.TimeoutOriginal);
    }
    // The reads finish in the order they were sent, and all of them finish after the property
    // request, even though that request was sent after them.
    EXPECT_LT(first.completionOrder(), second.completionOrder());
    EXPECT_LT(second.completionOrder(), third.completionOrder());
    EXPECT_GT(first.completionOrder(), property.completionOrder());
    expectEveryRequestCompletedOnce(driver_.adapter());
}

// Only the cancelled read leaves the queue. It must end cancelled with no data, and the read sent
// before it must stay held.
TEST_F(PausedStream, CancelledHeldReadIsCompletedCancelledWithNoData) {
    sc::Request& kept = sendRead();
    sc::Request& cancelled = sendRead();
    waitForHeld(2);
    ASSERT_TRUE(driver_.adapter().cancel(cancelled));
    ASSERT_TRUE(cancelled.waitForCompletion(2s));
    EXPECT_EQ(cancelled.status(), STATUS_CANCELLED);
    // 64 before completion, 0 after: the driver cleared DataUsed for a read that carries no data.
    EXPECT_EQ(cancelled.header(0)->DataUsed, 0u);
    EXPECT_EQ(cancelled.bytesTransferred(), 0u);
    EXPECT_EQ(cancelled.kind(), sc::CompletionKind::Stream);
    // The cancel reached the driver exactly once.
    EXPECT_EQ(kernel::atomicLoad(&driver_.ext().cancelSeen), 1);
    EXPECT_FALSE(kept.completed());
    // The queue drops from 2 to 1, which confirms the cancelled read was removed and the kept one
    // is still waiting.
    waitForHeld(1);
}

// While three reads are held, the semaphore count is sampled every 3 ms for 450 ms. It may be 3,
// or 2 while the worker holds one count during its wait. The number of idle wakeups must show a
// timed wait of about 100 ms.
TEST_F(PausedStream, WorkerRewaitsEvery100msAndKeepsOneCountPerQueuedRequest) {
    sendRead();
    sendRead();
    sendRead();
    waitForHeld(3);
    // The pointer is kept so the counters can be read after the stream stops.
    RequestDispatcher* dispatcher = driver_.dispatcher();
    uint64_t wakeupsBefore = dispatcher->idleWakeups();
    auto until = std::chrono::steady_clock::now() + 450ms;
    while (std::chrono::steady_clock::now() < until) {
        // The worker holds one count while it waits; it gives it back before it looks again.
        int32_t count = dispatcher->semaphoreCount();
        ASSERT_TRUE(count == 2 || count == 3) << count;
        std::this_thread::sleep_for(3ms);
    }
    // 450 ms at one look per 100 ms gives about 4 wakeups. The bounds 3 to 6 allow scheduling
    // slack.
    uint64_t wakeups = dispatcher->idleWakeups() - wakeupsBefore;
    EXPECT_GE(wakeups, 3u);   // at least one look per 100 ms
    EXPECT_LE(wakeups, 6u);   // and a timed wait, not a spin

    // Leaving the pause releases them (this camera has no device: stop needs none).
    ASSERT_EQ(driver_.adapter().setStreamState(stream_, ks::KSSTATE_STOP), STATUS_SUCCESS);
    auto deadline = std::chrono::steady_clock::now() + 2s;
    // Polls up to 2 s for every pending request to be completed once the pause is left.
    while (!driver_.adapter().pending().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    expectEveryRequestCompletedOnce(driver_.adapter());
    // Every count given back is matched by a request: nothing is left over.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(dispatcher->queuedCount(), 0);
    EXPECT_EQ(dispatcher->semaphoreCount(), 0);
}

// Tearing down with two held reads must complete both as cancelled, with no data, by the time
// uninitialize returns.
TEST_F(PausedStream, TeardownCompletesHeldReadsAsCancelled) {
    sc::Request& first = sendRead();
    sc::Request& second = sendRead();
    waitForHeld(2);
    EXPECT_EQ(driver_.adapter().uninitialize(), STATUS_SUCCESS);
    for (sc::Request* read : {&first, &second}) {
        // completed() is checked without waiting: the tear-down itself must have finished the
        // reads.
        ASSERT_TRUE(read->completed());
        EXPECT_EQ(read->status(), STATUS_CANCELLED);
        EXPECT_EQ(read->header(0)->DataUsed, 0u);
    }
    EXPECT_EQ(driver_.inFlight(), 0);
    expectEveryRequestCompletedOnce(driver_.adapter());
}

// ---------------------------------------------------------------------------------------
// Initialisation and tear-down.

TEST(RequestIntake, TeardownCompletesAfterTheWorkerEndedAndReturnsEverything) {
    // The snapshot is taken before the harness exists, and the inner scope destroys the harness,
    // so expectResourcesReturned covers everything the harness and driver took.
    ResourceSnapshot before;
    {
        DriverHarness driver;
        ASSERT_NE(driver.initializeAndOpen(), nullptr);
        // Initialising adds exactly one live system thread, the worker.
        EXPECT_EQ(kernel::liveSystemThreads(), before.threads + 1);
        EXPECT_EQ(driver.adapter().portConfiguration().StreamDescriptorSize, 120u);
        // Taken with the stream open, so after tear-down the in-flight count must match it
        // exactly: the tear-down request adds nothing.
        int32_t inFlightBefore = driver.inFlight();

        sc::Request& teardown = driver.request(sc::SRB_UNINITIALIZE_DEVICE);
        driver.adapter().send(teardown);
        // The receive routine returns only when the tear-down is complete.
        ASSERT_TRUE(teardown.completed());
        EXPECT_EQ(teardown.status(), STATUS_SUCCESS);
        EXPECT_EQ(teardown.kind(), sc::CompletionKind::Device);
        // Back to the starting thread count as soon as send returns, so the worker ended before
        // the tear-down completed.
        EXPECT_EQ(kernel::liveSystemThreads(), before.threads);
        EXPECT_EQ(driver.dispatcher(), nullptr);
        EXPECT_EQ(driver.inFlight(), inFlightBefore);
        expectEveryRequestCompletedOnce(driver.adapter());
    }
    expectResourcesReturned(before);
}

// The request is already marked cancelled before it is sent. The tear-down must still run in full,
// report success and complete once.
TEST(RequestIntake, CancelledTeardownStillTearsDownAndCompletesOnce) {
    ResourceSnapshot before;
    DriverHarness driver;
    ASSERT_EQ(driver.initialize(), STATUS_SUCCESS);
    sc::Request& teardown = driver.request(sc::SRB_UNINITIALIZE_DEVICE);
    // cancelPacket acts on the block before the driver has seen it.
    cancelPacket(&teardown.srb);  // a cancel that races ahead of the request itself
    driver.adapter().send(teardown);
    ASSERT_TRUE(teardown.completed());
    EXPECT_EQ(teardown.status(), STATUS_SUCCESS);
    EXPECT_EQ(driver.dispatcher(), nullptr);
    expectEveryRequestCompletedOnce(driver.adapter());
    expectResourcesReturned(before);
}

// Each case injects a single failure into a fresh harness before initialising. The request must
// fail at once and release everything it took, and the camera must still initialise normally
// afterwards.
TEST(RequestIntake, InitialisationFailuresLeaveTheCameraUninitialisedAndClean) {
    struct Case {
        const char* what;
        void (*inject)();
    };
    // The first case fails a pool allocation tagged kPoolTag; the second fails the creation of a
    // system thread.
    for (Case c : {Case{"dispatcher allocation", [] { kernel::injectPoolFailure(1, kPoolTag); }},
                   Case{"worker thread", [] { kernel::injectThreadCreationFailure(1); }}}) {
        SCOPED_TRACE(c.what);
        ResourceSnapshot before;
        DriverHarness driver;
        c.inject();
        sc::Request& init = driver.request(sc::SRB_INITIALIZE_DEVICE);
        // The initialise request is built by hand here, so it needs the port configuration that
        // driver.initialize() would normally supply.
        init.srb.CommandData.ConfigInfo = &driver.adapter().portConfiguration();
        driver.adapter().send(init);
        ASSERT_TRUE(init.completed()) << "a failed initialisation is answered at once";
        EXPECT_EQ(init.status(), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(driver.dispatcher(), nullptr);
        EXPECT_EQ(driver.inFlight(), 0);
        expectResourcesReturned(before);
        // Both injections are switched off in every round, so the bring-up below and the next case
        // start without a pending failure.
        kernel::injectPoolFailure(0);
        kernel::injectThreadCreationFailure(0);
        // The camera can still be brought up afterwards.
        EXPECT_EQ(driver.initialize(), STATUS_SUCCESS);
        EXPECT_EQ(driver.adapter().uninitialize(), STATUS_SUCCESS);
        expectEveryRequestCompletedOnce(driver.adapter());
    }
}

// A second initialise must fail without replacing the dispatcher or starting a thread. The
// original worker must still serve requests afterwards.
TEST(RequestIntake, SecondInitialiseIsRefusedAndTheFirstWorkerCarriesOn) {
    DriverHarness driver;
    ASSERT_EQ(driver.initialize(), STATUS_SUCCESS);
    RequestDispatcher* first = driver.dispatcher();
    int32_t threads = kernel::liveSystemThreads();
    EXPECT_EQ(driver.initialize(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(driver.dispatcher(), first);
    EXPECT_EQ(kernel::liveSystemThreads(), threads);
    // An open-instance request succeeding after the refused initialise shows the first dispatcher
    // is still in charge.
    EXPECT_EQ(driver.adapter().call(driver.request(sc::SRB_OPEN_DEVICE_INSTANCE)),
              STATUS_SUCCESS);
    EXPECT_EQ(driver.adapter().uninitialize(), STATUS_SUCCESS);
    expectEveryRequestCompletedOnce(driver.adapter());
}

}  // namespace
}  // namespace vxcam::test
