// Clocks and frame timing of the OmniVision (OV7648, OV7630, OV7660), ICM105C and IGT99268
// classes: the rate each reaches for a request, what it writes to the bridge and the chip,
// the timing members it leaves for the exposure loops, and the requests it refuses.
//
// The expected numbers were worked out by hand from the classes' clock rules. One of them in
// full, the OV7648 at 10 frames a second, clock mode 2 (48 MHz), scale 0:
//   frame at the least blanking: 525 lines x 764 clocks = 401100 clocks;
//   bridge divider 1, half clock 24 MHz; dividers from 2 on: 24e6 / d / 401100 is 29.9,
//   19.9, 14.96, 11.97 for d = 2..5 and 9.97 for d = 6, below 10, so d = 5 (prescaler 4),
//   pixel clock 4.8 MHz;
//   4.8e6 / 10 = 480000 clocks a frame, / 525 lines = 914 clocks a line, 150 past 764
//   (0x2B = 150, 0x2A bits 6..5 = 0);
//   rate 4.8e6 / (525 x 914) = 10.003126; longest exposure at prescaler 4:
//   780 x 914 / (24e6 / 5) = 0.148525 s, at prescaler 63: 780 x 914 / (24e6 / 64) = 1.90112 s.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "imaging/asic_field_table.h"
#include "sensor_rig.h"
#include "sensors/icm105c_sensor.h"
#include "sensors/igt99268_sensor.h"
#include "sensors/ov7630_sensor.h"
#include "sensors/ov7648_sensor.h"
#include "sensors/ov7660_sensor.h"

