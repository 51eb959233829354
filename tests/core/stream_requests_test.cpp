// Stream open and close, stream state, and the requests that are answered without work.
#include <gtest/gtest.h>

#include "support/driver_harness.h"

namespace vxcam::test {
namespace {

TEST(StreamRequests, OpenFillsTheStreamObjectAndAllowsOneOpenAtATime) {
    DriverHarness driver;
    sc::HW_STREAM_OBJECT* stream = driver.initializeAndOpen();
    ASSERT_NE(stream, nullptr);
    // Data and control packets are both expected to go through the same receivePacket entry point.
    EXPECT_EQ(stream->ReceiveDataPacket, &receivePacket);
    EXPECT_EQ(stream->ReceiveControlPacket, &receivePacket);
    EXPECT_EQ(stream->Dma, 0);
    EXPECT_EQ(stream->Pio, 1);
    // The per-header media-specific area must be exactly one KS_FRAME_INFO, and no workspace is
    // asked for.
    EXPECT_EQ(stream->StreamHeaderMediaSpecific, sizeof(ks::KS_FRAME_INFO));
    EXPECT_EQ(stream->StreamHeaderWorkspace, 0u);

    ks::KS_DATAFORMAT_VIDEOINFOHEADER format{};  // matches no offered format
    format.DataFormat.FormatSize = sizeof format;
    sc::HW_STREAM_OBJECT* again = driver.adapter().newStreamObject(0);
    EXPECT_EQ(driver.adapter().openStream(again, &format.DataFormat), STATUS_INVALID_PARAMETER);
    // A second stream index is refused as well, so only one stream of any index can be open at a
    // time.
    sc::HW_STREAM_OBJECT* second = driver.adapter().newStreamObject(1);
    EXPECT_EQ(driver.adapter().openStream(second, &format.DataFormat), STATUS_INVALID_PARAMETER);

    EXPECT_EQ(driver.adapter().closeStream(stream), STATUS_SUCCESS);
    // Closing an already closed stream is an error rather than a no-op.
    EXPECT_EQ(driver.adapter().closeStream(stream), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(driver.adapter().openStream(again, &format.DataFormat), STATUS_SUCCESS);
    EXPECT_EQ(driver.adapter().closeStream(again), STATUS_SUCCESS);
    // A request format shorter than its own header is refused.
    format.DataFormat.FormatSize = sizeof(ks::KSDATAFORMAT) - 1;
    EXPECT_EQ(driver.adapter().openStream(again, &format.DataFormat), STATUS_INVALID_PARAMETER);
    // Runs last, after every request in the test has been issued, so that any request left
    // uncompleted or completed twice is caught.
    expectEveryRequestCompletedOnce(driver.adapter());
}

TEST(StreamRequests, StreamStateIsReportedWithNoDataWhilePaused) {
    DriverHarness driver;
    sc::HW_STREAM_OBJECT* stream = driver.initializeAndOpen();
    ASSERT_NE(stream, nullptr);
    // One row per transition: the state to set, the status the set must return, the state
    // GET_STREAM_STATE must then report, and that get's status.
    struct Case {
        ks::KSSTATE state;
        NTSTATUS setStatus;
        ks::KSSTATE after;
        NTSTATUS getStatus;
    };
    // This camera has no device behind it: it cannot run, and stays where it was.
    for (Case c : {Case{ks::KSSTATE_ACQUIRE, STATUS_SUCCESS, ks::KSSTATE_ACQUIRE, STATUS_SUCCESS},
                   Case{ks::KSSTATE_PAUSE, STATUS_SUCCESS, ks::KSSTATE_PAUSE, STATUS_NO_DATA_DETECTED},
                   Case{ks::KSSTATE_PAUSE, STATUS_SUCCESS, ks::KSSTATE_PAUSE,
                        STATUS_NO_DATA_DETECTED},  // unchanged state
                   Case{ks::KSSTATE_RUN, STATUS_UNSUCCESSFUL, ks::KSSTATE_PAUSE,
                        STATUS_NO_DATA_DETECTED},
                   Case{ks::KSSTATE_STOP, STATUS_SUCCESS, ks::KSSTATE_STOP, STATUS_SUCCESS}}) {
        // The rows share one stream and run in order, so each starts from the state the row before
        // left. The RUN row fails to set and still reports PAUSE from the row above it, with
        // NO_DATA_DETECTED as in every PAUSE row.
        EXPECT_EQ(driver.adapter().setStreamState(stream, c.state), c.setStatus);
        sc::Request& get = driver.request(sc::SRB_GET_STREAM_STATE, stream);
        EXPECT_EQ(driver.adapter().call(get), c.getStatus);
        EXPECT_EQ(get.srb.CommandData.StreamState, c.after);
        // The answer is only the state value, four bytes, whatever status the get returns.
        EXPECT_EQ(get.bytesTransferred(), 4u);
        EXPECT_EQ(get.kind(), sc::CompletionKind::Stream);
    }
}

TEST(StreamRequests, RequestsAnsweredWithoutWork) {
    struct Case {
        int32_t command;
        NTSTATUS expected;
    };
    DriverHarness driver;
    sc::HW_STREAM_OBJECT* stream = driver.initializeAndOpen();
    ASSERT_NE(stream, nullptr);
    for (Case c : {Case{sc::SRB_WRITE_DATA, STATUS_SUCCESS},
                   Case{sc::SRB_SET_STREAM_PROPERTY, STATUS_SUCCESS},
                   Case{sc::SRB_UNKNOWN_STREAM_COMMAND, STATUS_SUCCESS},
                   Case{sc::SRB_SET_STREAM_RATE, STATUS_SUCCESS},
                   Case{sc::SRB_PROPOSE_DATA_FORMAT, STATUS_SUCCESS},
                   Case{sc::SRB_PROPOSE_STREAM_RATE, STATUS_SUCCESS},
                   Case{sc::SRB_GET_DATA_FORMAT, STATUS_NOT_IMPLEMENTED},
                   Case{sc::SRB_BEGIN_FLUSH, STATUS_SUCCESS},
                   Case{sc::SRB_END_FLUSH, STATUS_SUCCESS},
                   Case{sc::SRB_OPEN_MASTER_CLOCK, STATUS_SUCCESS},
                   Case{sc::SRB_CLOSE_MASTER_CLOCK, STATUS_SUCCESS},
                   Case{sc::SRB_OPEN_DEVICE_INSTANCE, STATUS_SUCCESS},
                   Case{sc::SRB_CLOSE_DEVICE_INSTANCE, STATUS_SUCCESS},
                   Case{sc::SRB_UNKNOWN_DEVICE_COMMAND, STATUS_SUCCESS},
                   Case{sc::SRB_PAGING_OUT_DRIVER, STATUS_SUCCESS},
                   Case{sc::SRB_INITIALIZATION_COMPLETE, STATUS_SUCCESS}}) {
        // Commands numbered at or below kLastStreamCommand are stream requests and are sent with
        // the open stream. Every higher number is a device request, sent with no stream object.
        bool onStream = c.command <= sc::kLastStreamCommand;
        sc::Request& request = driver.request(c.command, onStream ? stream : nullptr);
        // The command name is streamed into the failure message so a failing row can be told apart
        // inside the loop.
        EXPECT_EQ(driver.adapter().call(request), c.expected) << sc::srbCommandName(c.command);
        // Each request must complete through the stream or device path that matches how it was
        // sent.
        EXPECT_EQ(request.kind(), onStream ? sc::CompletionKind::Stream : sc::CompletionKind::Device);
    }
    expectEveryRequestCompletedOnce(driver.adapter());
}

TEST(StreamRequests, SetDataFormatOnlyBeforeTheStreamIsOpen) {
    DriverHarness driver;
    ASSERT_EQ(driver.initialize(), STATUS_SUCCESS);
    // A fresh stream object is created here but not opened, so the first SET_DATA_FORMAT reaches a
    // stream that is not yet open.
    sc::HW_STREAM_OBJECT* stream = driver.adapter().newStreamObject(0);
    EXPECT_EQ(driver.adapter().call(driver.request(sc::SRB_SET_DATA_FORMAT, stream)),
              STATUS_SUCCESS);
    ks::KS_DATAFORMAT_VIDEOINFOHEADER format{};  // matches no offered format
    format.DataFormat.FormatSize = sizeof format;
    // ASSERT because the second SET_DATA_FORMAT only means something once the open has really
    // happened.
    ASSERT_EQ(driver.adapter().openStream(stream, &format.DataFormat), STATUS_SUCCESS);
    EXPECT_EQ(driver.adapter().call(driver.request(sc::SRB_SET_DATA_FORMAT, stream)),
              STATUS_UNSUCCESSFUL);
}

TEST(StreamRequests, ReadsOutsideRunCarryNoData) {
    DriverHarness driver;
    sc::HW_STREAM_OBJECT* stream = driver.initializeAndOpen();
    ASSERT_NE(stream, nullptr);
    sc::Request& stopped = driver.adapter().newRead(stream, 2, 100);
    // DataUsed is preset to a non-zero value so the zeros checked below prove the driver cleared
    // both headers itself.
    stopped.header(0)->DataUsed = 100;
    stopped.header(1)->DataUsed = 100;
    // The stream was only opened and never set to RUN, so the read is cancelled rather than
    // served.
    EXPECT_EQ(driver.adapter().call(stopped), STATUS_CANCELLED);
    EXPECT_EQ(stopped.header(0)->DataUsed, 0u);
    EXPECT_EQ(stopped.header(1)->DataUsed, 0u);
    EXPECT_EQ(stopped.bytesTransferred(), 0u);

    // After surprise removal, with nothing left in flight on the bus, reads fail.
    EXPECT_EQ(driver.adapter().call(driver.request(sc::SRB_SURPRISE_REMOVAL)), STATUS_SUCCESS);
    sc::Request& removed = driver.adapter().newRead(stream, 1, 100);
    // After removal the read fails with UNSUCCESSFUL instead of being cancelled as above.
    EXPECT_EQ(driver.adapter().call(removed), STATUS_UNSUCCESSFUL);
    sc::Request& get = driver.request(sc::SRB_GET_STREAM_STATE, stream);
    // The status of this get is not checked; only the state it reports matters.
    driver.adapter().call(get);
    // Surprise removal leaves the stream reported as stopped.
    EXPECT_EQ(get.srb.CommandData.StreamState, ks::KSSTATE_STOP);
    expectEveryRequestCompletedOnce(driver.adapter());
}

}  // namespace
}  // namespace vxcam::test
