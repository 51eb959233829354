// Image settings of the bridge model turned into register values. Expected register bytes
// are worked out by hand from the bridge's arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "fake_bridge_port.h"
#include "imaging/asic_model.h"

namespace {

using vxcam::AsicModel;
using vxcam::test::FakeBridgePort;
using Bytes = std::vector<uint8_t>;

// NaN fails every comparison, so these cases check that the range checks refuse it instead of
// letting it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Row-major 3 x 3 identity, used as the colour correction matrix that changes nothing.
constexpr std::array<double, 9> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

struct Bridge {
    FakeBridgePort port;
    AsicModel model{port};

    // Unit factors everywhere, no offsets, no hue: the colour matrix is plain RGB to YCbCr.
    void neutralColour() {
        // Each colour setter rewrites the whole matrix, so every input is set to its neutral value
        // here before a test changes one of them.
        ASSERT_TRUE(model.SetColourCorrection(kIdentity, {0, 0, 0}));
        ASSERT_TRUE(model.SetUserGains(1, 1, 1));
        ASSERT_TRUE(model.SetDynamicGains(1, 1, 1));
        ASSERT_TRUE(model.SetChromaGains(1, 1));
        ASSERT_TRUE(model.SetContrast(1));
        ASSERT_TRUE(model.SetHue(0));
        ASSERT_TRUE(model.SetSaturation(1));
        ASSERT_TRUE(model.SetSaturationFalloff(false, 0, 0, 0, 0, 0.0));  // factor 1.0
        ASSERT_TRUE(model.SetBrightness(0));
        // Clearing the log leaves only the requests made by the test's own change.
        port.requests.clear();
    }
    uint16_t cached(uint32_t field) {
        uint16_t v = 0;
        // The check fails the test if ReadField reports failure, and 0 is returned in that case.
        EXPECT_TRUE(model.ReadField(field, v, false));
        return v;
    }
    // The nine coefficients the device holds, sign-extended from 12 bits.
    std::array<int32_t, 9> coefficients() const {
        std::array<int32_t, 9> c{};
        for (uint32_t k = 0; k < 9; ++k) {
            // Coefficient k sits as a low byte at 0x84 + 2k with its high nibble at 0x85 + 2k;
            // raws from 0x800 up are negative, for example 0xFF6 - 0x1000 = -10.
            const int32_t raw = port.registers[0x84 + 2 * k] | (port.registers[0x85 + 2 * k] << 8);
            c[k] = raw >= 0x800 ? raw - 0x1000 : raw;
        }
        return c;
    }
    std::array<int32_t, 3> offsets() const {
        std::array<int32_t, 3> q{};
        for (uint32_t r = 0; r < 3; ++r) {
            const int32_t raw = port.registers[0x96 + r];
            // Offsets are 6-bit two's complement at 0x96..0x98: 0x20 is -32 and 0x3F is -1.
            q[r] = raw >= 0x20 ? raw - 0x40 : raw;
        }
        return q;
    }
};

// ---------------------------------------------------------------------------------------
// White-balance gains: register = trunc((clamp(x * mult, 0.5, 2.5) - 0.5) * 64), <= 127.

struct GainCase {
    std::array<double, 3> mult;
    std::array<double, 3> in;
    // The three registers are written in this order, which is not address order.
    std::array<uint8_t, 3> regs;  // red 0x05, green 0x07, blue 0x06
    std::array<double, 3> requested;
    std::array<double, 3> applied;
};

TEST(AsicSettings, WhiteBalanceGainsAreMultipliedClampedAndEncoded) {
    // Case three, traced: red 2.5 * 2.0 = 5.0 is clamped to 2.5, and 2.0 * 64 = 128 is held at
    // 127; green 0.4 is clamped to 0.5, giving 0; blue 1.7 * 0.5 = 0.85, and 0.35 * 64 = 22.4
    // gives 22. The requested gain is the applied gain divided by the multiplier, so red becomes
    // 1.25.
    const GainCase cases[] = {
        {{1, 1, 1}, {2.5, 1.0, 1.0}, {127, 32, 32}, {2.5, 1.0, 1.0}, {2.5, 1.0, 1.0}},
        {{1, 1, 1}, {0.51, 1.0, 1.0}, {0, 32, 32}, {0.51, 1.0, 1.0}, {0.51, 1.0, 1.0}},
        {{2.0, 1.0, 0.5}, {2.5, 0.4, 1.7}, {127, 0, 22}, {1.25, 0.5, 1.7}, {2.5, 0.5, 0.85}},
        {{1, 1, 1}, {1.5, 0.75, 2.0}, {64, 16, 96}, {1.5, 0.75, 2.0}, {1.5, 0.75, 2.0}},
        {{1, 1, 1}, {3.0, 0.1, 2.484375}, {127, 0, 127}, {2.5, 0.5, 2.484375}, {2.5, 0.5, 2.484375}},
        {{1.5, 0.5, 2.5}, {1.0, 2.0, 0.25}, {64, 32, 8}, {1.0, 2.0, 0.25}, {1.5, 1.0, 0.625}},
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in[0] << " " << c.in[1] << " " << c.in[2]);
        Bridge b;
        ASSERT_TRUE(b.model.SetChannelMultipliers(c.mult[0], c.mult[1], c.mult[2]));
        b.port.requests.clear();
        ASSERT_TRUE(b.model.SetWhiteBalanceGains(c.in[0], c.in[1], c.in[2]));
        // Only the three gain writes may appear, because the multiplier writes were cleared just
        // above.
        ASSERT_EQ(b.port.requests.size(), 3u);
        const uint16_t order[] = {0x05, 0x07, 0x06};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(b.port.requests[i].first, order[i]);
            EXPECT_EQ(b.port.requests[i].bytes, Bytes{c.regs[i]});
        }
        const auto& s = b.model.GetSettings();
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(s.requestedGain[i], c.requested[i]);
            EXPECT_DOUBLE_EQ(s.appliedGain[i], c.applied[i]);
        }
    }
}