namespace vxcam::test {
namespace {

// A camera with the chip's initial values in place and the bridge settings the clock choice
// reads; the logs then start empty.
void prepare(Rig& rig, int32_t clockMode, uint16_t scale = 0, int32_t bandwidthIndex = 0) {
    ASSERT_TRUE(rig.sensor->InitRegisters());
    ASSERT_TRUE(rig.asic.SetClockMode(clockMode));
    ASSERT_TRUE(rig.asic.SetBandwidthIndex(bandwidthIndex));
    ASSERT_TRUE(rig.asic.WriteField(asic_field::kScaleMode, scale));
    rig.clearLogs();
}

uint32_t bridgeDivider(const Rig& rig) { return rig.bus.reg(0x17) & 0x1F; }
uint32_t bridgeClock48(const Rig& rig) { return (rig.bus.reg(0x01) >> 6) & 1; }

// The rate a class reports against the rate its registers give: OV7660 and ICM105C report
// 0.1 frame a second more. Both sides divide the same integer clock counts, so they agree
// to rounding of the last bit (the 0.1 added and taken off again); 1e-9 is far above that
// and far below what one more clock a line would change (about 0.01 frame a second here).
double reportedAbove(uint32_t type) {
    return type == sensor_type::kOV7660 || type == sensor_type::kICM105C ? 0.1 : 0.0;
}
constexpr double kSameRate = 1e-9;
// The hand-worked rates are written to six or seven significant digits.
constexpr double kHandRate = 1e-5;

// IGT99268 answers no timing queries; its rate is read back from what reached the bridge and
// the chip: (48 MHz / bridge divider) x multiplier (0xCE: 164, 165, 167 for x1, x2, x4) / 4
// pixel clocks a second, over (0x14..0x15 + 1) clocks a line times (0x16..0x17 + 1) lines.
double igtRateFromRegisters(const Rig& rig) {
    const uint16_t code = rig.chip.reg(0xCE);
    const uint32_t multiplier = code == 167 ? 4 : (code == 165 ? 2 : 1);
    const uint32_t pclk = AsicModel::kMasterClockHz / bridgeDivider(rig) * multiplier / 4;
    const uint32_t line = (uint32_t(rig.chip.reg(0x15) & 3) << 8 | rig.chip.reg(0x14)) + 1;
    const uint32_t frame = (uint32_t(rig.chip.reg(0x17) & 0x0F) << 8 | rig.chip.reg(0x16)) + 1;
    return double(pclk) / double(line * frame);
}

struct RateCase {
    const char* what;
    uint32_t type;
    int32_t clockMode;
    uint16_t scale;
    double asked;
    double reached;  // worked by hand
    uint32_t divider;
    uint32_t clock48;
    int32_t firstDivider;  // -1: the class does not set it
    int32_t mclkDivider;   // -1: the class does not set it
    uint32_t frameLength;
    Writes chipWrites;
};

TEST(OvIcmIgtTiming, EachClassReachesTheRateItsRegistersGive) {
    const RateCase cases[] = {
        {"OV7648 10 fps at 48 MHz", sensor_type::kOV7648, 2, 0, 10, 10.003126, 1, 1, 4, 1, 525,
         {{0x11, 4}, {0x1E, 0}, {0x16, 0}, {0x2A, 0}, {0x2B, 150}}},
        {"OV7648 30 fps at 24 MHz, held to the fastest prescaler", sensor_type::kOV7648, 0, 0,
         30, 14.958863, 1, 0, 1, 1, 525,
         {{0x11, 1}, {0x1E, 0}, {0x16, 0}, {0x2A, 0}, {0x2B, 0}}},
        {"OV7630 26 fps at 48 MHz", sensor_type::kOV7630, 2, 0, 26, 25.007815, 2, 1, 0, 2, 525,
         {{0x11, 0}, {0x2A, 0}, {0x2B, 150}}},
        {"OV7630 12 fps, clock mode 1 stays at 24 MHz", sensor_type::kOV7630, 1, 0, 12,
         12.004802, 1, 0, 1, 1, 525, {{0x11, 1}, {0x2A, 0}, {0x2B, 188}}},
        {"OV7660 10 fps at 24 MHz", sensor_type::kOV7660, 0, 0, 10, 6.102647, 2, 0, 2, -1, 1021,
         {{0x93, 1}, {0x92, 255}, {0x2A, 0}, {0x2B, 195}}},
        {"OV7660 28 fps at 48 MHz, scale 1", sensor_type::kOV7660, 2, 1, 28, 28.083769, 1, 1, 1,
         -1, 1021, {{0x93, 1}, {0x92, 255}, {0x2A, 0}, {0x2B, 56}}},
        {"ICM105C 10 fps at 24 MHz", sensor_type::kICM105C, 0, 0, 10, 10.102834, 2, 0, 2, -1,
         779, {{0x0C, 2}, {0x0D, 3}, {0x0E, 11}, {0x0F, 3}, {0x00, 128}}},
        {"ICM105C 30 fps at 48 MHz, least blanking", sensor_type::kICM105C, 2, 0, 30, 30.070030,
         2, 1, 2, -1, 520, {{0x0C, 2}, {0x0D, 3}, {0x0E, 8}, {0x0F, 2}, {0x00, 128}}},
        {"IGT99268 30 fps", sensor_type::kIGT99268, 0, 0, 30, 15.014001, 2, 1, -1, -1, 513,
         {{0xCE, 164}, {0x14, 10}, {0x15, 3}, {0x16, 0}, {0x17, 2}}},
        {"IGT99268 13 fps, x4 multiplier", sensor_type::kIGT99268, 0, 0, 13, 13.011715, 9, 1,
         -1, -1, 513, {{0xCE, 167}, {0x14, 30}, {0x15, 3}, {0x16, 0}, {0x17, 2}}},
        {"IGT99268 5 fps", sensor_type::kIGT99268, 2, 0, 5, 5.004667, 6, 1, -1, -1, 513,
         {{0xCE, 164}, {0x14, 10}, {0x15, 3}, {0x16, 0}, {0x17, 2}}},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.type);
        prepare(rig, c.clockMode, c.scale);
        const double reached = rig.sensor->SetFrameRate(c.asked);
        EXPECT_NEAR(reached, c.reached, kHandRate);
        if (c.type == sensor_type::kIGT99268) {
            EXPECT_NEAR(reached, igtRateFromRegisters(rig), kSameRate);
            EXPECT_EQ(rig.sensor->GetFrameRate(), 0.0);
        } else {
            EXPECT_NEAR(reached, rig.sensor->GetFrameRate() + reportedAbove(c.type), kSameRate);
        }
        EXPECT_EQ(bridgeDivider(rig), c.divider);
        EXPECT_EQ(bridgeClock48(rig), c.clock48);
        EXPECT_EQ(rig.chip.writes(), c.chipWrites);
        for (const auto& [reg, value] : c.chipWrites) {
            EXPECT_EQ(rig.chip.reg(reg), value) << "register " << reg;
        }
        if (c.firstDivider >= 0) {
            EXPECT_EQ(rig.sensor->FirstDivider(), c.firstDivider);
        }
        if (c.mclkDivider >= 0) {
            EXPECT_EQ(rig.sensor->MclkDivider(), uint32_t(c.mclkDivider));
        }
        EXPECT_EQ(rig.sensor->FrameLengthValue(), c.frameLength);
    }
}

struct SnapCase {
    const char* what;
    uint32_t type;
    int32_t clockMode;
    double asked;
    double snappedTo;
    double reached;
};

// OV7630 takes a request down to 28, 25, 20, 18, 15, 12 or 6 (keeping one below 6); OV7660 to
// 28, 25, 20, 18, 15 or 12, else 6; IGT99268 runs at most 15 frames a second.
TEST(OvIcmIgtTiming, RequestsAreSnappedBeforeTheClockChoice) {
    const SnapCase cases[] = {
        {"OV7630 26 -> 25", sensor_type::kOV7630, 2, 26, 25, 25.007815},
        {"OV7660 10 -> 6", sensor_type::kOV7660, 0, 10, 6, 6.102647},
        {"IGT99268 30 -> 15", sensor_type::kIGT99268, 0, 30, 15, 15.014001},
    };
    for (const SnapCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig asked(c.type);
        prepare(asked, c.clockMode);
        Rig snapped(c.type);
        prepare(snapped, c.clockMode);
        const double fromAsked = asked.sensor->SetFrameRate(c.asked);
        EXPECT_NEAR(fromAsked, c.reached, kHandRate);
        EXPECT_EQ(fromAsked, snapped.sensor->SetFrameRate(c.snappedTo));
        EXPECT_EQ(asked.chip.writes(), snapped.chip.writes());
        EXPECT_EQ(asked.bus.bridgeWrites, snapped.bus.bridgeWrites);
    }
    // Without snapping the OV7630 would lengthen the line for 26: it does not.
    Rig ov30(sensor_type::kOV7630);
    prepare(ov30, 2);
    ov30.sensor->SetFrameRate(26);
    EXPECT_EQ(ov30.chip.reg(0x2B), 150);  // 914 clocks a line as for 25; 26 would need 879
    // Below its lowest step the OV7630 keeps the request. 5 frames a second at 48 MHz:
    // prescaler 4 is the last whose rate (12 MHz / 5 / 401100 = 5.98) reaches 5; 2.4 MHz /
    // 5 / 525 lines = 914 clocks a line, 5.0016 frames a second. Taken up to 6 it would run
    // at prescaler 3 instead.
    Rig slow(sensor_type::kOV7630);
    prepare(slow, 2);
    EXPECT_NEAR(slow.sensor->SetFrameRate(5), 5.001563, kHandRate);
    EXPECT_EQ(slow.chip.writes(), (Writes{{0x11, 4}, {0x2A, 0}, {0x2B, 150}}));
}

// OV7660 and ICM105C report 0.1 frame a second above their registers' rate; the other
// OmniVision classes report that rate itself.
TEST(OvIcmIgtTiming, Ov7660AndIcm105cReportATenthMore) {
    for (uint32_t type : {sensor_type::kOV7648, sensor_type::kOV7630, sensor_type::kOV7660,
                          sensor_type::kICM105C}) {
        for (double fps : {6.0, 12.0, 15.0, 25.0}) {
            SCOPED_TRACE(std::string(chipModels()[type].name) + " " + std::to_string(fps));
            Rig rig(type);
            prepare(rig, 2);
            const double reported = rig.sensor->SetFrameRate(fps);
            EXPECT_NEAR(reported - rig.sensor->GetFrameRate(), reportedAbove(type), kSameRate);
        }
    }
}

struct FlickerCase {
    int32_t flickerHz;
    double asked;
    uint32_t linesSet;
    uint32_t frameLines;
    int32_t lineClocks;
    double reached;
};

// All at 24 MHz, divider 2, a 6 MHz pixel clock. At 10 frames a second a frame is 779 lines
// of 770 clocks. A flicker period is 6e6 / (50 x 770) = 155 lines at 50 Hz and 129 at 60 Hz;
// the lines written are the first multiple from four periods on above 779: 6 x 155 = 930,
// 7 x 129 = 903. At 13 frames a second a frame is 599 lines of 771 clocks, a 50 Hz period
// 155 lines: four periods, 620, already exceed it; at 25 Hz (311 lines a period) two would,
// but the least is four, 1244. At 15 frames a second the frame is at its least, 520 lines,
// and is left alone; without a flicker frequency nothing is rounded.
TEST(OvIcmIgtTiming, Icm105cRoundsFrameLinesToFlickerPeriods) {
    const FlickerCase cases[] = {
        {50, 10, 930, 779, 770, 8.478718},  {60, 10, 903, 779, 770, 8.729245},
        {0, 10, 779, 779, 770, 10.102834},  {50, 13, 620, 599, 771, 12.651776},
        {25, 13, 1244, 599, 771, 6.355708}, {50, 15, 520, 520, 770, 15.085015},
    };
    for (const FlickerCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.flickerHz) + " Hz, " + std::to_string(c.asked) + " fps");
        Rig rig(sensor_type::kICM105C);
        prepare(rig, 0);
        rig.sensor->SetFlickerFrequency(c.flickerHz);
        auto& icm = static_cast<SensorICM105C&>(*rig.sensor);
        EXPECT_NEAR(icm.SetFrameRate(c.asked), c.reached, kHandRate);
        EXPECT_EQ(icm.FrameLinesSet(), int32_t(c.linesSet));
        EXPECT_EQ(icm.FrameLines(), int32_t(c.frameLines));
        EXPECT_EQ(icm.FrameLengthValue(), c.frameLines);
        EXPECT_EQ(icm.LineClocks(), c.lineClocks);
        EXPECT_EQ(icm.GetLineLength(), uint32_t(c.lineClocks));
        EXPECT_EQ(icm.GetFrameLength(), c.linesSet);  // the chip runs the rounded frame
        EXPECT_EQ(rig.chip.reg(0x0E), c.linesSet & 0xFF);
        EXPECT_EQ(rig.chip.reg(0x0F), c.linesSet >> 8);
    }
}

