/*
 * Tests sc::StreamClassHost, which loads a minidriver through its entry routine and then drives it
 * as the stream class would. fakeEntry registers routines that only push the SRBs they get into
 * the FakeMinidriver that gFake points at. The tests build requests on an adapter, send them, and
 * complete them through StreamClassDeviceNotification or StreamClassStreamNotification, as a
 * minidriver would. The adapter keeps a pending list, a completion record per request and a list
 * of fault messages, which the tests read to check routing, timeouts, cancels, recycling and
 * misuse.
 */
#include "streamclass/stream_class_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A minimal minidriver whose routines only record what the class hands them; the test
// completes requests itself.
struct FakeMinidriver {
    std::vector<sc::HW_STREAM_REQUEST_BLOCK*> received;
    std::vector<sc::HW_STREAM_REQUEST_BLOCK*> dataPackets;
    std::vector<sc::HW_STREAM_REQUEST_BLOCK*> controlPackets;
    std::vector<sc::HW_STREAM_REQUEST_BLOCK*> cancelled;
    std::vector<sc::HW_STREAM_REQUEST_BLOCK*> timedOut;
    uint32_t initSize = sc::kHwInitializationDataSize;
};
// The routines handed to the class are captureless lambdas converted to plain function pointers.
// They reach the current test's recorder through this global, which SetUp sets and TearDown
// clears.
FakeMinidriver* gFake = nullptr;

NTSTATUS fakeEntry(kernel::DRIVER_OBJECT* driver, const char* path) {
    sc::HW_INITIALIZATION_DATA init{};
    // Read from the fake so that a test can register a wrong structure size.
    init.HwInitializationDataSize = gFake->initSize;
    init.HwReceivePacket = [](sc::HW_STREAM_REQUEST_BLOCK* srb) { gFake->received.push_back(srb); };
    init.HwCancelPacket = [](sc::HW_STREAM_REQUEST_BLOCK* srb) { gFake->cancelled.push_back(srb); };
    init.HwRequestTimeoutHandler = [](sc::HW_STREAM_REQUEST_BLOCK* srb) {
        gFake->timedOut.push_back(srb);
    };
    // Asks for a 40-byte device extension, whose bytes a test checks are zero, and 24 bytes of
    // extension per request.
    init.DeviceExtensionSize = 40;
    init.PerRequestExtensionSize = 24;
    return sc::StreamClassRegisterAdapter(driver, path, &init);
}

// Completes as a minidriver does: status first, then the notification naming the extension the SRB
// carries. Passing another adapter's extension is reported as a fault.
void completeDevice(sc::HW_STREAM_REQUEST_BLOCK* srb, NTSTATUS status) {
    srb->Status = status;
    sc::StreamClassDeviceNotification(sc::DeviceRequestComplete, srb->HwDeviceExtension, srb);
}

class StreamClassHostTest : public ::testing::Test {
protected:
    void SetUp() override { gFake = &fake_; }
    void TearDown() override { gFake = nullptr; }
    FakeMinidriver fake_;
};

TEST_F(StreamClassHostTest, RefusesAMalformedRegistration) {
    // The size is four bytes short, so the registration is refused, and with no registration no
    // adapter can be made.
    fake_.initSize = sc::kHwInitializationDataSize - 4;
    sc::StreamClassHost host(&fakeEntry);
    EXPECT_EQ(host.entryStatus(), STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(host.registered());
    EXPECT_EQ(host.createAdapter(), nullptr);
}

TEST_F(StreamClassHostTest, GivesZeroedExtensionsAndRecordsOneCompletion) {
    sc::StreamClassHost host(&fakeEntry);
    ASSERT_EQ(host.entryStatus(), STATUS_SUCCESS);
    auto adapter = host.createAdapter();
    const auto* bytes = static_cast<const uint8_t*>(adapter->deviceExtension());
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(bytes[i], 0);
    }
    // SRB_GET_STREAM_INFO names no stream, so the request goes to HwReceivePacket and stays
    // pending until completed.
    sc::Request& request = adapter->newRequest(sc::SRB_GET_STREAM_INFO);
    ASSERT_NE(request.srb.SRBExtension, nullptr);
    adapter->send(request);
    ASSERT_EQ(fake_.received.size(), 1u);
    EXPECT_EQ(adapter->pending().size(), 1u);
    // bytesTransferred reports what the SRB holds when it is completed, so the count is set before
    // completing.
    request.srb.ActualBytesTransferred = 120;
    completeDevice(fake_.received[0], STATUS_SUCCESS);
    EXPECT_TRUE(request.completed());
    EXPECT_EQ(request.status(), STATUS_SUCCESS);
    EXPECT_EQ(request.bytesTransferred(), 120u);
    EXPECT_EQ(request.kind(), sc::CompletionKind::Device);
    // It is the first completion recorded, so its order is 1.
    EXPECT_EQ(request.completionOrder(), 1u);
    EXPECT_TRUE(adapter->pending().empty());
    EXPECT_TRUE(adapter->faults().empty());
}

