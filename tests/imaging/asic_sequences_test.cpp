// Tuning, programming of the whole bridge, power and streaming sequences.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fake_bridge_port.h"
#include "imaging/asic_model.h"

namespace {

using vxcam::AsicModel;
using vxcam::AsicPowerHooks;
using vxcam::AsicTuning;
using vxcam::test::FakeBridgePort;
using Bytes = std::vector<uint8_t>;

// A tuning table with unit factors: brightness 0, contrast, saturation, gains 1.0, hue 0,
// identity colour correction, gamma 0.45 over 0..255.
AsicTuning neutralTuning() {
    // Values are fixed point in ten-thousandths, so 10000 reads as 1.0 and 4500 as a gamma of
    // 0.45; LoadTuning in the first test confirms this scale (word 104 becomes 0.0104).
    AsicTuning t;
    auto& v = t.values;
    // Index 5 lies inside the 0..8 range that SetBandwidthIndex accepts; a larger index would be
    // ignored by LoadTuning.
    v[0] = 5;                      // bandwidth index
    v[1] = 1;                      // serial clock on
    v[2] = 4, v[3] = 20;           // limit pair
    v[4] = v[5] = v[6] = 10000;    // multipliers 1.0
    v[7] = 0x5A;                   // register 0x14
    v[8] = 4500;                   // gamma 0.45
    v[9] = 0;                      // brightness
    v[10] = 10000;                 // contrast 1.0
    // Hue is stored offset by 180 degrees: 1800000 / 10000 = 180, minus 180 gives 0, just as
    // 2700000 gives 90 in the next test.
    v[11] = 1800000;               // hue 180 - 180 = 0
    v[12] = 10000;                 // saturation 1.0
    // Entries 13..21 are the nine colour correction terms in row-major order, so 13, 17 and 21 are
    // the diagonal; the off-diagonal terms and the red, green and blue offsets at 22..24 stay 0.
    v[13] = v[17] = v[21] = 10000;  // identity ccm
    v[25] = v[26] = v[27] = 10000;  // user gains
    v[28] = v[29] = 10000;          // Cb, Cr gains
    v[30] = 5;                     // register 0x9A
    v[31] = 15000;                 // sharpness 1.5
    v[32] = 1;                     // clock mode
    // Entry 33 stays 0, so monochrome is off, and entry 37 stays 0, so the saturation fall-off is
    // off; the fall-off tests set entry 37 to turn it on.
    v[34] = 1;
    v[35] = 0, v[36] = 255;        // gamma end points
    v[38] = 1, v[39] = 2, v[40] = 3, v[41] = 4;
    v[42] = 2500;                  // fall-off floor 0.25
    return t;
}

// Seventeen gamma points for gamma 0.45 over 0..255, each trunc((16k / 255)^0.45 * 255); both ends
// are exactly 0 and 255.
const Bytes kGamma045{0, 73, 100, 120, 136, 151, 164, 176, 186, 197, 206, 215, 224, 232, 240, 248, 255};
// The plain RGB-to-YCbCr coefficients 19, 37, 7, -10, -21, 32, 32, -26, -5 and zero offsets,
// as 12-bit pairs.
const Bytes kPlainMatrix{19, 0, 37, 0, 7, 0, 0xF6, 0xF, 0xEB, 0xF, 32, 0, 32, 0, 0xE6, 0xF,
                         0xFB, 0xF, 0, 0, 0};

// The port is declared before the model so that it already exists when the model is built around
// it.
struct Bridge {
    FakeBridgePort port;
    AsicModel model{port};
};

// Each word is 100 plus its index, so every checked setting shows which word it came from;
// fixed-point words come back divided by 10000.
TEST(AsicTuningLoad, TakesEveryValueOverWithoutTraffic) {
    uint32_t words[AsicTuning::kCount];  // as the registry tables hold them
    for (uint32_t i = 0; i < AsicTuning::kCount; ++i) words[i] = 100 + i;
    // Word 0 is replaced because 100 is beyond the 0..8 bandwidth range and would not be taken.
    words[0] = 7;
    words[11] = 2700000;  // hue 90
    words[33] = 0;
    // Any non-zero word counts as on for the flags: 9 turns the fall-off on, while 134 at word 34
    // gives flag34 true and the 0 at word 33 gives monochrome false.
    words[37] = 9;
    const AsicTuning t = AsicTuning::FromWords(words);
    Bridge b;
    ASSERT_TRUE(b.model.LoadTuning(&t));
    // Loading only fills the settings; nothing reaches the port until ApplyAll or a setter runs.
    EXPECT_TRUE(b.port.requests.empty());
    const auto& s = b.model.GetSettings();
    EXPECT_EQ(s.bandwidthIndex, 7);
    EXPECT_EQ(s.serialClock, 101);
    EXPECT_EQ(s.limitLow, 102);
    EXPECT_EQ(s.limitHigh, 103);
    EXPECT_DOUBLE_EQ(s.multR, 0.0104);
    EXPECT_DOUBLE_EQ(s.multB, 0.0106);
    EXPECT_EQ(s.reg14, 107);
    EXPECT_DOUBLE_EQ(s.gamma, 0.0108);
    EXPECT_EQ(s.brightness, 109);
    EXPECT_DOUBLE_EQ(s.contrast, 0.0110);
    EXPECT_DOUBLE_EQ(s.hue, 90.0);
    EXPECT_DOUBLE_EQ(s.saturation, 0.0112);
    EXPECT_DOUBLE_EQ(s.ccm[0], 0.0113);
    EXPECT_DOUBLE_EQ(s.ccm[8], 0.0121);
    EXPECT_EQ(s.rgbOffset[0], 122);
    EXPECT_EQ(s.rgbOffset[2], 124);
    EXPECT_DOUBLE_EQ(s.userGain[0], 0.0125);
    EXPECT_DOUBLE_EQ(s.userGain[2], 0.0127);
    EXPECT_DOUBLE_EQ(s.cbGain, 0.0128);
    EXPECT_DOUBLE_EQ(s.crGain, 0.0129);
    EXPECT_EQ(s.reg9A, 130);
    EXPECT_DOUBLE_EQ(s.sharpness, 0.0131);
    EXPECT_EQ(s.clockMode, 132);
    EXPECT_FALSE(s.monochrome);
    EXPECT_TRUE(s.flag34);
    EXPECT_EQ(s.gammaLow, 135);
    EXPECT_EQ(s.gammaHigh, 136);
    EXPECT_TRUE(s.falloffEnable);
    EXPECT_EQ(s.falloffStart, 138);
    EXPECT_EQ(s.falloffSlope2, 141);
    EXPECT_DOUBLE_EQ(s.falloffFloor, 0.0142);
    // Loading stores only: the dynamic state keeps its construction values.
    EXPECT_EQ(s.dynamicGain, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(s.saturationFactor, 1.0);
}

// A null table is refused and leaves the settings equal to a default-built Settings.
TEST(AsicTuningLoad, AbsentTableOrAnIndexBeyondTheAlternateSettingsIsNotTaken) {
    Bridge b;
    EXPECT_FALSE(b.model.LoadTuning(nullptr));
    EXPECT_EQ(b.model.GetSettings(), AsicModel::Settings{});
    ASSERT_TRUE(b.model.SetBandwidthIndex(3));
    AsicTuning t = neutralTuning();
    // Index 9 is past the last accepted index 8, so this load still succeeds but keeps the index 3
    // set just above.
    t.values[0] = 9;
    ASSERT_TRUE(b.model.LoadTuning(&t));
    EXPECT_EQ(b.model.GetSettings().bandwidthIndex, 3);
}

// With the saturation fall-off on, the factor stays until the controller first lowers it; a
// bridge programmed before its first frame was measured shows full colours, not grey.
TEST(AsicApplyAll, FalloffOnKeepsTheColoursUntilTheFirstFactor) {
    Bridge b;
    AsicTuning t = neutralTuning();
    // Entry 37 set to 1 turns the fall-off on; the factor keeps its construction value of 1.0, so
    // the matrix equals the plain one.
    t.values[37] = 1;
    ASSERT_TRUE(b.model.LoadTuning(&t));
    ASSERT_TRUE(b.model.ApplyAll());
    EXPECT_EQ(b.model.GetSettings().saturationFactor, 1.0);
    EXPECT_EQ(b.port.bytesAt(0x84, 21), kPlainMatrix);
}

// ApplyAll writes every stored tuning value out, and it also sets the dynamic gains, which
// LoadTuning leaves at 0, to 1.0.
TEST(AsicApplyAll, ProgramsTheBridgeFromTheTuning) {
    Bridge b;
    const AsicTuning t = neutralTuning();
    ASSERT_TRUE(b.model.LoadTuning(&t));
    ASSERT_TRUE(b.model.ApplyAll());
    EXPECT_EQ(b.port.malformed, 0);
    // Any non-zero serial clock value writes bit 7 of register 0x17.
    EXPECT_EQ(b.port.registers[0x17], 0x80);
    // Gains 1.0 times multipliers 1.0 encode as (1.0 - 0.5) * 64 = 32 for each of red, blue and
    // green.
    EXPECT_EQ(b.port.bytesAt(0x05, 3), (Bytes{32, 32, 32}));
    EXPECT_EQ(b.port.registers[0x14], 0x5A);
    EXPECT_EQ(b.port.bytesAt(0x20, 17), kGamma045);
    EXPECT_EQ(b.port.bytesAt(0x84, 21), kPlainMatrix);
    // Sharpness 1.5 encodes as trunc(1.5 * 32) = 48.
    EXPECT_EQ(b.port.registers[0x99], 48);
    EXPECT_EQ(b.port.registers[0x9A], 5);
    const auto& s = b.model.GetSettings();
    EXPECT_EQ(s.dynamicGain, (std::array<double, 3>{1, 1, 1}));
    EXPECT_EQ(s.saturationFactor, 1.0);
    EXPECT_EQ(s.requestedGain, (std::array<double, 3>{1, 1, 1}));
    EXPECT_EQ(s.limitLow, 4);
    EXPECT_EQ(s.limitHigh, 20);
    EXPECT_EQ(s.serialClock, 1);
}

// A value that its setter would refuse is still loaded, and ApplyAll then skips only that
// register.
TEST(AsicApplyAll, RefusedStoredValuesAreSkippedAndTheOthersStillGoOut) {
    Bridge b;
    AsicTuning t = neutralTuning();
    t.values[31] = 80000;  // sharpness 8.0 is out of range
    t.values[7] = 300;     // register 0x14 value out of range
    ASSERT_TRUE(b.model.LoadTuning(&t));
    ASSERT_TRUE(b.model.ApplyAll());
    // The fake starts every register at 0, so 0 here together with the request scan below shows
    // that no write reached 0x99 or 0x14.
    EXPECT_EQ(b.port.registers[0x99], 0);
    EXPECT_EQ(b.port.registers[0x14], 0);
    EXPECT_EQ(b.port.registers[0x9A], 5);
    EXPECT_EQ(b.port.bytesAt(0x84, 21), kPlainMatrix);
    for (const auto& r : b.port.requests) {
        EXPECT_NE(r.first, 0x99);
        EXPECT_NE(r.first, 0x14);
    }
}

TEST(AsicApplyAll, ResultIsTheGammaRangeAndAnyFailedTransfer) {
    {
        Bridge b;
        AsicTuning t = neutralTuning();
        t.values[35] = t.values[36] = 100;  // empty range: refused, the curve is flat at 100
        ASSERT_TRUE(b.model.LoadTuning(&t));
        // An empty gamma range makes ApplyAll report failure, yet it still writes a flat curve and
        // the other registers, as sharpness shows.
        EXPECT_FALSE(b.model.ApplyAll());
        EXPECT_EQ(b.port.bytesAt(0x20, 17), Bytes(17, 100));
        EXPECT_EQ(b.port.registers[0x99], 48);
    }
    {
        Bridge b;
        const AsicTuning t = neutralTuning();
        ASSERT_TRUE(b.model.LoadTuning(&t));
        // Only the third request to the port fails; the count starts at 1, as the quantisation
        // test shows.
        b.port.failRequest(3);
        EXPECT_FALSE(b.model.ApplyAll());
        // The earlier failure doesn't stick, so a second full programming pass succeeds.
        EXPECT_TRUE(b.model.ApplyAll());  // the device answers again
    }
}

TEST(AsicApplyAll, EnabledFalloffKeepsTheSaturationFactor) {
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        Bridge b;
        AsicTuning t = neutralTuning();
        t.values[37] = enabled ? 1 : 0;
        ASSERT_TRUE(b.model.LoadTuning(&t));
        // The factor is lowered before ApplyAll; with the fall-off off, ApplyAll resets it to 1.0
        // and the chroma rows return to full strength.
        ASSERT_TRUE(b.model.SetSaturationFactor(0.5));
        ASSERT_TRUE(b.model.ApplyAll());
        EXPECT_EQ(b.model.GetSettings().saturationFactor, enabled ? 0.5 : 1.0);
        // Cb <- B = trunc(0.5 * s * 64): 16 at half saturation, 32 at full.
        EXPECT_EQ(b.port.registers[0x8E], enabled ? 16 : 32);
    }
}

// ---------------------------------------------------------------------------------------
// Power sequences

class RecordingHooks : public AsicPowerHooks {
public:
    // Records how many requests the port had seen when each hook ran, which shows where in a power
    // sequence the hook is called.
    explicit RecordingHooks(const FakeBridgePort& port) : port_(port) {}
    bool BeforeWake() override {
        requestsAtWake = port_.requests.size();
        ++wakeCalls;
        return wakeResult;
    }
    bool AfterSleep() override {
        requestsAtSleep = port_.requests.size();
        ++sleepCalls;
        return sleepResult;
    }

