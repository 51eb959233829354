// Clocks and frame timing of the HV7131R, HV7131GP, MI0360, MT9V111 and PAS202 classes:
// SetFrameRate's choice of clocks and blanking against rates worked out by hand, the rate it
// returns against what the queries read back from the chip, refused rates, and the queries
// themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sensor_rig.h"
#include "sensors/hv7131gp_sensor.h"
#include "sensors/hv7131r_sensor.h"
#include "sensors/mi0360_sensor.h"
#include "sensors/pas202_registers.h"
#include "sensors/pas202_sensor.h"

namespace vxcam::test {
namespace {

constexpr uint32_t kTypes[] = {sensor_type::kHV7131R, sensor_type::kHV7131GP,
                               sensor_type::kMI0360, sensor_type::kMT9V111,
                               sensor_type::kPAS202};

// What the bridge holds: clock select (0x01 bit 6) and sensor clock divider (0x17 bits 4..0).
uint8_t clockSelect(const Rig& r) { return (r.bus.reg(0x01) >> 6) & 1; }
uint8_t bridgeDivider(const Rig& r) { return r.bus.reg(0x17) & 0x1F; }

// A camera set up as streaming starts: registers initialised, bridge settings as given.
void prepare(Rig& r, int32_t clockMode, int32_t bandwidthIndex = 0, uint16_t scale = 0) {
    ASSERT_TRUE(r.sensor->InitRegisters());
    ASSERT_TRUE(r.asic.SetClockMode(clockMode));
    ASSERT_TRUE(r.asic.SetBandwidthIndex(bandwidthIndex));
    ASSERT_TRUE(r.asic.WriteField(asic_field::kScaleMode, scale));
    r.clearLogs();
}

// HV7131R straight after construction (frame extension off), unscaled, 24 MHz, widest
// packets, 30 frames a second: the rate is limited to what a 6 MHz pixel clock gives with the
// shortest blanking, 6,000,000 / 418,200.
TEST(SensorTiming, Hv7131rWorkedExample) {
    Rig r(sensor_type::kHV7131R);
    ASSERT_TRUE(r.asic.SetClockMode(0));
    ASSERT_TRUE(r.asic.SetBandwidthIndex(0));
    ASSERT_TRUE(r.asic.WriteField(asic_field::kScaleMode, 0));
    r.clearLogs();

    const double reached = r.sensor->SetFrameRate(30.0);
    EXPECT_NEAR(reached, 14.35, 0.005);
    EXPECT_DOUBLE_EQ(reached, 6'000'000.0 / 418'200.0);
    EXPECT_EQ(r.sensor->FrameLengthValue(), 418'200u);
    EXPECT_EQ(r.sensor->FirstDivider(), 0);
    EXPECT_EQ(r.sensor->MclkDivider(), 2u);

    // 24 MHz, divided by 2 on the bridge; the sensor divider at 0, then hb = 208, vb = 8.
    EXPECT_EQ(clockSelect(r), 0);
    EXPECT_EQ(bridgeDivider(r), 2);
    EXPECT_EQ(r.chip.writes(), (Writes{{0x01, 0}, {0x20, 0}, {0x21, 208}, {0x22, 0}, {0x23, 8}}));
    EXPECT_EQ(r.sensor->GetPixelClock(), 6'000'000u);
    EXPECT_DOUBLE_EQ(r.sensor->GetFrameRate(), reached);

    // 2^24 - 1 clocks at 6 MHz with the sensor divider at 0, at 46,875 Hz with it at 7.
    const auto& hv = static_cast<const SensorHV7131R&>(*r.sensor);
    EXPECT_NEAR(hv.MaxExposureTime(0), 2.7962025, 1e-6);
    EXPECT_NEAR(hv.MaxExposureTime(7), 357.91392, 1e-4);
    EXPECT_EQ(hv.MaxExposureTime(8), 0.0);

    // An exposure of 600,000 clocks (0.1 s) outlasts the 418,200-clock frame: the frame
    // becomes 600,000 + 8 x 850 clocks.
    ASSERT_TRUE(r.sensor->SetExposure(600'000, 0));
    EXPECT_DOUBLE_EQ(r.sensor->GetExposureTime(), 0.1);
    EXPECT_DOUBLE_EQ(r.sensor->GetFrameRate(), 6'000'000.0 / 606'800.0);
    EXPECT_DOUBLE_EQ(r.sensor->GetFrameRateForExposure(600'000, 1), 3'000'000.0 / 606'800.0);
    EXPECT_DOUBLE_EQ(r.sensor->GetFrameRateForExposure(1000, 0), reached);
    EXPECT_EQ(r.sensor->GetFrameRateForExposure(1000, 31), 0.0);  // no clock left
    EXPECT_EQ(r.sensor->GetLineLength(), 0u);
    EXPECT_EQ(r.sensor->GetFrameLength(), 0u);
}

TEST(SensorTiming, Pas202FrameLengthJoinsItsTwoRegisters) {
    Rig r(sensor_type::kPAS202);
    r.chip.setReg(0x04, 1);
    r.chip.setReg(0x05, 0xFF);  // bits 7..6 are not part of the frame length
    ASSERT_TRUE(r.sensor->ReadRegisters(0x04, nullptr, 2, true));
    EXPECT_EQ(r.sensor->GetFrameLength(), 128u);
}

// A divider register of 0 gives no pixel clock; nothing divides by it.
TEST(SensorTiming, Pas202WithoutDividerHasNoClock) {
    Rig r(sensor_type::kPAS202);
    ASSERT_EQ(r.sensor->Field(pas202::kDivider).value, 0);
    ASSERT_TRUE(r.sensor->SetExposure(1000, 0));
    EXPECT_EQ(r.sensor->GetPixelClock(), 0u);
    EXPECT_EQ(r.sensor->GetFrameRate(), 0.0);
    EXPECT_EQ(r.sensor->GetExposureTime(), 0.0);
    EXPECT_EQ(r.sensor->GetFrameRateForExposure(1000, 0), 0.0);
    EXPECT_EQ(r.sensor->GetFrameRateForExposure(1000, -3), 0.0);
}

struct RateCase {
    uint32_t type;
    double fps;
    int32_t clockMode;
    int32_t bandwidthIndex;
    uint16_t scale;
    // Worked out by hand from the bridge and chip arithmetic:
    uint8_t clockSelect;
    uint8_t bridgeDivider;
    int32_t firstDivider;
    uint32_t frameLength;
    double reached;  // to 6 decimals
};

// Registers the queries read: the range read back from the chip before querying again.
struct TimingRegisters {
    uint16_t first;
    uint16_t count;
};

TimingRegisters timingRegisters(uint32_t type) {
    switch (type) {
        case sensor_type::kHV7131R:
            return {0x01, 0x23};  // 0x01 .. 0x23
        case sensor_type::kHV7131GP:
            return {0x02, 0x12};  // 0x02 .. 0x13
        case sensor_type::kMI0360:
            return {0x04, 0x2D};  // 0x04 .. 0x30
        case sensor_type::kMT9V111:
            return {0x04, 3};  // 0x04 .. 0x06
        default:
            return {0x02, 4};  // 0x02 .. 0x05
    }
}

// How far the rate SetFrameRate returns may lie from the one the chip's registers give.
// HV7131GP and PAS202 (with an even horizontal blank, as in every case here) count exactly
// as the chip does. HV7131R counts the frame extension at the shortest line (2880 clocks),
// the chip as 4 x hb + 2048: a few clocks in a frame of 400,000 or more. MI0360's line as
// its registers count it (0x05 + 0x04 + 1 + overhead, 0x04 = 642) is one clock longer than
// SetFrameRate's and its frame (0x06 + 483) one line longer: at most 1/760 + 1/510.
// MT9V111's line (0x05 + 0x04 + 114, 0x04 = 647) is 7 clocks shorter and its frame
// (0x06 + 489) 2 lines longer: at most 7/777 + 2/490.
double tolerance(uint32_t type) {
    switch (type) {
        case sensor_type::kHV7131R:
            return 1e-4;
        case sensor_type::kMI0360:
            return 0.004;
        case sensor_type::kMT9V111:
            return 0.013;
        default:
            return 1e-12;
    }
}

TEST(SensorTiming, SetFrameRateChoosesClocksAndBlanking) {
    using namespace sensor_type;
    const RateCase cases[] = {
        // HV7131R after initialisation: frame extension on (2880 clocks at hb = 208).
        {kHV7131R, 5, 0, 0, 0, 0, 2, 0, 1'199'680, 5.001334},
        {kHV7131R, 15, 1, 0, 0, 1, 2, 0, 799'330, 15.012573},  // needs 25 MHz: 48
        {kHV7131R, 30, 2, 0, 0, 1, 2, 0, 421'080, 28.498148},  // 12 MHz pixel clock at most
        // A twentieth of a frame a second: the bridge divider goes to 4, vertical blank
        // stops at 65535 and the line takes the rest (hb = 266).
        {kHV7131R, 0.05, 0, 0, 0, 0, 4, 0, 59'948'132, 0.050043},
        {kHV7131GP, 5, 2, 0, 0, 1, 2, 0, 2'399'550, 5.000938},
        {kHV7131GP, 15, 0, 0, 0, 0, 2, 0, 418'200, 14.347202},
        {kHV7131GP, 30, 1, 0, 0, 1, 2, 0, 418'200, 28.694405},
        {kHV7131GP, 30, 2, 1, 0, 1, 2, 0, 2'449'700, 4.898559},  // 128-byte packets
        {kHV7131GP, 30, 0, 0, 1, 0, 1, 0, 418'200, 28.694405},   // scaled: divider from 1
        // MI0360 after initialisation: line overhead 113, so 764 clocks at the shortest.
        {kMI0360, 5, 0, 0, 0, 0, 2, 0, 1570, 5.002168},
        {kMI0360, 15, 1, 0, 0, 0, 2, 0, 523, 15.016067},  // needs 23.4 MHz: stays at 24
        {kMI0360, 30, 2, 0, 0, 1, 2, 0, 523, 30.032134},
        {kMI0360, 1.5, 0, 0, 0, 0, 2, 0, 4577, 1.501606},  // vertical blank at 4095
        {kMI0360, 1, 0, 0, 0, 0, 2, 1, 4577, 1.001071},    // prescaler 1
        {kMT9V111, 5, 1, 0, 0, 0, 2, 2, 1544, 5.001300},
        {kMT9V111, 15, 2, 0, 0, 1, 2, 2, 1029, 15.008761},
        {kMT9V111, 30, 0, 0, 0, 0, 2, 2, 515, 14.994190},
        {kMT9V111, 30, 0, 0, 1, 0, 2, 2, 515, 14.994190},  // scaled: the chip still halves its clock
        {kPAS202, 5, 2, 0, 0, 1, 1, 4, 2'399'376, 5.001300},
        {kPAS202, 15, 0, 0, 0, 0, 1, 4, 399'896, 15.003901},
        {kPAS202, 30, 1, 0, 0, 1, 1, 4, 399'896, 30.007802},
        {kPAS202, 30, 0, 0, 1, 0, 1, 2, 399'896, 30.007802},  // scaled: divider from 2
        {kPAS202, 1, 0, 0, 0, 0, 1, 7, 3'428'452, 1.000035},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << chipModels()[c.type].name << " " << c.fps
                                          << " fps, clock mode " << c.clockMode);
        Rig r(c.type);
        prepare(r, c.clockMode, c.bandwidthIndex, c.scale);
        const double reached = r.sensor->SetFrameRate(c.fps);
        EXPECT_NEAR(reached, c.reached, 5e-7);
        EXPECT_EQ(clockSelect(r), c.clockSelect);
        EXPECT_EQ(bridgeDivider(r), c.bridgeDivider);
        EXPECT_EQ(r.sensor->FirstDivider(), c.firstDivider);
        EXPECT_EQ(r.sensor->MclkDivider(), c.bridgeDivider);
        EXPECT_EQ(r.sensor->FrameLengthValue(), c.frameLength);

        // The rate the chip's registers give, read back from the chip.
        const TimingRegisters regs = timingRegisters(c.type);
        ASSERT_TRUE(r.sensor->ReadRegisters(regs.first, nullptr, regs.count, true));
        EXPECT_NEAR(r.sensor->GetFrameRate() / reached, 1.0, tolerance(c.type));
        // A short exposure keeps the frame, so its rate at the divider setting the chip holds
        // is the chip's rate: that setting is the MI0360 prescaler or the PAS202 divider
        // just chosen, and 0 for the HV7131 sensor divider and MT9V111's fixed halving.
        const bool dividerInChip = c.type == kMI0360 || c.type == kPAS202;
        EXPECT_DOUBLE_EQ(
            r.sensor->GetFrameRateForExposure(1, dividerInChip ? c.firstDivider : 0),
            r.sensor->GetFrameRate());
    }
}

// The chip sees the prescaler, then the blanking, each as its own write; PAS202's three
// timing registers go as one run and are then latched.
TEST(SensorTiming, RegisterWritesInOrder) {
    Rig mi(sensor_type::kMI0360);
    prepare(mi, 0);
    mi.sensor->SetFrameRate(5);
    EXPECT_EQ(mi.chip.writes(), (Writes{{0x0A, 0}, {0x06, 1088}, {0x05, 9}}));
    ASSERT_EQ(mi.bus.writesTo(0x17).size(), 1u);
    EXPECT_EQ(bridgeDivider(mi), 2);

    Rig pas(sensor_type::kPAS202);
    prepare(pas, 0);
    pas.sensor->SetFrameRate(15);
    // hb = 120: 0x03 = 64; 518 lines of 772 clocks: frame register 517 = 8 << 6 | 5.
    EXPECT_EQ(pas.chip.writes(),
              (Writes{{0x02, 4}, {0x03, 64}, {0x04, 8}, {0x05, 5}, {0x11, 0x07}}));
    EXPECT_EQ(pas.bus.transfersTo(0x40).size(), 3u);
    EXPECT_EQ(static_cast<const SensorPAS202&>(*pas.sensor).FrameLines(), 517);
}

// Longest exposures the exposure loops look up, at the clocks and line just chosen; entries
// below the divider SetFrameRate chose are not filled.
TEST(SensorTiming, LongestExposureTables) {
    Rig mi(sensor_type::kMI0360);
    prepare(mi, 0);
    mi.sensor->SetFrameRate(5);
    // Line 9 + 642 + 1 + 113 = 765 clocks; 4095 lines at 12 MHz / (j + 2).
    const auto& m = static_cast<const SensorMI0360&>(*mi.sensor);
    EXPECT_NEAR(m.MaxExposureTime(0), 765.0 * 4095 / 6'000'000, 1e-9);
    EXPECT_NEAR(m.MaxExposureTime(15), 765.0 * 4095 / 705'882, 1e-9);
    EXPECT_EQ(m.MaxExposureTime(16), 0.0);

    Rig pas(sensor_type::kPAS202);
    prepare(pas, 0);
    pas.sensor->SetFrameRate(15);
    // Line 2 x 64 + 644 = 772 clocks; 4095 lines at 24 MHz / j from the divider (4) up.
    const auto& p = static_cast<const SensorPAS202&>(*pas.sensor);
    EXPECT_EQ(p.MaxExposureTime(3), 0.0);
    EXPECT_NEAR(p.MaxExposureTime(4), 0.526890, 1e-6);
    EXPECT_NEAR(p.MaxExposureTime(63), 772.0 * 4095 / 380'952, 1e-9);
    EXPECT_EQ(p.MaxExposureTime(64), 0.0);

    Rig gp(sensor_type::kHV7131GP);
    prepare(gp, 2);
    gp.sensor->SetFrameRate(15);
    // 48 MHz / 2: 2^24 - 1 clocks at 12 MHz >> i.
    const auto& g = static_cast<const SensorHV7131GP&>(*gp.sensor);
    EXPECT_NEAR(g.MaxExposureTime(0), 16'777'215.0 / 12'000'000, 1e-12);
    EXPECT_NEAR(g.MaxExposureTime(3), 16'777'215.0 / 1'500'000, 1e-12);
}

// Lines of exposure beyond the frame stretch it.
TEST(SensorTiming, Mi0360QueriesCountLines) {
    Rig r(sensor_type::kMI0360);
    prepare(r, 0);
    r.sensor->SetFrameRate(15);  // 0x05 = 9, 0x06 = 41: line 765, frame 524 lines
    EXPECT_EQ(r.sensor->GetPixelClock(), 6'000'000u);
    EXPECT_EQ(r.sensor->GetLineLength(), 765u);
    ASSERT_TRUE(r.sensor->SetExposure(100, 0));
    EXPECT_EQ(r.sensor->GetFrameLength(), 524u);
    EXPECT_DOUBLE_EQ(r.sensor->GetFrameRate(), 6'000'000.0 / (765 * 524));
    EXPECT_DOUBLE_EQ(r.sensor->GetFrameRateForExposure(100, 2), 3'000'000.0 / (765 * 524));
    ASSERT_TRUE(r.sensor->SetExposure(1000, 0));
    EXPECT_EQ(r.sensor->GetFrameLength(), 1001u);
    EXPECT_DOUBLE_EQ(r.sensor->GetExposureTime(), 1000.0 * 765 / 6'000'000);
    EXPECT_DOUBLE_EQ(r.sensor->GetFrameRate(), 6'000'000.0 / (765 * 1001));
    EXPECT_EQ(r.sensor->GetFrameRateForExposure(100, -2), 0.0);
}

// A millionth of a frame a second: every divider search runs to its end, and the blanking
// stops at the largest its registers hold instead of wrapping.
TEST(SensorTiming, VeryLowRatesStopAtTheLargestBlanking) {
    struct Case {
        uint32_t type;
        uint8_t bridgeDivider;
        int32_t firstDivider;
        Writes registers;  // as the chip holds them
        double reached;
    };
    const Case cases[] = {
        // hb = 64414 (251, 158), vb = 65535; 24 MHz / 31 halved: 387,096 Hz.
        {sensor_type::kHV7131R, 31, 0, {{0x20, 251}, {0x21, 158}, {0x22, 255}, {0x23, 255}},
         387'096.0 / (65'056.0 * 66'019 + 2880)},
        {sensor_type::kMI0360, 2, 31, {{0x0A, 31}, {0x06, 4095}, {0x05, 1023}},
         363'636.0 / (4577.0 * (1023 + 113 + 642))},
        // The search runs to its last divider; the chip still counts its own 6 MHz.
        {sensor_type::kMT9V111, 2, 31, {{0x06, 4095}, {0x05, 1023}},
         6'000'000.0 / (4582.0 * (1023 + 768))},
        // hb = 502: 0x03 = 255; frame register 0x3FFF.
        {sensor_type::kPAS202, 1, 63, {{0x02, 63}, {0x03, 255}, {0x04, 255}, {0x05, 63}},
         380'952.0 / (16'384.0 * (502 + 652))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(chipModels()[c.type].name);
        Rig r(c.type);
        prepare(r, 0);
        EXPECT_DOUBLE_EQ(r.sensor->SetFrameRate(1e-6), c.reached);
        EXPECT_EQ(bridgeDivider(r), c.bridgeDivider);
        EXPECT_EQ(r.sensor->FirstDivider(), c.firstDivider);
        for (const auto& [reg, value] : c.registers) {
            EXPECT_EQ(r.chip.reg(reg), value) << "register " << reg;
        }
    }
}

TEST(SensorTiming, RefusedRatesChangeNothing) {
    const double refused[] = {0.0, -0.0, -15.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (uint32_t type : kTypes) {
        SCOPED_TRACE(chipModels()[type].name);
        Rig r(type);
        prepare(r, 2);
        ASSERT_GT(r.sensor->SetFrameRate(15), 0.0);
        const int32_t first = r.sensor->FirstDivider();
        const uint32_t mclk = r.sensor->MclkDivider();
        const uint32_t frame = r.sensor->FrameLengthValue();
        const double rate = r.sensor->GetFrameRate();
        r.clearLogs();
        for (double fps : refused) {
            EXPECT_EQ(r.sensor->SetFrameRate(fps), -1.0) << fps;
        }
        EXPECT_TRUE(r.bus.bridgeWrites.empty());
        EXPECT_TRUE(r.chip.log.empty());
        EXPECT_EQ(r.sensor->FirstDivider(), first);
        EXPECT_EQ(r.sensor->MclkDivider(), mclk);
        EXPECT_EQ(r.sensor->FrameLengthValue(), frame);
        EXPECT_EQ(r.sensor->GetFrameRate(), rate);
    }
}

// The MT9V111 always halves its clock (6 MHz from the 12 MHz the bridge gives it here) and
// no register divides it further: the blanking is counted in that clock, scaled or not, and
// the slowest rate is what the widest blanking gives, whatever divider the search reached.
TEST(SensorTiming, Mt9v111BlankingCountsTheChipsOwnClock) {
    struct Case {
        double fps;
        uint16_t scale;
        int32_t firstDivider;
        uint16_t vb, hb;
        double reached;
    };
    const Case cases[] = {
        {30, 0, 2, 28, 9, 6'000'000.0 / (777 * 515)},  // the chip's fastest, 15 frames a second
        {30, 1, 2, 28, 9, 6'000'000.0 / (777 * 515)},
        // 20,000,000 clocks a frame asked: both blanks at their largest, 1791 x 4582 clocks.
        {0.3, 1, 9, 4095, 1023, 6'000'000.0 / (1791 * 4582)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fps << " fps, scale " << c.scale);
        Rig r(sensor_type::kMT9V111);
        prepare(r, 0, 0, c.scale);
        EXPECT_DOUBLE_EQ(r.sensor->SetFrameRate(c.fps), c.reached);
        EXPECT_EQ(r.sensor->FirstDivider(), c.firstDivider);
        EXPECT_EQ(r.sensor->MclkDivider(), 2u);
        EXPECT_EQ(r.chip.reg(0x06), c.vb);
        EXPECT_EQ(r.chip.reg(0x05), c.hb);
    }
}

}  // namespace
}  // namespace vxcam::test