TEST_F(StreamClassHostTest, FlagsDoubleAndWrongCompletions) {
    sc::StreamClassHost host(&fakeEntry);
    auto adapter = host.createAdapter();
    auto other = host.createAdapter();
    sc::Request& twice = adapter->newRequest(sc::SRB_OPEN_DEVICE_INSTANCE);
    sc::Request& wrongExtension = adapter->newRequest(sc::SRB_OPEN_DEVICE_INSTANCE);
    sc::Request& never = adapter->newRequest(sc::SRB_OPEN_DEVICE_INSTANCE);
    for (sc::Request* r : {&twice, &wrongExtension, &never}) {
        adapter->send(*r);
    }
    // twice is completed a second time with another status, and wrongExtension is completed
    // through the other adapter's extension. Both still leave the pending list, which then holds
    // only never, and each adds one fault, in the order they happened.
    completeDevice(&twice.srb, STATUS_SUCCESS);
    completeDevice(&twice.srb, STATUS_UNSUCCESSFUL);
    sc::StreamClassDeviceNotification(sc::DeviceRequestComplete, other->deviceExtension(),
                                      &wrongExtension.srb);
    EXPECT_EQ(twice.status(), STATUS_SUCCESS);  // the first completion is the one that counts
    EXPECT_EQ(twice.completions(), 2);
    std::vector<std::string> faults = adapter->faults();
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_NE(faults[0].find("completed 2 times"), std::string::npos);
    EXPECT_NE(faults[1].find("another adapter"), std::string::npos);
    ASSERT_EQ(adapter->pending().size(), 1u);
    EXPECT_EQ(adapter->pending()[0], &never);

    // An SRB that belongs to no request only raises the count that foreignCompletions reports.
    sc::HW_STREAM_REQUEST_BLOCK stray{};
    uint64_t foreign = sc::foreignCompletions();
    completeDevice(&stray, STATUS_SUCCESS);
    EXPECT_EQ(sc::foreignCompletions(), foreign + 1);
    // never is completed last, so no request is left pending when the test ends.
    completeDevice(&never.srb, STATUS_SUCCESS);
}

TEST_F(StreamClassHostTest, RoutesStreamRequestsThroughTheStreamObject) {
    sc::StreamClassHost host(&fakeEntry);
    auto adapter = host.createAdapter();
    // The stream object carries the class's packet size and shares the adapter's device extension.
    sc::HW_STREAM_OBJECT* stream = adapter->newStreamObject(0);
    EXPECT_EQ(stream->SizeOfThisPacket, sc::kStreamObjectPacketSize);
    EXPECT_EQ(stream->HwDeviceExtension, adapter->deviceExtension());

    // Before the minidriver has filled the stream object in, the receive routine gets it.
    sc::Request& early = adapter->newRequest(sc::SRB_GET_STREAM_STATE, stream);
    adapter->send(early);
    EXPECT_EQ(fake_.received.size(), 1u);

    stream->ReceiveDataPacket = [](sc::HW_STREAM_REQUEST_BLOCK* srb) {
        gFake->dataPackets.push_back(srb);
    };
    stream->ReceiveControlPacket = [](sc::HW_STREAM_REQUEST_BLOCK* srb) {
        gFake->controlPackets.push_back(srb);
    };
    // Once the stream's routines are set, a read goes to ReceiveDataPacket and a stream-state
    // change goes to ReceiveControlPacket. The read has two buffers, each with a frame extent of
    // 1000 bytes.
    sc::Request& read = adapter->newRead(stream, 2, 1000);
    sc::Request& state = adapter->newRequest(sc::SRB_SET_STREAM_STATE, stream);
    adapter->send(read);
    adapter->send(state);
    ASSERT_EQ(fake_.dataPackets.size(), 1u);
    ASSERT_EQ(fake_.controlPackets.size(), 1u);

    // Read layout: each header is followed by its frame extension.
    ks::KSSTREAM_HEADER* first = read.srb.CommandData.DataBufferArray;
    EXPECT_EQ(first, read.header(0));
    // The second header starts one header plus one KS_FRAME_INFO past the first, and its Data
    // points at the second buffer.
    auto* second = reinterpret_cast<ks::KSSTREAM_HEADER*>(reinterpret_cast<uint8_t*>(first) +
                                                          sizeof(ks::KSSTREAM_HEADER) +
                                                          sizeof(ks::KS_FRAME_INFO));
    EXPECT_EQ(second, read.header(1));
    EXPECT_EQ(second->FrameExtent, 1000u);
    EXPECT_EQ(second->Data, read.data(1));
    EXPECT_EQ(read.srb.NumberOfBuffers, 2u);

    sc::StreamClassStreamNotification(sc::StreamRequestComplete, stream, &read.srb);
    EXPECT_EQ(read.kind(), sc::CompletionKind::Stream);
    // Completing with a null stream adds one fault to the adapter.
    sc::StreamClassStreamNotification(sc::StreamRequestComplete, nullptr, &state.srb);
    EXPECT_EQ(adapter->faults().size(), 1u);  // completed without naming its stream
    // early went to HwReceivePacket, so it completes through the device notification.
    completeDevice(&early.srb, STATUS_SUCCESS);
}

