/*
 * Exercises the simulated camera's picture stream end to end through StreamRig, in a fixed order:
 * set up the bridge at 64 x 48, write registers or tables, select an alternate setting, start the
 * reads, turn video on, then read a number of transfers. ParsedStream splits the good received
 * bytes into frames, each with a slot, a scan and a trailer. The trailer's statistics header
 * carries a sequence number that ties the frame to the stream's own FrameRecord list. The tests
 * decode scans with the reference decoder and compare them against a directly rendered picture.
 * They also check bank switching, replay, the statistics sums and each injected fault.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "imaging/frame_statistics.h"
#include "jpeg_test_frames.h"
#include "sim/slot_hash.h"
#include "sim/statistics_header.h"
#include "stream_rig.h"

namespace vxcam::test {
namespace {

using sim::FaultRule;
using sim::FrameRecord;
using sim::StreamFault;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

// Mean absolute difference per sample, read over a's length, so b must be at least as long. An
// empty a gives 0 / 0, which is NaN, and every EXPECT_LT on it fails.
double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(int(a[i]) - int(b[i]));
    }
    return sum / double(a.size());
}

// Renders the scene straight into a picture of the test's window size, with no stream or
// compression in between. It is the reference that decoded frames are measured against.
sim::Picture422 expectedPicture(sim::Scene scene, uint32_t frame) {
    sim::RenderSettings settings;
    settings.scene = scene;
    settings.frameIndex = frame;
    settings.windowWidth = kWidth;
    settings.windowHeight = kHeight;
    sim::Picture422 picture;
    sim::FrameMeasurements measured;
    sim::SceneRenderer::render(settings, picture, measured);
    return picture;
}

// How the stream reaches the receiver.
struct RouteCase {
    const char* name;
    // Any nonzero alternate is isochronous, with its packet size taken from
    // CameraDescriptors::isoPacketSize.
    uint8_t alternate;  // 0: bulk
    // The number of transfers passed to rig.read; it must be enough to carry at least three whole
    // frames at this route's packet size.
    size_t transfers;
};

class PictureStreamRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(PictureStreamRoute, IsMarkerHeaderAndScanFramesThatDecodeToTheScene) {
    const RouteCase& c = GetParam();
    StreamRig rig;
    rig.setUpBridge(kWidth, kHeight);
    // The decoder is given these same tables later, because a frame carries only scan bytes and
    // MakeJpegFile rebuilds the JPEG file around them.
    const sim::QuantTables tables = jpegtest::QualityLevel(0);
    rig.loadTables(tables, 1);
    ASSERT_EQ(rig.selectAlternate(c.alternate), STATUS_SUCCESS);
    // The flag is true exactly when the route is isochronous, that is, when the alternate is
    // nonzero.
    rig.start(c.alternate != 0);
    rig.videoOn(true);
    rig.read(c.transfers);

    const std::vector<uint8_t> bytes = rig.goodBytes();
    for (const StreamRig::Packet& p : rig.received) {
        // Without faults every packet is full: the alternate's iso size, or 1024 bytes on bulk.
        EXPECT_EQ(p.bytes.size(), c.alternate ? sim::CameraDescriptors::isoPacketSize(c.alternate) : 1024u);
    }
    const ParsedStream parsed = ParsedStream::parse(bytes);
    // The stream must open on a marker, so the first parsed frame is whole and not the tail of an
    // earlier one.
    ASSERT_TRUE(parsed.startsWithMarker);
    // Three frames are needed so the sequence chain below is checked over more than one step.
    ASSERT_GE(parsed.frames.size(), 3u);
    const std::vector<FrameRecord> record = rig.camera.pictureStream().record();
    jpegtest::ReferenceDecoder decoder;
    const sim::Picture422 expected = expectedPicture(sim::Scene::ColourBars, 0);
    // Each frame's slot opens with a header carrying the previous frame's sequence and closes with
    // its own. The first frame therefore leads with 0 and trails with 1, the next leads with 1 and
    // trails with 2, and so on.
    uint32_t previous = 0;
    for (const ParsedStream::Frame& frame : parsed.frames) {
        const uint32_t sequence = sim::StatisticsHeader::sequenceOf(frame.trailer());
        EXPECT_EQ(sim::StatisticsHeader::sequenceOf(frame.slot), previous) << "leading header";
        EXPECT_EQ(sequence, previous + 1);
        previous = sequence;
        // The record is searched by sequence rather than by position.
        auto entry = std::find_if(record.begin(), record.end(),
                                  [&](const FrameRecord& r) { return r.sequence == sequence; });
        ASSERT_NE(entry, record.end());
        EXPECT_TRUE(entry->intact);
        EXPECT_TRUE(entry->complete);
        // Length and hash prove that the slot arrived byte for byte as the stream recorded sending
        // it.
        EXPECT_EQ(entry->slotLength, frame.slot.size());
        EXPECT_EQ(entry->slotHash, sim::SlotHash::of(frame.slot));

        jpegtest::Picture422 decoded;
        ASSERT_TRUE(decoder.DecodeRaw(jpegtest::MakeJpegFile(frame.scan(), tables, kWidth, kHeight), &decoded))
            << decoder.error();
        // At the finest level the scan decodes to within 3 levels, on average, of the uncompressed
        // bars in every plane. Every frame is compared with frame 0's render.
        EXPECT_LT(meanDifference(decoded.y, expected.y), 3.0);
        EXPECT_LT(meanDifference(decoded.cb, expected.cb), 3.0);
        EXPECT_LT(meanDifference(decoded.cr, expected.cr), 3.0);
        EXPECT_NEAR(decoded.y[0], 180, 6);               // the white bar on the left
        EXPECT_NEAR(decoded.y[kWidth - 1], 16, 6);       // the black bar on the right
    }
}

// Larger iso packets need fewer transfers to deliver three frames: 8 transfers at alternate 8
// against 40 at alternate 1 or on bulk. The name lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(Sim, PictureStreamRoute,
                         ::testing::Values(RouteCase{"IsoSmallPackets", 1, 40}, RouteCase{"IsoLargePackets", 8, 8},
                                           RouteCase{"Bulk", 0, 40}),
                         [](const ::testing::TestParamInfo<RouteCase>& param) { return std::string(param.param.name); });

TEST(PictureStream, SendsNothingWhileVideoIsOff) {
    StreamRig rig;
    rig.setUpBridge(kWidth, kHeight);
    ASSERT_EQ(rig.selectAlternate(8), STATUS_SUCCESS);
    ASSERT_EQ(rig.writeRegister(0x01, 0x0B), STATUS_SUCCESS);  // every bit but video on
    rig.start(true);
    // Before video is on, no read completes within the wait and no packet is counted.
    EXPECT_FALSE(rig.completedWithin(100));
    EXPECT_EQ(rig.camera.pictureStream().counters().packets, 0u);
    EXPECT_FALSE(rig.camera.pictureStream().streaming());
    rig.videoOn(true);
    rig.read(4);
    EXPECT_TRUE(rig.camera.pictureStream().waitForFrames(1, 2000));
    rig.videoOn(false);
    // Stopping is not immediate after video goes off, so streaming is polled up to 1000 times, 1
    // ms apart.
    for (int i = 0; i < 1000 && rig.camera.pictureStream().streaming(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(rig.camera.pictureStream().streaming());
    // Once stopped, the packet count must stay unchanged over the next 100 ms.
    const uint64_t packets = rig.camera.pictureStream().counters().packets;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.camera.pictureStream().counters().packets, packets);
}

// The bank select copies the staged tables into the bank it changes to; each frame uses the
// bank selected when it starts and says so in its header.
TEST(PictureStream, CompressesWithTheBankSelectedAtTheFrameStart) {
    StreamRig rig;
    rig.setUpBridge(kWidth, kHeight);
    ASSERT_EQ(rig.selectAlternate(8), STATUS_SUCCESS);
    const jpegtest::QuantTables fine = jpegtest::QualityLevel(0);
    // Two far-apart levels, 0 and 25, so frames from the two banks differ clearly after decoding.
    const jpegtest::QuantTables coarse = jpegtest::QualityLevel(25);
    rig.loadTables(fine, 1);
    EXPECT_EQ(rig.camera.quantBank(1), fine);
    std::vector<uint8_t> staged(coarse.luma.begin(), coarse.luma.end());
    // A write to 0x100 only stages the luma table. The bank keeps its tables until loadTables
    // selects it.
    ASSERT_EQ(rig.writeRegisters(0x100, staged), STATUS_SUCCESS);
    EXPECT_EQ(rig.camera.quantBank(1), fine);  // staged only
    rig.start(true);
    rig.videoOn(true);
    rig.read(6);
    // This is loaded after six transfers, so the stream holds frames from bank 1 followed by
    // frames from bank 0.
    rig.loadTables(coarse, 0);  // while streaming: from the next frame on
    EXPECT_EQ(rig.camera.quantBank(0), coarse);
    rig.read(6);

    const ParsedStream parsed = ParsedStream::parse(rig.goodBytes());
    ASSERT_GE(parsed.frames.size(), 2u);
    jpegtest::ReferenceDecoder decoder;
    const sim::Picture422 expected = expectedPicture(sim::Scene::ColourBars, 0);
    // Indexed by the trailer's bank field, which is 0 or 1 here.
    uint32_t banks[2] = {};
    for (const ParsedStream::Frame& frame : parsed.frames) {
        FrameStatistics stats;
        ASSERT_TRUE(stats.Parse(frame.trailer()));
        banks[stats.bank] += 1;
        // Each frame is decoded with the tables of the bank its own trailer names. A frame
        // compressed with the other bank would miss the bound below.
        const jpegtest::QuantTables& tables = stats.bank == 1 ? fine : coarse;
        jpegtest::Picture422 decoded;
        ASSERT_TRUE(decoder.DecodeRaw(jpegtest::MakeJpegFile(frame.scan(), tables, kWidth, kHeight), &decoded));
        // The bound is 1.5 at the fine level and 8 at the coarse one, whose coarser steps lose
        // more.
        EXPECT_LT(meanDifference(decoded.y, expected.y), stats.bank == 1 ? 1.5 : 8.0);
    }
    // Both banks must appear, proving the switch took effect in the middle of the stream.
    EXPECT_GT(banks[1], 0u);
    EXPECT_GT(banks[0], 0u);
}

// Replay resends one compressed picture: only the headers change from frame to frame. Without
// it the moving scene gives every frame a scan of its own.
class PictureStreamReplay : public ::testing::TestWithParam<bool> {};

TEST_P(PictureStreamReplay, ResendsOneScanOrEncodesEveryFrame) {
    const bool replay = GetParam();
    StreamRig rig;
    rig.setUpBridge(kWidth, kHeight);
    // The moving scene changes from frame to frame, so without replay no two scans match.
    rig.camera.pictureStream().setScene(sim::Scene::Moving);
    rig.camera.pictureStream().setReplay(replay);
    ASSERT_EQ(rig.selectAlternate(8), STATUS_SUCCESS);
    rig.start(true);
    rig.videoOn(true);
    rig.read(4);
    const ParsedStream parsed = ParsedStream::parse(rig.goodBytes());
    ASSERT_GE(parsed.frames.size(), 4u);
    const std::vector<FrameRecord> record = rig.camera.pictureStream().record();
    // Neighbouring frames' scans must be byte-equal exactly when replay is on. Record entries are
    // paired with parsed frames by index.
    for (size_t i = 1; i < parsed.frames.size(); ++i) {
        const std::span<const uint8_t> a = parsed.frames[i - 1].scan(), b = parsed.frames[i].scan();
        EXPECT_EQ(std::equal(a.begin(), a.end(), b.begin(), b.end()), replay) << i;
        EXPECT_NE(record[i - 1].slotHash, record[i].slotHash);  // the sequence numbers differ
    }
}

// Runs once with replay off and once with it on.
INSTANTIATE_TEST_SUITE_P(Sim, PictureStreamReplay, ::testing::Bool());

// Statistics against the picture, read with the driver's own trailer parser.
struct StatisticsCase {
    const char* name;
    sim::Scene scene;
    std::array<uint8_t, 3> gains;  // registers 0x05 (R), 0x07 (G), 0x06 (B)
    bool straightGamma;            // a straight gamma curve: the statistics follow the light
    // Runs on the first frame's parsed statistics, after the common checks.
    std::function<void(const FrameStatistics&)> check;
};

class PictureStreamStatistics : public ::testing::TestWithParam<StatisticsCase> {};

TEST_P(PictureStreamStatistics, DescribeThePicture) {
    const StatisticsCase& c = GetParam();
    StreamRig rig;
    rig.setUpBridge(kWidth, kHeight);
    ASSERT_EQ(rig.writeRegister(0x05, c.gains[0]), STATUS_SUCCESS);
    ASSERT_EQ(rig.writeRegister(0x07, c.gains[1]), STATUS_SUCCESS);
    ASSERT_EQ(rig.writeRegister(0x06, c.gains[2]), STATUS_SUCCESS);
    // Seventeen curve points from 0x20 to 0x30 get 16 x k, the last clipped from 256 to 255. The
    // curve is then straight, and gain ratios pass unchanged into the sums.
    for (uint16_t k = 0; c.straightGamma && k < 17; ++k) {
        ASSERT_EQ(rig.writeRegister(uint16_t(0x20 + k), uint8_t(std::min(255, 16 * k))), STATUS_SUCCESS);
    }
    rig.camera.pictureStream().setScene(c.scene);
    ASSERT_EQ(rig.selectAlternate(8), STATUS_SUCCESS);
    rig.start(true);
    rig.videoOn(true);
    rig.read(4);
    const ParsedStream parsed = ParsedStream::parse(rig.goodBytes());
    ASSERT_GE(parsed.frames.size(), 1u);
    FrameStatistics stats;
    // Only the first frame's trailer is checked; every case uses an unchanging scene.
    ASSERT_TRUE(stats.Parse(parsed.frames[0].trailer()));
    // Neither the uncompressed flag nor the overflow flag may be set in a fault-free stream.
    EXPECT_EQ(stats.noCompression, 0u);
    EXPECT_EQ(stats.overflow, 0u);
    c.check(stats);
}

// 128 x 3072 pixels / 288 gives about 1365.3, the sum each of the nine AE windows reports when the
// whole picture is grey 128.
constexpr double kGreySum = 128.0 * kWidth * kHeight / 288;  // mean 128 over the whole window

INSTANTIATE_TEST_SUITE_P(
    Sim, PictureStreamStatistics,
    ::testing::Values(
        StatisticsCase{"FlatGreyGivesEqualWindows", sim::Scene::FlatGrey, {32, 32, 32}, false,
                       [](const FrameStatistics& s) {
                           // Each of the nine windows must be within 1 of that sum.
                           for (uint32_t sum : s.aeSum) {
                               EXPECT_NEAR(sum, kGreySum, 1.0);
                           }
                           EXPECT_EQ(s.whiteSum[0] + s.whiteSum[1] + s.whiteSum[2], 0u);  // no white pixel
                           // Picture sums are means times 512, so grey 128 gives 65536.
                           EXPECT_NEAR(s.pictureSum[0], 128 * 512, 2);
                           EXPECT_EQ(s.pictureSum[0], s.pictureSum[2]);
                       }},
        StatisticsCase{"RedCastShowsInThePictureSums", sim::Scene::FlatGrey, {64, 32, 0}, true,
                       [](const FrameStatistics& s) {  // gains 1.5, 1.0, 0.5
                           // With the straight curve, red over green comes out at 1.5 and blue
                           // over green at 0.5, the ratio of the gains.
                           EXPECT_NEAR(double(s.pictureSum[0]) / s.pictureSum[1], 1.5, 0.01);
                           EXPECT_NEAR(double(s.pictureSum[2]) / s.pictureSum[1], 0.5, 0.01);
                       }},
        StatisticsCase{"MarkBrightensTheTopLeftWindowOnly", sim::Scene::Mark, {32, 32, 32}, false,
                       [](const FrameStatistics& s) {
                           // Window 0, the top-left, must be over three times window 8, the
                           // bottom-right, and brighter than every other window.
                           EXPECT_GT(s.aeSum[0], 3 * s.aeSum[8]);
                           for (size_t i = 1; i < 9; ++i) {
                               EXPECT_LT(s.aeSum[i], s.aeSum[0]) << i;
                           }
                           // The mark yields white pixels, and their red sum matches their green
                           // sum to within 1 %.
                           EXPECT_GT(s.whiteSum[1], 0u);
                           EXPECT_NEAR(double(s.whiteSum[0]) / s.whiteSum[1], 1.0, 0.01);
                       }}),
    [](const ::testing::TestParamInfo<StatisticsCase>& param) { return std::string(param.param.name); });

// Each fault knob does what it says, on a replayed picture (every scan the same) at 1023-byte
// packets; in every case, each frame the record calls intact arrives exactly as recorded.
struct FaultCapture {
    StreamRig& rig;
    ParsedStream parsed;
    std::vector<FrameRecord> record;

    // Linear search by the sequence in each frame's trailer; the first match wins.
    const ParsedStream::Frame* find(uint32_t sequence) const {
        for (const ParsedStream::Frame& f : parsed.frames) {
            if (sim::StatisticsHeader::sequenceOf(f.trailer()) == sequence) {
                return &f;
            }
        }
        return nullptr;
    }
    bool has(uint32_t sequence) const { return find(sequence) != nullptr; }
    // The frame whose closing header carries `sequence` (an empty slot when none arrived).
    const ParsedStream::Frame& frame(uint32_t sequence) const {
        // A 112-byte zero slot is returned so checks that call scan or slot can still run after
        // the non-fatal failure.
        static const ParsedStream::Frame kNone{std::vector<uint8_t>(112)};
        const ParsedStream::Frame* f = find(sequence);
        if (f == nullptr) {
            ADD_FAILURE() << "frame " << sequence << " did not arrive";
            return kNone;
        }
        return *f;
    }
    const FrameRecord& entry(uint32_t sequence) const {
        // A default record is returned after ADD_FAILURE, so the caller's checks read its default
        // fields instead of stopping the test.
        static const FrameRecord kNone{};
        for (const FrameRecord& r : record) {
            if (r.sequence == sequence) {
                return r;
            }
        }
        ADD_FAILURE() << "no record of frame " << sequence;
        return kNone;
    }
};

struct FaultCase {
    const char* name;
    FaultRule rule;
    size_t transfers;
    std::function<void(const FaultCapture&)> check;
};

class PictureStreamFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PictureStreamFault, DoesWhatItSays) {
    const FaultCase& c = GetParam();
    StreamRig rig;
    rig.setUpBridge(kWidth, kHeight);
    sim::PictureStream& stream = rig.camera.pictureStream();
    // Replay makes every scan identical, so frame 3 can be compared against frame 2 to see exactly
    // what a fault changed.
    stream.setReplay(true);
    // The plan holds only this case's rule, so every difference comes from that one fault.
    stream.setFaultPlan(sim::StreamFaultPlan().add(c.rule));
    ASSERT_EQ(rig.selectAlternate(8), STATUS_SUCCESS);
    rig.start(true, 32);
    rig.videoOn(true);
    rig.read(c.transfers);
    FaultCapture capture{rig, ParsedStream::parse(rig.goodBytes()), stream.record()};
    ASSERT_TRUE(capture.parsed.startsWithMarker);
    size_t checked = 0;
    for (const ParsedStream::Frame& f : capture.parsed.frames) {
        const uint32_t sequence = sim::StatisticsHeader::sequenceOf(f.trailer());
        const FrameRecord& r = capture.entry(sequence);
        // Only frames the record calls both intact and complete are held to a byte-for-byte match.
        if (r.intact && r.complete) {
            EXPECT_EQ(r.slotLength, f.slot.size()) << "frame " << sequence;
            EXPECT_EQ(r.slotHash, sim::SlotHash::of(f.slot)) << "frame " << sequence;
            checked += 1;
        }
    }
    // Each fault still leaves at least one frame that arrives as recorded.
    EXPECT_GT(checked, 0u);
    c.check(capture);
}

// Uses at(), so asking for a packet past those received throws instead of reading out of range.
const std::vector<uint8_t>& packetBytes(const FaultCapture& c, size_t i) { return c.rig.received.at(i).bytes; }

INSTANTIATE_TEST_SUITE_P(
    Sim, PictureStreamFault,
    ::testing::Values(
        FaultCase{"ErrorPacket", FaultRule::once(StreamFault::ErrorPacket, 10), 2,
                  [](const FaultCapture& c) {
                      // Packet 10 is flagged with a CRC status, yet the transfer as a whole
                      // succeeds.
                      EXPECT_EQ(c.rig.received[10].status, usb::USBD_STATUS_CRC);
                      EXPECT_EQ(packetBytes(c, 10).size(), 1023u);  // its bytes came, marked bad
                      EXPECT_EQ(c.rig.completions[0].irp, STATUS_SUCCESS);
                      const size_t damaged = size_t(std::count_if(c.record.begin(), c.record.end(), [](const FrameRecord& r) {
                          return !r.intact && sim::has(r.faults, StreamFault::ErrorPacket);
                      }));
                      EXPECT_GE(damaged, 2u);  // 1023 bytes cover parts of two 635-byte frames at least
                  }},
        FaultCase{"ZeroLengthPackets", FaultRule::periodic(StreamFault::ZeroLengthPacket, 3, 5), 2,
                  [](const FaultCapture& c) {
                      EXPECT_TRUE(packetBytes(c, 3).empty());
                      EXPECT_TRUE(packetBytes(c, 8).empty());
                      EXPECT_EQ(packetBytes(c, 4).size(), 1023u);
                      // Empty packets carry no picture bytes, so no frame is damaged.
                      for (const FrameRecord& r : c.record) {
                          EXPECT_TRUE(r.intact);
                      }
                  }},
        FaultCase{"ShortPacket", FaultRule::once(StreamFault::ShortPacket, 4), 2,
                  [](const FaultCapture& c) {
                      // The short packet has 511 bytes, and still no frame is damaged.
                      EXPECT_EQ(packetBytes(c, 4).size(), 511u);
                      EXPECT_TRUE(std::all_of(c.record.begin(), c.record.end(), [](const FrameRecord& r) { return r.intact; }));
                  }},
        FaultCase{"FailedTransfers", FaultRule::failedTransfers(2, 3), 8,
                  [](const FaultCapture& c) {
                      for (size_t i = 0; i < 8; ++i) {
                          const bool failed = i >= 2 && i < 5;
                          EXPECT_EQ(c.rig.completions[i].irp, failed ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS) << i;
                          EXPECT_EQ(c.rig.completions[i].urb,
                                    failed ? usb::USBD_STATUS_DEV_NOT_RESPONDING : usb::USBD_STATUS_SUCCESS) << i;
                      }
                  }},
        FaultCase{"Stall", FaultRule::once(StreamFault::Stall, 2), 6,
                  [](const FaultCapture& c) {
                      EXPECT_EQ(c.rig.completions[2].urb, usb::USBD_STATUS_STALL_PID);
                      EXPECT_EQ(c.rig.completions[5].urb, usb::USBD_STATUS_SUCCESS);  // after the reset
                  }},
        FaultCase{"SplitMarker", FaultRule::once(StreamFault::SplitMarker, 3), 2,
                  [](const FaultCapture& c) {
                      // Looks for a packet boundary falling inside the marker sequence: one packet
                      // ends with the three bytes checked and the next begins with the other
                      // three.
                      bool split = false;
                      for (size_t i = 0; i + 1 < c.rig.received.size(); ++i) {
                          const std::vector<uint8_t>& a = packetBytes(c, i);
                          const std::vector<uint8_t>& b = packetBytes(c, i + 1);
                          split |= a.size() >= 3 && b.size() >= 3 && a[a.size() - 3] == 0xFF &&
                                   a[a.size() - 2] == 0xFF && a.back() == 0x00 && b[0] == 0xC4 && b[1] == 0xC4 &&
                                   b[2] == 0x96;
                      }
                      EXPECT_TRUE(split);
                      // Frame 3 must still be recorded intact and found, so the parser joins a
                      // marker split across packets.
                      EXPECT_TRUE(c.entry(3).intact);
                      EXPECT_TRUE(c.has(3));
                  }},
        FaultCase{"DoubleMarker", FaultRule::once(StreamFault::DoubleMarker, 3), 2,
                  [](const FaultCapture& c) {
                      ASSERT_TRUE(c.has(3));
                      EXPECT_TRUE(c.entry(3).intact);  // the false marker and what follows it are not slot bytes
                      // With replay, frame 3's slot must be exactly as long as frame 2's, proving
                      // the extra bytes were left out of the slot.
                      EXPECT_EQ(c.frame(3).slot.size(), c.frame(2).slot.size());
                  }},
        FaultCase{"BitFlip", FaultRule::once(StreamFault::BitFlip, 3), 2,
                  [](const FaultCapture& c) {
                      ASSERT_TRUE(c.has(3));
                      // One flipped bit marks the picture invalid in the record, while the check
                      // below confirms the scan arrived with only that bit changed.
                      EXPECT_FALSE(c.entry(3).pictureValid);
                      std::span<const uint8_t> a = c.frame(2).scan(), b = c.frame(3).scan();
                      ASSERT_EQ(a.size(), b.size());
                      int bits = 0;
                      for (size_t i = 0; i < a.size(); ++i) {
                          bits += std::popcount(unsigned(a[i] ^ b[i]));
                      }
                      // Across the whole scan, exactly one bit differs from the replayed frame
                      // before it.
                      EXPECT_EQ(bits, 1);
                  }},
        FaultCase{"TruncatedScan", FaultRule::once(StreamFault::TruncatedScan, 3), 2,
                  [](const FaultCapture& c) {
                      ASSERT_TRUE(c.has(3));
                      // The truncated scan is exactly half of the replayed frame 2's scan, integer
                      // division included.
                      EXPECT_EQ(c.frame(3).scan().size(), c.frame(2).scan().size() / 2);
                      EXPECT_FALSE(c.entry(3).pictureValid);
                  }},
        FaultCase{"OversizeFrame", FaultRule::once(StreamFault::OversizeFrame, 3), 24,
                  [](const FaultCapture& c) {
                      ASSERT_TRUE(c.has(3));
                      // Frame 3's slot overruns kSlotSize and is not intact, but frame 4 still
                      // arrives, so the stream recovers.
                      EXPECT_GT(c.frame(3).slot.size(), sim::PictureStream::kSlotSize);
                      EXPECT_FALSE(c.entry(3).intact);
                      EXPECT_TRUE(c.has(4));
                  }},
        FaultCase{"Overflow", FaultRule::once(StreamFault::Overflow, 3), 2,
                  [](const FaultCapture& c) {
                      ASSERT_TRUE(c.has(3));
                      FrameStatistics stats;
                      ASSERT_TRUE(stats.Parse(c.frame(3).trailer()));
                      // The overflow flag is set only on frame 3, with a quality step of at least
                      // one; frame 2's trailer has no flag.
                      EXPECT_EQ(stats.overflow, 1u);
                      EXPECT_GE(stats.qualityStep, 1u);
                      EXPECT_TRUE(c.entry(3).overflow);
                      ASSERT_TRUE(stats.Parse(c.frame(2).trailer()));
                      EXPECT_EQ(stats.overflow, 0u);
                  }},
        FaultCase{"Unplug", FaultRule::once(StreamFault::Unplug, 3), 2,
                  [](const FaultCapture& c) {
                      // After the unplug the host reports no device and the first transfer ends as
                      // not connected. Frame 2 arrived whole, while frame 3 never arrived and is
                      // not intact.
                      EXPECT_FALSE(c.rig.host.plugged());
                      EXPECT_EQ(c.rig.completions[0].irp, usb::STATUS_DEVICE_NOT_CONNECTED);
                      EXPECT_TRUE(c.has(2));
                      EXPECT_FALSE(c.has(3));
                      EXPECT_FALSE(c.entry(3).intact);
                  }}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vxcam::test