TEST(AsicSettings, ChannelMultipliersReapplyTheRequestedGains) {
    Bridge b;
    ASSERT_TRUE(b.model.SetChannelMultipliers(1, 1, 1));
    ASSERT_TRUE(b.model.SetWhiteBalanceGains(1.0, 1.2, 2.0));
    b.port.requests.clear();
    ASSERT_TRUE(b.model.SetChannelMultipliers(2.0, 1.0, 0.5));
    // r 1.0 * 2 = 2.0 -> 96; g 1.2 -> trunc(44.8) = 44; b 2.0 * 0.5 = 1.0 -> 32.
    EXPECT_EQ(b.port.bytesAt(0x05, 3), (Bytes{96, 32, 44}));
    EXPECT_EQ(b.port.requests.size(), 3u);
}

TEST(AsicSettings, UncalibratedMultiplierCountsAsOne) {
    Bridge b;  // multipliers 0 until tuned
    ASSERT_TRUE(b.model.SetWhiteBalanceGains(1.2, 1.0, 0.3));
    // Red: 0.7 * 64 = 44.8 gives 44; green 1.0 gives 32 at 0x07; blue 0.3 is clamped to 0.5,
    // giving 0 at 0x06, which in address order reads 44, 0, 32.
    EXPECT_EQ(b.port.bytesAt(0x05, 3), (Bytes{44, 0, 32}));
    const auto& s = b.model.GetSettings();
    EXPECT_DOUBLE_EQ(s.requestedGain[0], 1.2);
    // The requested gain records the clamped value, 0.5, not the 0.3 that was asked for.
    EXPECT_DOUBLE_EQ(s.requestedGain[2], 0.5);
    // A zero multiplier must not yield an infinite or NaN requested gain.
    EXPECT_TRUE(std::isfinite(s.requestedGain[1]));
}

// ---------------------------------------------------------------------------------------
// Gamma: point k = trunc((16k / 255)^gamma * (high - low)) + low, ends low and high.

struct GammaCase {
    int32_t low, high;
    double gamma;
    std::array<uint8_t, 17> points;
};