// Longest exposures and line clocks left for the exposure loops; entries below the first
// divider are not written.
TEST(OvIcmIgtTiming, MaxExposureTablesFromTheFirstDivider) {
    Rig ov48(sensor_type::kOV7648);
    prepare(ov48, 2);
    auto& s48 = static_cast<SensorOV7648&>(*ov48.sensor);
    s48.SetFrameRate(10);
    EXPECT_EQ(s48.MaxExposureTime(3), 0.0);
    EXPECT_NEAR(s48.MaxExposureTime(4), 0.148525, 1e-12);
    EXPECT_NEAR(s48.MaxExposureTime(63), 1.90112, 1e-12);
    EXPECT_EQ(s48.MaxExposureTime(64), 0.0);

    // OV7630 at 26 (25) frames a second, 48 MHz: prescaler 0, lines of 914 clocks; longest
    // exposure 525 x 1787 clocks at 12 MHz / (j + 1).
    Rig ov30(sensor_type::kOV7630);
    prepare(ov30, 2);
    auto& s30 = static_cast<SensorOV7630&>(*ov30.sensor);
    s30.SetFrameRate(26);
    EXPECT_EQ(s30.LineClocks(), 914);
    EXPECT_NEAR(s30.MaxExposureTime(0), 0.07818125, 1e-12);
    EXPECT_NEAR(s30.MaxExposureTime(63), 5.0036, 1e-12);

    // OV7660 at 6 frames a second, 24 MHz, divider 2: 979 clocks x (511 + 66045) lines at
    // 6 MHz.
    Rig ov60(sensor_type::kOV7660);
    prepare(ov60, 0);
    auto& s60 = static_cast<SensorOV7660&>(*ov60.sensor);
    s60.SetFrameRate(6);
    EXPECT_EQ(s60.MaxExposureTime(1), 0.0);
    EXPECT_NEAR(s60.MaxExposureTime(2), 979.0 * 66556 / 6e6, 1e-12);
    EXPECT_NEAR(s60.MaxExposureTime(31), 979.0 * 66556 / (24e6 / 31 / 2), 1e-3);
    EXPECT_EQ(s60.MaxExposureTime(32), 0.0);

    // ICM105C at 10 frames a second, 24 MHz, divider 2: (779 + 65535) lines x 770 clocks.
    Rig icm(sensor_type::kICM105C);
    prepare(icm, 0);
    auto& si = static_cast<SensorICM105C&>(*icm.sensor);
    si.SetFrameRate(10);
    EXPECT_EQ(si.MaxExposureTime(1), 0.0);
    EXPECT_NEAR(si.MaxExposureTime(2), 66314.0 * 770 / 6e6, 1e-12);

    Rig igt(sensor_type::kIGT99268);
    prepare(igt, 0);
    auto& sg = static_cast<SensorIGT99268&>(*igt.sensor);
    sg.SetFrameRate(5);
    EXPECT_EQ(sg.LineClocks(), 779);
    EXPECT_EQ(sg.FrameLines(), 513);
    EXPECT_EQ(sg.GetLineLength(), 779u);
    EXPECT_EQ(sg.GetFrameLength(), 513u);
}