    bool wakeResult = true;
    bool sleepResult = true;
    int wakeCalls = 0;
    int sleepCalls = 0;
    // 99 marks a hook that has not run, since no test here sends that many requests.
    size_t requestsAtWake = 99;
    size_t requestsAtSleep = 99;

private:
    const FakeBridgePort& port_;
};

// Member order matters: the port, then the hooks that read it, then the model that uses both.
struct Powered {
    FakeBridgePort port;
    RecordingHooks hooks{port};
    AsicModel model{port, &hooks};
};

// Turns the recorded requests into (register, bytes) pairs and fails the test on any read, since
// power sequences only write.
std::vector<std::pair<uint16_t, Bytes>> writes(const FakeBridgePort& port) {
    std::vector<std::pair<uint16_t, Bytes>> list;
    for (const auto& r : port.requests) {
        EXPECT_TRUE(r.write);
        list.emplace_back(r.first, r.bytes);
    }
    return list;
}

using Writes = std::vector<std::pair<uint16_t, Bytes>>;

TEST(AsicPower, SleepSetsTheIdleBitTwiceThenThePowerStateThenRunsTheHook) {
    for (bool on : {true, false}) {
        for (bool hookResult : {true, false}) {
            SCOPED_TRACE(testing::Message() << on << hookResult);
            Powered p;
            // Streaming is started first, and the request log is cleared next, so that only the
            // sleep sequence's writes are compared.
            ASSERT_TRUE(p.model.StreamOn());
            p.port.requests.clear();
            p.hooks.sleepResult = hookResult;
            EXPECT_EQ(p.model.Sleep(on), hookResult);
            // 0x0C is the streaming value 0x04 of register 0x01 with bit 3 added; it is written
            // twice before register 0xF1 takes 1 or 0 from the argument.
            const Writes expected{{0x01, {0x0C}}, {0x01, {0x0C}}, {0xF1, {uint8_t(on ? 1 : 0)}}};
            EXPECT_EQ(writes(p.port), expected);
            // The hook saw all three writes, so it runs last, and its result alone decides the
            // return value when every write succeeds.
            EXPECT_EQ(p.hooks.requestsAtSleep, 3u);
            EXPECT_EQ(p.hooks.wakeCalls, 0);
        }
    }
}

TEST(AsicPower, WakeRunsTheHookFirstThenClearsPowerStateAndIdle) {
    Powered p;
    ASSERT_TRUE(p.model.StreamOn());
    ASSERT_TRUE(p.model.Sleep(true));
    p.port.requests.clear();
    EXPECT_TRUE(p.model.Wake());
    // No write had been made when the wake hook ran, so it comes before the register steps.
    EXPECT_EQ(p.hooks.requestsAtWake, 0u);
    // Wake clears 0xF1 first and then puts register 0x01 back to the streaming value 0x04.
    EXPECT_EQ(writes(p.port), (Writes{{0xF1, {0x00}}, {0x01, {0x04}}}));
}

TEST(AsicPower, WakeIsAbandonedWhenTheHookRefuses) {
    Powered p;
    p.hooks.wakeResult = false;
    EXPECT_FALSE(p.model.Wake());
    EXPECT_EQ(p.hooks.wakeCalls, 1);
    // A refused wake hook stops the sequence before any write is sent.
    EXPECT_TRUE(p.port.requests.empty());
}

TEST(AsicPower, WithoutHooksBothSequencesSucceed) {
    Bridge b;
    EXPECT_TRUE(b.model.Wake());
    EXPECT_TRUE(b.model.Sleep(true));
    // Without hooks, the two wake writes and the three sleep writes all go out: 2 + 3 = 5.
    EXPECT_EQ(b.port.requests.size(), 5u);
}

TEST(AsicPower, AFailedTransferFailsTheSequenceButEveryStepIsTried) {
    {
        Powered p;
        // The first wake write fails, yet the second is still sent, so the request count stays 2.
        p.port.failRequest(1);
        EXPECT_FALSE(p.model.Wake());
        EXPECT_EQ(p.port.requests.size(), 2u);
    }
    {
        Powered p;
        // The second sleep write fails; the third is still sent, and the hook still runs once.
        p.port.failRequest(2);
        EXPECT_FALSE(p.model.Sleep(true));
        EXPECT_EQ(p.port.requests.size(), 3u);
        EXPECT_EQ(p.hooks.sleepCalls, 1);
    }
}

}  // namespace