TEST_F(StreamClassHostTest, CountsTimeoutsDownAndCallsTheHandlerOnceAtZero) {
    sc::StreamClassHost host(&fakeEntry);
    auto adapter = host.createAdapter();
    sc::Request& timed = adapter->newRequest(sc::SRB_GET_STREAM_INFO);
    sc::Request& untimed = adapter->newRequest(sc::SRB_GET_STREAM_INFO);
    sc::Request& done = adapter->newRequest(sc::SRB_GET_STREAM_INFO);
    // setTimeout loads the SRB's TimeoutCounter, and a value of 0 means the request is never
    // counted down.
    timed.setTimeout(2);
    untimed.setTimeout(0);
    done.setTimeout(1);
    for (sc::Request* r : {&timed, &untimed, &done}) {
        adapter->send(*r);
    }
    completeDevice(&done.srb, STATUS_SUCCESS);
    // done is already completed, so only timed counts down: 2 to 1 on the first tick, then 1 to 0
    // on the second, when the handler runs. The third tick, at zero, calls nothing more.
    adapter->tickTimeouts();
    EXPECT_EQ(timed.srb.TimeoutCounter, 1u);
    EXPECT_TRUE(fake_.timedOut.empty());
    adapter->tickTimeouts();
    adapter->tickTimeouts();
    ASSERT_EQ(fake_.timedOut.size(), 1u);
    EXPECT_EQ(fake_.timedOut[0], &timed.srb);
    EXPECT_EQ(done.srb.TimeoutCounter, 1u);  // completed requests are no longer counted

    // cancel passes a still-pending request to HwCancelPacket and returns true; for a completed
    // request it returns false and calls nothing.
    EXPECT_TRUE(adapter->cancel(untimed));
    EXPECT_FALSE(adapter->cancel(done));
    ASSERT_EQ(fake_.cancelled.size(), 1u);
    EXPECT_EQ(fake_.cancelled[0], &untimed.srb);
    // Both cancelled requests are completed so that none is left pending.
    completeDevice(&timed.srb, STATUS_CANCELLED);
    completeDevice(&untimed.srb, STATUS_CANCELLED);
}

TEST_F(StreamClassHostTest, RecycledRequestIsSentAgainWithAFreshRecord) {
    sc::StreamClassHost host(&fakeEntry);
    auto adapter = host.createAdapter();
    sc::Request& request = adapter->newRequest(sc::SRB_GET_STREAM_INFO);
    request.setTimeout(3);
    // recycle refuses a request that has not been completed.
    EXPECT_FALSE(adapter->recycle(request));  // not completed yet
    adapter->send(request);
    // A second send before recycling adds one fault.
    adapter->send(request);
    EXPECT_EQ(adapter->faults().size(), 1u);  // sent twice without being recycled
    // The counter is zeroed by hand so the test can see recycle restore it.
    request.srb.TimeoutCounter = 0;
    completeDevice(&request.srb, STATUS_UNSUCCESSFUL);
    // recycle clears the completion record, puts STATUS_PENDING back in the SRB, and reloads the
    // counter with the 3 from setTimeout.
    ASSERT_TRUE(adapter->recycle(request));
    EXPECT_FALSE(request.completed());
    EXPECT_EQ(request.srb.Status, STATUS_PENDING);
    EXPECT_EQ(request.srb.TimeoutCounter, 3u);
    adapter->send(request);
    completeDevice(&request.srb, STATUS_SUCCESS);
    // The fresh record counts one completion, though it is the second completion overall, hence
    // order 2; the proper resend adds no fault.
    EXPECT_EQ(request.completions(), 1);
    EXPECT_EQ(request.status(), STATUS_SUCCESS);
    EXPECT_EQ(request.completionOrder(), 2u);
    EXPECT_EQ(adapter->faults().size(), 1u);
}

TEST_F(StreamClassHostTest, MasterClockReadsTheAdaptersTime) {
    sc::StreamClassHost host(&fakeEntry);
    auto adapter = host.createAdapter();
    adapter->setMasterClockTime(123456789);
    sc::HW_TIME_CONTEXT context{};
    context.Function = sc::TIME_GET_STREAM_TIME;
    // TIME_GET_STREAM_TIME returns the time set on the adapter, along with a system time that must
    // be positive.
    sc::StreamClassQueryMasterClockSync(adapter->masterClock(), &context);
    EXPECT_EQ(context.Time, 123456789);
    EXPECT_GT(context.SystemTime, 0);
}

}  // namespace