// The queries the exposure loops use, on the OV7648 of the worked example: 914 clocks a
// line at 4.8 MHz.
TEST(OvIcmIgtTiming, ExposureQueriesOnTheWorkedExample) {
    Rig rig(sensor_type::kOV7648);
    prepare(rig, 2);
    Sensor& s = *rig.sensor;
    s.SetFrameRate(10);
    s.SetExposure(100, serial_options::kNone);
    EXPECT_EQ(s.GetPixelClock(), 4'800'000u);
    EXPECT_EQ(s.GetLineLength(), 914u);
    EXPECT_EQ(s.GetFrameLength(), 525u);
    EXPECT_NEAR(s.GetExposureTime(), 100 * 914 / 4.8e6, 1e-15);
    // 600 lines of exposure stretch the frame past its 525 lines; 300 do not.
    EXPECT_NEAR(s.GetFrameRateForExposure(600, 4), 8.752735, kHandRate);
    EXPECT_NEAR(s.GetFrameRateForExposure(300, 4), s.GetFrameRate(), kSameRate);
}

// No query divides by zero: a divider step of 0 (a bridge divider for OV7660 and ICM105C) or
// one that leaves no positive divisor answers 0.
TEST(OvIcmIgtTiming, QueriesWithoutADivisorAnswerZero) {
    for (uint32_t type : {sensor_type::kOV7648, sensor_type::kOV7630, sensor_type::kOV7660,
                          sensor_type::kICM105C, sensor_type::kIGT99268}) {
        SCOPED_TRACE(chipModels()[type].name);
        Rig rig(type);
        prepare(rig, 0);
        const int32_t step = type == sensor_type::kOV7660 || type == sensor_type::kICM105C ? 0
                                                                                           : -1;
        EXPECT_EQ(rig.sensor->GetFrameRateForExposure(100, step), 0.0);
        EXPECT_EQ(rig.sensor->GetFrameRateForExposure(100, std::numeric_limits<int32_t>::min()),
                  0.0);
    }
    Rig igt(sensor_type::kIGT99268);
    EXPECT_EQ(igt.sensor->GetPixelClock(), 0u);
    EXPECT_EQ(igt.sensor->GetExposureTime(), 0.0);
    EXPECT_EQ(igt.sensor->GetFrameRate(), 0.0);
}

