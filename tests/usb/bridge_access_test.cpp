/*
 * Tests CameraDevice::bridgeAccess, which reaches the camera bridge's registers through vendor
 * control requests, against a simulated camera whose control and vendor logs record each request
 * on the wire. SetUp starts the camera and clears the log, so each test sees only its own
 * requests. In these calls the second argument is the number of register bytes plus one, and the
 * third is the first register. kWrite and 1 write, while kRead and 0 read. The cases cover wire
 * form, round trips, splitting, argument checks, short reads, retries and time-outs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <ostream>
#include <vector>

#include "usb_camera.h"

namespace vxcam::test {
namespace {

constexpr uint8_t kWrite = 0x21;
constexpr uint8_t kRead = 0x20;

class BridgeAccess : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed start ends the test before its body runs.
        ASSERT_EQ(usb.start(), STATUS_SUCCESS);
        // Clearing the log keeps the start's own requests out of the counts.
        usb.camera.clearControlLog();
    }
    CameraDevice& device() { return *usb.device; }

    UsbCamera usb;
};

// A write goes as request type 0x41 with bRequest 8 and carries the byte. A read goes as 0xC1 with
// bRequest 0. Both put the register in wValue and use a wLength one less than the length argument.
TEST_F(BridgeAccess, OneByteWriteAndReadHaveTheVendorWireForm) {
    uint8_t value = 0x5A;
    ASSERT_TRUE(device().bridgeAccess(kWrite, 2, 0x05, &value));
    uint8_t readBack = 0;
    ASSERT_TRUE(device().bridgeAccess(kRead, 2, 0x05, &readBack));
    EXPECT_EQ(readBack, 0x5A);

    std::vector<sim::ControlRecord> log = usb.camera.controlLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].bmRequestType, 0x41);
    EXPECT_EQ(log[0].bRequest, 0x08);
    EXPECT_EQ(log[0].wValue, 0x05);
    EXPECT_EQ(log[0].wIndex, 0);
    EXPECT_EQ(log[0].wLength, 1);
    EXPECT_EQ(log[0].data, std::vector<uint8_t>{0x5A});
    EXPECT_EQ(log[1].bmRequestType, 0xC1);
    EXPECT_EQ(log[1].bRequest, 0x00);
    EXPECT_EQ(log[1].wValue, 0x05);
    EXPECT_EQ(log[1].wIndex, 0);
    EXPECT_EQ(log[1].wLength, 1);
}

TEST_F(BridgeAccess, RunsRoundTripAndKeepTheBridgesReadOnlyBits) {
    uint8_t gamma[17];
    // This fills 17 bytes with 0x30 through 0x40, so the length argument is 18.
    std::iota(gamma, gamma + 17, uint8_t(0x30));
    ASSERT_TRUE(device().bridgeAccess(kWrite, 18, 0x20, gamma));
    uint8_t control[2] = {0xFF, 0x74};  // register 0x01 bit 4 is the bridge's
    ASSERT_TRUE(device().bridgeAccess(1, 3, 0x01, control));

    uint8_t back[17] = {};
    ASSERT_TRUE(device().bridgeAccess(kRead, 18, 0x20, back));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 17), std::vector<uint8_t>(gamma, gamma + 17));
    uint8_t controlBack[2] = {};
    ASSERT_TRUE(device().bridgeAccess(0, 3, 0x01, controlBack));
    // The written 0xFF comes back with bit 4 (0x10) cleared, because the bridge keeps that bit.
    EXPECT_EQ(controlBack[0], 0xEF);
    EXPECT_EQ(controlBack[1], 0x74);
    // There are four vendor requests: each run fits in one request, and there are two writes and
    // two reads.
    EXPECT_EQ(usb.camera.vendorLog().size(), 4u);
}

// For example, 300 bytes from 0x40 go as 254 bytes and then 46 bytes, the second request starting
// at 0x40 + 254. The write and the read each take two requests, four in all.
TEST_F(BridgeAccess, RunLongerThanOneRequestIsSplit) {
    std::vector<uint8_t> table(300);
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = uint8_t(i * 7);
    }
    ASSERT_TRUE(device().bridgeAccess(kWrite, 301, 0x40, table.data()));
    std::vector<uint8_t> back(300);
    ASSERT_TRUE(device().bridgeAccess(kRead, 301, 0x40, back.data()));
    EXPECT_EQ(back, table);
    std::vector<sim::ControlRecord> log = usb.camera.vendorLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].wValue, 0x40);
    EXPECT_EQ(log[0].wLength, 254);
    EXPECT_EQ(log[1].wValue, 0x40 + 254);
    EXPECT_EQ(log[1].wLength, 46);
    // The last register holds 299 * 7 truncated to a byte.
    EXPECT_EQ(usb.camera.registerValue(0x40 + 299), uint8_t(299 * 7));
}

// The cases are: 200 bytes from 0x100 run past the last register, length 1 means zero bytes, and
// the buffer is null. None of them reaches the wire, and one byte at 0x17F is still accepted.
TEST_F(BridgeAccess, RefusesRunsPastTheLastRegisterAndMeaninglessLengths) {
    std::vector<uint8_t> bytes(200);
    EXPECT_FALSE(device().bridgeAccess(kWrite, 201, 0x100, bytes.data()));
    EXPECT_FALSE(device().bridgeAccess(kRead, 1, 0x10, bytes.data()));
    EXPECT_FALSE(device().bridgeAccess(kRead, 2, 0x10, nullptr));
    EXPECT_TRUE(usb.camera.controlLog().empty());
    EXPECT_TRUE(device().bridgeAccess(kRead, 2, 0x17F, bytes.data()));
}

TEST_F(BridgeAccess, ShortReadIsAFailure) {
    usb.camera.setRegister(0x0A, 0x82);
    // Only the first control read is cut to 3 of its 5 bytes, so the retry below reads in full.
    usb.camera.shortenControlRead(1, 3);
    uint8_t window[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_FALSE(device().bridgeAccess(kRead, 6, 0x0A, window));
    EXPECT_TRUE(device().bridgeAccess(kRead, 6, 0x0A, window));
    EXPECT_EQ(window[0], 0x82);
}

// silentTimes is how many requests the camera leaves unanswered. attempts is the number of vendor
// requests expected on the wire.
struct RetryCase {
    uint32_t silentTimes;
    bool succeeds;
    size_t attempts;
};

void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.silentTimes << " times not responding"; }

class BridgeAccessRetry : public BridgeAccess, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(BridgeAccessRetry, RetriesADeviceThatDoesNotRespondThreeAttemptsInAll) {
    usb.camera.setRegister(0x99, 0x42);
    usb.camera.notRespond(GetParam().silentTimes);
    uint8_t value = 0;
    EXPECT_EQ(device().bridgeAccess(kRead, 2, 0x99, &value), GetParam().succeeds);
    EXPECT_EQ(usb.camera.vendorLog().size(), GetParam().attempts);
    // On failure the buffer keeps its 0.
    EXPECT_EQ(value, GetParam().succeeds ? 0x42 : 0);
}

// With 1 or 2 silences the next attempt answers, giving 2 or 3 requests. With 3 or 5 silences all
// three attempts fail, so the count stops at 3.
INSTANTIATE_TEST_SUITE_P(Usb, BridgeAccessRetry,
                         ::testing::Values(RetryCase{1, true, 2}, RetryCase{2, true, 3},
                                           RetryCase{3, false, 3}, RetryCase{5, false, 3}));

TEST_F(BridgeAccess, OtherFailuresAreNotRetried) {
    // A refused request is answered with an error rather than silence, and is tried only once.
    usb.camera.refuseControlRequest(1);
    uint8_t value = 0;
    EXPECT_FALSE(device().bridgeAccess(kRead, 2, 0x99, &value));
    EXPECT_EQ(usb.camera.vendorLog().size(), 1u);
}

TEST_F(BridgeAccess, TimedOutRequestFailsAndLeavesNoPendingIrp) {
    const int64_t irpsBefore = kernel::poolUsage(kernel::kIrpPoolTag).allocations;
    usb.camera.neverAnswerControlRequest(1);
    uint8_t value = 0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(device().bridgeAccess(kRead, 2, 0x01, &value));
    // The lower bound shows the call waited out a time-out of about two seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1990));
    // The IRP pool count returns to its baseline, so the timed-out request's IRP was not left
    // allocated.
    EXPECT_EQ(kernel::poolUsage(kernel::kIrpPoolTag).allocations, irpsBefore);
    ASSERT_TRUE(usb.stopButton());
    // Stopping the button transfer and waiting for the host to go idle shows no transfer was left
    // pending.
    EXPECT_TRUE(usb.host.waitUntilIdle(2000));
    EXPECT_EQ(usb.camera.vendorLog().size(), 1u);  // a time-out is not retried
    EXPECT_TRUE(device().bridgeAccess(kRead, 2, 0x01, &value));  // the camera answers again
}

TEST_F(BridgeAccess, UnpluggedCameraFailsAtOnce) {
    usb.host.unplug();
    uint8_t value = 0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(device().bridgeAccess(kWrite, 2, 0xF1, &value));
    // An unplugged camera fails well under the time-out, so no request waits for an answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace vxcam::test