TEST(AsicSettings, GammaCurveHasSeventeenPointsInOneTransfer) {
    // Second case: k = 1 gives 16 / 255 * 190 = 11.92, truncated to 11, plus the low end 10 = 21.
    // With gamma 0 every point after the first is x^0 = 1, so it takes the high end.
    const GammaCase cases[] = {
        {0, 255, 0.45, {0, 73, 100, 120, 136, 151, 164, 176, 186, 197, 206, 215, 224, 232, 240, 248, 255}},
        {10, 200, 1.0, {10, 21, 33, 45, 57, 69, 81, 93, 105, 117, 129, 141, 153, 164, 176, 188, 200}},
        {0, 255, 0.0, {0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        // 16k/255 times 100: k = 1 -> 6.27, k = 8 -> 50.20, k = 15 -> 94.12.
        {0, 100, 1.0, {0, 6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 69, 75, 81, 87, 94, 100}},
    };
    for (const GammaCase& c : cases) {
        SCOPED_TRACE(c.gamma);
        Bridge b;
        // The gamma is set first and its traffic is cleared, so only the transfer made by
        // SetGammaRange is checked.
        ASSERT_TRUE(b.model.SetGamma(c.gamma));
        b.port.requests.clear();
        ASSERT_TRUE(b.model.SetGammaRange(c.low, c.high));
        ASSERT_EQ(b.port.requests.size(), 1u);
        EXPECT_EQ(b.port.requests[0].first, 0x20);
        // The request length is one more than the 17 data bytes; the matrix (22 for 21) and the
        // quantisation runs (65 for 64) follow the same pattern.
        EXPECT_EQ(b.port.requests[0].length, 18u);
        EXPECT_EQ(b.port.bytesAt(0x20, 17), Bytes(c.points.begin(), c.points.end()));
    }
}

// ---------------------------------------------------------------------------------------
// Colour matrix

struct MatrixCase {
    const char* name;
    std::function<void(AsicModel&)> change;
    // When this is empty, only the offsets are compared.
    std::optional<std::array<int32_t, 9>> coefficients;
    std::array<int32_t, 3> offsets;
};

// Rows are Y, Cb and Cr, and columns are R, G and B.
constexpr std::array<int32_t, 9> kPlain{19, 37, 7, -10, -21, 32, 32, -26, -5};

TEST(AsicSettings, ColourMatrixFollowsEverySetting) {
    const MatrixCase cases[] = {
        {"plain RGB to YCbCr", [](AsicModel& m) { m.ComputeColourMatrix(); }, kPlain, {0, 0, 0}},
        {"brightness passes through the luma row only",
         [](AsicModel& m) { m.SetBrightness(10); }, kPlain, {10, 0, 0}},
        // o = (20, 0, 0): Y 5.98, Cb -3.37472, Cr 10.
        {"red offset", [](AsicModel& m) { m.SetColourCorrection(kIdentity, {20, 0, 0}); },
         kPlain, {5, -3, 10}},
        // o = min(63 + 0, 31) = 31 for red: Y 9.269, Cb -5.2308, Cr 15.5.
        {"offsets are limited to 31", [](AsicModel& m) { m.SetColourCorrection(kIdentity, {63, 0, 0}); },
         kPlain, {9, -5, 15}},
        {"contrast scales the luma row", [](AsicModel& m) { m.SetContrast(2.0); },
         std::array<int32_t, 9>{38, 75, 14, -10, -21, 32, 32, -26, -5}, {0, 0, 0}},
        // Cb row x 1.5: -16.198, -31.80, 48; Cr row x 0.5: 16, -13.398, -2.60.
        {"chroma gains scale their rows", [](AsicModel& m) { m.SetChromaGains(1.5, 0.5); },
         std::array<int32_t, 9>{19, 37, 7, -16, -31, 48, 16, -13, -2}, {0, 0, 0}},
        {"saturation 0 clears the chroma rows", [](AsicModel& m) { m.SetSaturation(0); },
         std::array<int32_t, 9>{19, 37, 7, 0, 0, 0, 0, 0, 0}, {0, 0, 0}},
        // s = 2.5: Cb row -26.998, -53.002, 80; Cr row 80, -66.990, -13.010.
        // o = (0, 0, 31): Y 3.534, Cb 15.5 * 2.5 = 38.75 -> 31, Cr -2.520672 * 2.5 = -6.30.
        {"saturation scales the chroma rows, offsets limited to 31",
         [](AsicModel& m) { m.SetSaturation(2.5); m.SetColourCorrection(kIdentity, {0, 0, 31}); },
         std::array<int32_t, 9>{19, 37, 7, -26, -53, 80, 80, -66, -13}, {3, 31, -6}},
        {"hue 180 turns the offsets around, limited to -32",
         [](AsicModel& m) { m.SetSaturation(2.5); m.SetHue(180); m.SetColourCorrection(kIdentity, {0, 0, 31}); },
         std::nullopt, {3, -32, 6}},
        // theta = -0.52359877 rad: Cb = cos * Cb + sin * Cr, Cr = -sin * Cb + cos * Cr.
        {"hue 30 rotates the chroma rows", [](AsicModel& m) { m.SetHue(30); },
         std::array<int32_t, 9>{19, 37, 7, -25, -4, 30, 22, -33, 11}, {0, 0, 0}},
        // U[0][0] = 1 x 1.2 x 1.5 = 1.8: column R = 0.5382, -0.303725, 0.9.
        {"dynamic and user gains scale the diagonal",
         [](AsicModel& m) { m.SetUserGains(1.5, 1, 1); m.SetDynamicGains(1.2, 1, 1); },
         std::array<int32_t, 9>{34, 37, 7, -19, -21, 32, 57, -26, -5}, {0, 0, 0}},
        // U row R = (1, 0.25, 0): column G = 0.66175, -0.373448, -0.293688.
        {"off-diagonal colour correction",
         [](AsicModel& m) { m.SetColourCorrection({1, 0.25, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}); },
         std::array<int32_t, 9>{19, 42, 7, -10, -23, 32, 32, -18, -5}, {0, 0, 0}},
        // o = (0, 0, 20): Y 2.28, Cb 10, Cr -1.626; monochrome keeps the luma row and Y offset.
        {"colour offsets without monochrome",
         [](AsicModel& m) { m.SetColourCorrection(kIdentity, {0, 0, 20}); }, kPlain, {2, 10, -1}},
        {"monochrome clears the chroma rows and offsets",
         [](AsicModel& m) { m.SetColourCorrection(kIdentity, {0, 0, 20}); m.SetMonochrome(1); },
         std::array<int32_t, 9>{19, 37, 7, 0, 0, 0, 0, 0, 0}, {2, 0, 0}},
        // s = 100: Cb row -1079.9, -2120.1 -> -2048, 3200 -> 2047; Cr row 3200 -> 2047,
        // -2679.6 -> -2048, -520.4.
        {"coefficients saturate at 12 bits instead of wrapping",
         [](AsicModel& m) { m.SetSaturationFactor(100.0); },
         std::array<int32_t, 9>{19, 37, 7, -1079, -2048, 2047, 2047, -2048, -520}, {0, 0, 0}},
    };
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bridge b;
        b.neutralColour();
        c.change(b.model);
        // Every case must write the matrix at least once.
        ASSERT_FALSE(b.port.requests.empty());
        for (const auto& r : b.port.requests) {  // every matrix write is one 21-register run
            EXPECT_EQ(r.first, 0x84);
            EXPECT_EQ(r.length, 22u);
        }
        // The hue 180 case checks only its offsets.
        if (c.coefficients) {
            EXPECT_EQ(b.coefficients(), *c.coefficients);
        }
        EXPECT_EQ(b.offsets(), c.offsets);
    }
}

TEST(AsicSettings, NegativeCoefficientsAreTwelveBitTwosComplement) {
    Bridge b;
    b.neutralColour();
    ASSERT_TRUE(b.model.SetBrightness(10));
    // Cb <- R = -10: low byte 0xF6, high nibble 0xF; Cr <- G = -26: 0xE6, 0xF; Y <- R = 19.
    EXPECT_EQ(b.port.bytesAt(0x84, 2), (Bytes{19, 0x00}));
    // Cb <- R is coefficient 3, at 0x84 + 2 * 3 = 0x8A.
    EXPECT_EQ(b.port.bytesAt(0x8A, 2), (Bytes{0xF6, 0x0F}));
    // Cr <- G is coefficient 7, at 0x84 + 2 * 7 = 0x92.
    EXPECT_EQ(b.port.bytesAt(0x92, 2), (Bytes{0xE6, 0x0F}));
    EXPECT_EQ(b.port.bytesAt(0x96, 3), (Bytes{0x0A, 0x00, 0x00}));
}

TEST(AsicSettings, SaturationFactorOnlyActsOnAChange) {
    Bridge b;
    b.neutralColour();
    // Setting the factor already stored returns false and sends nothing, so callers can tell that
    // no change was made.
    EXPECT_FALSE(b.model.SetSaturationFactor(1.0));  // the stored factor
    EXPECT_TRUE(b.port.requests.empty());
    ASSERT_TRUE(b.model.SetSaturationFactor(0.0));
    EXPECT_EQ(b.coefficients(), (std::array<int32_t, 9>{19, 37, 7, 0, 0, 0, 0, 0, 0}));
    // Turning the fall-off on keeps the 0.0 the factor already had.
    ASSERT_TRUE(b.model.SetSaturationFalloff(true, 1, 2, 3, 4, 0.25));
    EXPECT_EQ(b.model.GetSettings().saturationFactor, 0.0);  // kept while the fall-off is on
    // Turning the fall-off off resets the factor to 1.0 and writes the plain matrix again.
    ASSERT_TRUE(b.model.SetSaturationFalloff(false, 1, 2, 3, 4, 0.25));
    EXPECT_EQ(b.model.GetSettings().saturationFactor, 1.0);
    EXPECT_EQ(b.coefficients(), kPlain);
}

// ---------------------------------------------------------------------------------------
// Window

struct WindowCase {
    int32_t width, height, hStart, vStart, scale;
    // 0x15, 0x16, 0x12, 0x13, 0x18, then 0xD2, 0xD3, 0xC6, 0xC7, 0xC8, 0xC9, in write order
    std::array<uint8_t, 11> bytes;
};

TEST(AsicSettings, WindowRegistersInWriteOrder) {
    const uint16_t order[] = {0x15, 0x16, 0x12, 0x13, 0x18, 0xD2, 0xD3, 0xC6, 0xC7, 0xC8, 0xC9};
    // First case, traced: 640 / 16 = 40 and 480 / 16 = 30; 640 / 3 = 213, shifted right once gives
    // 106; 640 >> 3 = 80 and 480 >> 3 = 60. The scale goes into the upper nibble of 0x18 (1 gives
    // 0x10) and leaves the other registers alone.
    const WindowCase cases[] = {
        {640, 480, 2, 3, 0, {40, 30, 2, 3, 0x00, 106, 80, 0, 0, 80, 60}},
        {320, 240, 10, 20, 1, {20, 15, 10, 20, 0x10, 53, 40, 0, 0, 40, 30}},
        // 100 x 50 becomes 96 x 48: 96/3 >> 1 = 16, 48/3 >> 1 = 8, 96 >> 3 = 12, 48 >> 3 = 6.
        {100, 50, 0, 0, 1, {6, 3, 0, 0, 0x10, 16, 8, 0, 0, 12, 6}},
        // Width limited to 1008 (63), height -5 to 0; 1008/3 >> 1 = 168 does not fit 7 bits
        // and is held at 127.
        {2000, -5, 0, 255, 2, {63, 0, 0, 255, 0x20, 127, 0, 0, 0, 126, 0}},
        {1008, 496, 255, 0, 0, {63, 31, 255, 0, 0x00, 127, 82, 0, 0, 126, 62}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Bridge b;
        ASSERT_TRUE(b.model.SetWindow(c.width, c.height, c.hStart, c.vStart, c.scale));
        ASSERT_EQ(b.port.requests.size(), 11u);
        for (size_t i = 0; i < 11; ++i) {
            EXPECT_EQ(b.port.requests[i].first, order[i]);
            EXPECT_EQ(b.port.requests[i].bytes, Bytes{c.bytes[i]});
        }
    }
}

// ---------------------------------------------------------------------------------------
// Single-register settings

struct SingleCase {
    const char* name;
    std::function<bool(AsicModel&)> set;
    uint16_t reg;
    uint8_t byte;
};

TEST(AsicSettings, SingleRegisterSettings) {
    const SingleCase cases[] = {
        {"sharpness 0", [](AsicModel& m) { return m.SetSharpness(0.0); }, 0x99, 0},
        {"sharpness 1.5", [](AsicModel& m) { return m.SetSharpness(1.5); }, 0x99, 48},
        {"sharpness 0.999 truncates", [](AsicModel& m) { return m.SetSharpness(0.999); }, 0x99, 31},
        {"sharpness 7.99", [](AsicModel& m) { return m.SetSharpness(7.99); }, 0x99, 255},
        {"register 0x14", [](AsicModel& m) { return m.SetRegister14(255); }, 0x14, 255},
        {"register 0x9A", [](AsicModel& m) { return m.SetRegister9A(31); }, 0x9A, 31},
        {"serial clock on", [](AsicModel& m) { return m.SetSerialClock(5); }, 0x17, 0x80},
        {"serial clock off", [](AsicModel& m) { return m.SetSerialClock(0); }, 0x17, 0x00},
        {"0x18 bit 7 inverted, off", [](AsicModel& m) { return m.SetRegister18Bit7(0); }, 0x18, 0x80},
        {"0x18 bit 7 inverted, on", [](AsicModel& m) { return m.SetRegister18Bit7(1); }, 0x18, 0x00},
        {"quantisation bank 1", [](AsicModel& m) { return m.SetQuantTableBank(1); }, 0x18, 0x40},
        {"stream on", [](AsicModel& m) { return m.StreamOn(); }, 0x01, 0x04},
        {"stream off", [](AsicModel& m) { return m.StreamOff(); }, 0x01, 0x00},
    };
    for (const SingleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bridge b;
        ASSERT_TRUE(c.set(b.model));
        // Each setting here is exactly one single-byte write.
        ASSERT_EQ(b.port.requests.size(), 1u);
        EXPECT_EQ(b.port.requests[0].first, c.reg);
        EXPECT_EQ(b.port.requests[0].bytes, Bytes{c.byte});
    }
}

TEST(AsicSettings, ClockModeIsKeptWhileVideoIsOn) {
    Bridge b;
    ASSERT_TRUE(b.model.SetClockMode(3));
    ASSERT_TRUE(b.model.StreamOn());
    // While video is on, a clock mode change is refused and the stored mode stays 3.
    EXPECT_FALSE(b.model.SetClockMode(1));
    EXPECT_EQ(b.model.GetSettings().clockMode, 3);
    ASSERT_TRUE(b.model.StreamOff());
    EXPECT_TRUE(b.model.SetClockMode(1));
    EXPECT_EQ(b.model.GetSettings().clockMode, 1);
}

struct ClockCase {
    uint16_t select48, divider;
    uint32_t hz;
};

// With select 1 the clock is 48 MHz over the divider; with select 0 it is 24 MHz over it; a
// divider of 0 gives 48 MHz either way. So 24 MHz / 7 = 3428571 and 48 MHz / 31 = 1548387, both
// truncated.
TEST(AsicSettings, SensorClockFromCachedSelectAndDivider) {
    const ClockCase cases[] = {
        {0, 0, 48'000'000}, {1, 0, 48'000'000}, {1, 1, 48'000'000}, {0, 1, 24'000'000},
        {1, 2, 24'000'000}, {0, 2, 12'000'000}, {0, 7, 3'428'571}, {1, 31, 1'548'387},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.select48 << "/" << c.divider);
        Bridge b;
        ASSERT_TRUE(b.model.WriteField(7, c.select48));
        // Fields 7 and 52 are written through the model, so SensorClockHz can work from the stored
        // values.
        ASSERT_TRUE(b.model.WriteField(52, c.divider));
        b.port.requests.clear();
        EXPECT_EQ(b.model.SensorClockHz(), c.hz);
        // The clock is worked out without reading the device.
        EXPECT_TRUE(b.port.requests.empty());
    }
}

TEST(AsicSettings, QuantisationTablesGoOutAsTwoRunsOfSixtyFour) {
    Bridge b;
    std::array<uint8_t, 64> luma{};
    std::array<uint8_t, 64> chroma{};
    for (uint32_t k = 0; k < 64; ++k) {
        luma[k] = static_cast<uint8_t>(k + 1);
        chroma[k] = static_cast<uint8_t>(200 - k);
    }
    ASSERT_TRUE(b.model.LoadQuantTables(luma.data(), chroma.data()));
    ASSERT_EQ(b.port.requests.size(), 2u);
    EXPECT_EQ(b.port.requests[0].first, 0x100);
    EXPECT_EQ(b.port.requests[0].length, 65u);
    EXPECT_EQ(b.port.requests[0].bytes, Bytes(luma.begin(), luma.end()));
    // The chroma table starts right after the 64 luma bytes, at 0x100 + 0x40.
    EXPECT_EQ(b.port.requests[1].first, 0x140);
    EXPECT_EQ(b.port.requests[1].length, 65u);
    EXPECT_EQ(b.port.requests[1].bytes, Bytes(chroma.begin(), chroma.end()));

    Bridge failing;
    // With the first request failing, the luma run fails and LoadQuantTables stops there.
    failing.port.failRequest(1);
    EXPECT_FALSE(failing.model.LoadQuantTables(luma.data(), chroma.data()));
    EXPECT_EQ(failing.port.requests.size(), 1u);  // no chroma after a failed luma run
}

// ---------------------------------------------------------------------------------------
// Range checks: a refused value changes nothing and sends nothing.

struct RangeCase {
    const char* name;
    std::function<bool(AsicModel&)> set;
};

TEST(AsicSettings, OutOfRangeValuesAreRefusedKeepingTheOldValue) {
    // The matrix cases mark the limits, read together with the accepted ends further down: a
    // diagonal of 2.0 or a negative one is refused, while 0 and 1.99 pass; an off-diagonal of ±0.5
    // is refused, while ±0.49 pass.
    const std::array<double, 9> diagonalHigh{2.0, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::array<double, 9> diagonalNegative{1, 0, 0, 0, -0.1, 0, 0, 0, 1};
    const std::array<double, 9> offDiagonalHigh{1, 0.5, 0, 0, 1, 0, 0, 0, 1};
    const std::array<double, 9> offDiagonalLow{1, 0, 0, 0, 1, 0, -0.5, 0, 1};
    const std::array<uint8_t, 64> table{};
    const RangeCase cases[] = {
        {"hue 180.5", [](AsicModel& m) { return m.SetHue(180.5); }},
        {"hue -180.5", [](AsicModel& m) { return m.SetHue(-180.5); }},
        {"hue NaN", [](AsicModel& m) { return m.SetHue(kNaN); }},
        {"contrast 0.99", [](AsicModel& m) { return m.SetContrast(0.99); }},
        {"contrast 2.01", [](AsicModel& m) { return m.SetContrast(2.01); }},
        {"saturation 3.0", [](AsicModel& m) { return m.SetSaturation(3.0); }},
        {"saturation -0.01", [](AsicModel& m) { return m.SetSaturation(-0.01); }},
        {"brightness 64", [](AsicModel& m) { return m.SetBrightness(64); }},
        {"brightness -1", [](AsicModel& m) { return m.SetBrightness(-1); }},
        {"user gain 2.0", [](AsicModel& m) { return m.SetUserGains(2.0, 1, 1); }},
        {"user gain 0.49", [](AsicModel& m) { return m.SetUserGains(1, 0.49, 1); }},
        {"chroma gain 0.49", [](AsicModel& m) { return m.SetChromaGains(0.49, 1); }},
        {"chroma gain 2.0", [](AsicModel& m) { return m.SetChromaGains(1, 2.0); }},
        {"dynamic gain 2.0", [](AsicModel& m) { return m.SetDynamicGains(1, 1, 2.0); }},
        {"dynamic gain NaN", [](AsicModel& m) { return m.SetDynamicGains(kNaN, 1, 1); }},
        {"ccm diagonal 2.0", [&](AsicModel& m) { return m.SetColourCorrection(diagonalHigh, {0, 0, 0}); }},
        {"ccm diagonal -0.1", [&](AsicModel& m) { return m.SetColourCorrection(diagonalNegative, {0, 0, 0}); }},
        {"ccm off-diagonal 0.5", [&](AsicModel& m) { return m.SetColourCorrection(offDiagonalHigh, {0, 0, 0}); }},
        {"ccm off-diagonal -0.5", [&](AsicModel& m) { return m.SetColourCorrection(offDiagonalLow, {0, 0, 0}); }},
        {"rgb offset 64", [](AsicModel& m) { return m.SetColourCorrection(kIdentity, {0, 64, 0}); }},
        {"fall-off floor below 0", [](AsicModel& m) { return m.SetSaturationFalloff(true, 1, 1, 1, 1, -0.1); }},
        {"saturation factor NaN", [](AsicModel& m) { return m.SetSaturationFactor(kNaN); }},
        {"sharpness 8", [](AsicModel& m) { return m.SetSharpness(8.0); }},
        {"sharpness -0.1", [](AsicModel& m) { return m.SetSharpness(-0.1); }},
        {"register 0x9A 32", [](AsicModel& m) { return m.SetRegister9A(32); }},
        {"register 0x9A -1", [](AsicModel& m) { return m.SetRegister9A(-1); }},
        {"register 0x14 256", [](AsicModel& m) { return m.SetRegister14(256); }},
        {"register 0x14 -1", [](AsicModel& m) { return m.SetRegister14(-1); }},
        {"gamma 1.01", [](AsicModel& m) { return m.SetGamma(1.01); }},
        {"gamma -0.01", [](AsicModel& m) { return m.SetGamma(-0.01); }},
        {"gamma range empty", [](AsicModel& m) { return m.SetGammaRange(5, 5); }},
        {"gamma range reversed", [](AsicModel& m) { return m.SetGammaRange(200, 10); }},
        {"gamma range below 0", [](AsicModel& m) { return m.SetGammaRange(-1, 10); }},
        {"gamma range above 255", [](AsicModel& m) { return m.SetGammaRange(0, 256); }},
        {"multiplier 0.49", [](AsicModel& m) { return m.SetChannelMultipliers(0.49, 1, 1); }},
        {"multiplier 2.51", [](AsicModel& m) { return m.SetChannelMultipliers(1, 1, 2.51); }},
        {"white balance NaN", [](AsicModel& m) { return m.SetWhiteBalanceGains(1, kNaN, 1); }},
        {"limit pair high 32", [](AsicModel& m) { return m.SetLimitPair(32, 0); }},
        {"limit pair low above high", [](AsicModel& m) { return m.SetLimitPair(5, 6); }},
        {"limit pair low -1", [](AsicModel& m) { return m.SetLimitPair(3, -1); }},
        {"quantisation bank 2", [](AsicModel& m) { return m.SetQuantTableBank(2); }},
        {"quantisation tables missing", [&](AsicModel& m) { return m.LoadQuantTables(table.data(), nullptr); }},
        {"window scale 3", [](AsicModel& m) { return m.SetWindow(640, 480, 0, 0, 3); }},
        {"window scale -1", [](AsicModel& m) { return m.SetWindow(640, 480, 0, 0, -1); }},
        {"window h start 256", [](AsicModel& m) { return m.SetWindow(640, 480, 256, 0, 0); }},
        {"window v start -1", [](AsicModel& m) { return m.SetWindow(640, 480, 0, -1, 0); }},
        {"chip variant 7", [](AsicModel& m) { return m.SetChipVariant(7); }},
        {"chip variant -1", [](AsicModel& m) { return m.SetChipVariant(-1); }},
        {"bandwidth index 9", [](AsicModel& m) { return m.SetBandwidthIndex(9); }},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bridge b;
        b.neutralColour();
        // Known non-default values give each refused call something to keep; in SetLimitPair the
        // high bound comes first and must lie in 0..31, with the low bound between 0 and it.
        ASSERT_TRUE(b.model.SetChannelMultipliers(1, 1, 1));
        ASSERT_TRUE(b.model.SetGamma(0.5));
        ASSERT_TRUE(b.model.SetSharpness(1.0));
        ASSERT_TRUE(b.model.SetLimitPair(20, 10));
        b.port.requests.clear();
        const AsicModel::Settings before = b.model.GetSettings();
        // A full copy of the register file, so that a refused call is also shown to have left the
        // device state alone.
        const auto registers = b.port.registers;
        EXPECT_FALSE(c.set(b.model));
        EXPECT_TRUE(b.port.requests.empty());
        EXPECT_EQ(b.model.GetSettings(), before);
        EXPECT_EQ(b.port.registers, registers);
        // The chip variant stays 2 after every refused call, including the refused variants 7 and
        // -1.
        EXPECT_EQ(b.model.GetChipVariant(), 2);
    }
}

TEST(AsicSettings, RangeEndsThatAreIncludedAreAccepted) {
    const RangeCase cases[] = {
        {"hue 180", [](AsicModel& m) { return m.SetHue(180); }},
        {"hue -180", [](AsicModel& m) { return m.SetHue(-180); }},
        {"contrast 1.0", [](AsicModel& m) { return m.SetContrast(1.0); }},
        {"contrast 2.0", [](AsicModel& m) { return m.SetContrast(2.0); }},
        {"saturation 0", [](AsicModel& m) { return m.SetSaturation(0); }},
        {"brightness 63", [](AsicModel& m) { return m.SetBrightness(63); }},
        {"user gains 0.5", [](AsicModel& m) { return m.SetUserGains(0.5, 0.5, 0.5); }},
        {"ccm diagonal 0", [](AsicModel& m) { return m.SetColourCorrection({0, 0.49, 0, 0, 0, 0, -0.49, 0, 1.99}, {63, 63, 63}); }},
        {"gamma 0 and 1", [](AsicModel& m) { return m.SetGamma(0.0) && m.SetGamma(1.0); }},
        {"gamma range 0..255", [](AsicModel& m) { return m.SetGammaRange(0, 255); }},
        {"multipliers 0.5 and 2.5", [](AsicModel& m) { return m.SetChannelMultipliers(0.5, 2.5, 1); }},
        {"limit pair 0..31", [](AsicModel& m) { return m.SetLimitPair(31, 0); }},
        {"limit pair equal", [](AsicModel& m) { return m.SetLimitPair(7, 7); }},
        {"chip variant 6", [](AsicModel& m) { return m.SetChipVariant(6) && m.GetChipVariant() == 6; }},
        {"bandwidth index 8", [](AsicModel& m) { return m.SetBandwidthIndex(8); }},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bridge b;
        EXPECT_TRUE(c.set(b.model));
    }
}

}  // namespace