// A rate that is not a positive finite number is refused and nothing is written, neither to
// the bridge nor to the chip, and the timing members keep what the last rate set.
TEST(OvIcmIgtTiming, RefusedRatesWriteNothing) {
    const double refused[] = {0.0, -1.0, -30.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (uint32_t type : {sensor_type::kOV7648, sensor_type::kOV7630, sensor_type::kOV7660,
                          sensor_type::kICM105C, sensor_type::kIGT99268}) {
        SCOPED_TRACE(chipModels()[type].name);
        Rig rig(type);
        prepare(rig, 2);
        const double before = rig.sensor->SetFrameRate(15);
        ASSERT_GT(before, 0.0);
        const int32_t first = rig.sensor->FirstDivider();
        const uint32_t mclk = rig.sensor->MclkDivider();
        const uint32_t frame = rig.sensor->FrameLengthValue();
        rig.clearLogs();
        for (double fps : refused) {
            SCOPED_TRACE(fps);
            EXPECT_EQ(rig.sensor->SetFrameRate(fps), -1.0);
        }
        EXPECT_TRUE(rig.bus.bridgeWrites.empty());
        EXPECT_TRUE(rig.chip.log.empty());
        EXPECT_EQ(rig.sensor->FirstDivider(), first);
        EXPECT_EQ(rig.sensor->MclkDivider(), mclk);
        EXPECT_EQ(rig.sensor->FrameLengthValue(), frame);
    }
}

// A vanishingly small rate asks for more clocks a frame than 32 bits hold: the counts
// saturate instead of overflowing, and each class still settles on its slowest settings.
TEST(OvIcmIgtTiming, TinyRatesSaturateTheClockCounts) {
    for (uint32_t type : {sensor_type::kOV7648, sensor_type::kOV7630, sensor_type::kOV7660,
                          sensor_type::kICM105C, sensor_type::kIGT99268}) {
        SCOPED_TRACE(chipModels()[type].name);
        Rig rig(type);
        prepare(rig, 0);
        const double reached = rig.sensor->SetFrameRate(1e-9);
        EXPECT_TRUE(std::isfinite(reached));
        EXPECT_GT(reached, 0.0);
    }
    Rig ov48(sensor_type::kOV7648);
    prepare(ov48, 0);
    ov48.sensor->SetFrameRate(1e-9);
    EXPECT_EQ(ov48.sensor->FirstDivider(), 63);  // the slowest prescaler
    Rig igt(sensor_type::kIGT99268);
    prepare(igt, 0);
    auto& sg = static_cast<SensorIGT99268&>(*igt.sensor);
    sg.SetFrameRate(1e-9);
    EXPECT_EQ(sg.LineClocks(), 1024);  // the longest line and frame the chip takes
    EXPECT_EQ(sg.FrameLines(), 4096);
}

}  // namespace
}  // namespace vxcam::test
