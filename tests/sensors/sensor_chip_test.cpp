// Per class: bridge set-up, identification, power sequences and initial register values.
#include <gtest/gtest.h>

#include <algorithm>

#include "sensor_rig.h"

namespace vxcam::test {
namespace {

// Writes from `first` on, one register after the other.
Writes run(uint16_t first, std::initializer_list<uint16_t> values) {
    // Pairs each value with a register one above the last, in the order FakeChip::write logs a
    // multi-register transfer: run(0x34, {0x17, 0x7F}) gives (0x34, 0x17) and then (0x35, 0x7F).
    // The register number goes up after each use, so an empty list gives no pairs.
    Writes w;
    for (uint16_t v : values) w.emplace_back(first++, v);
    return w;
}

// Appends b after a and keeps the order of both, so expected sequences can be built in the order
// the chip log records them. Because a is taken by value, the caller's lists stay unchanged.
Writes operator+(Writes a, const Writes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Both ends are included: zeros(0x32, 0x70) gives 63 writes of 0. The counter is 32 bits wide, so
// last = 0xFFFF ends the loop instead of wrapping, and first > last gives no writes.
Writes zeros(uint16_t first, uint16_t last) {
    Writes w;
    for (uint32_t r = first; r <= last; ++r) w.emplace_back(uint16_t(r), 0);
    return w;
}

// Bridge registers after ConfigureBridge with tuning flag 34 clear and chip variant 2.
struct BridgeSetup {
    // Expected bridge register bytes, each named by its register number. r08 is compared with
    // status bits 2 and 3 masked off.
    uint32_t type;
    uint8_t r01, r02, r08, r09, r17, r18, r9C;
};

// Builds one rig per class and reads the bridge register file as construction left it. Registers
// 0x03, 0x04, 0x10, 0x9B and 0xD4 must hold the same value for every class. The remaining
// registers come from the table.
TEST(SensorBridgeSetup, ProgramsTheSensorInterfaceOfEachClass) {
    const BridgeSetup cases[] = {
        {sensor_type::kHV7131R, 0x23, 0x60, 0x81, 0x11, 0x40, 0x0A, 32},
        {sensor_type::kHV7131GP, 0x23, 0x60, 0x81, 0x11, 0x40, 0x0A, 32},
        {sensor_type::kMI0360, 0x61, 0x40, 0x81, 0x5D, 0x40, 0x06, 32},
        {sensor_type::kMI0360B, 0x61, 0x40, 0x81, 0x5D, 0x40, 0x06, 32},
        {sensor_type::kMT9V111, 0x61, 0x40, 0x81, 0x5C, 0x40, 0x06, 32},
        {sensor_type::kOV7648, 0x63, 0x40, 0x81, 0x21, 0x00, 0x0B, 32},
        {sensor_type::kOV7630, 0x21, 0x40, 0x81, 0x21, 0x40, 0x0B, 32},
        {sensor_type::kIGT99268, 0x21, 0x40, 0x80, 0x3C, 0x41, 0x06, 32},
        {sensor_type::kOV7660, 0x63, 0x40, 0x81, 0x21, 0x00, 0x07, 56},
        {sensor_type::kICM105C, 0x63, 0x40, 0x81, 0x20, 0x00, 0x09, 56},
        {sensor_type::kPAS202, 0x41, 0x40, 0x81, 0x40, 0x00, 0x09, 32},
    };
    for (const BridgeSetup& c : cases) {
        SCOPED_TRACE(chipModels()[c.type].name);
        Rig rig(c.type);  // the rig configures the bridge
        const FakeSerialBus& b = rig.bus;
        EXPECT_EQ(b.reg(0x01), c.r01);
        EXPECT_EQ(b.reg(0x02), c.r02);
        EXPECT_EQ(b.reg(0x03), 0);
        EXPECT_EQ(b.reg(0x04), 26);
        EXPECT_EQ(b.reg(0x08) & ~0x0C, c.r08);  // bits 2, 3: the bus's own status
        EXPECT_EQ(b.reg(0x09), c.r09);
        EXPECT_EQ(b.reg(0x10), 3);
        EXPECT_EQ(b.reg(0x17), c.r17);
        EXPECT_EQ(b.reg(0x18), c.r18);
        EXPECT_EQ(b.reg(0x9B), 64);
        EXPECT_EQ(b.reg(0x9C), c.r9C);
        EXPECT_EQ(b.reg(0xD4), 96);
    }
    // Only the IGT99268 rig is checked for 0x15, 0x16, 0x1A and 0x1B. On the scale the window test
    // shows (640 wide gives 40 in 0x15, 240 high gives 15 in 0x16), 40 and 30 correspond to 640 by
    // 480.
    Rig igt(sensor_type::kIGT99268);
    EXPECT_EQ(igt.bus.reg(0x15), 40);
    EXPECT_EQ(igt.bus.reg(0x16), 30);
    EXPECT_EQ(igt.bus.reg(0x1A), 29);
    EXPECT_EQ(igt.bus.reg(0x1B), 16);
}

// Two reads, then seven blocks; HV7131GP sends the last two as one.
TEST(SensorBridgeSetup, SendsOneBlockPerGroupAndFailsWithTheBridge) {
    Rig r(sensor_type::kHV7131R);
    // Zeroed after construction so the count covers only the explicit ConfigureBridge call. Each
    // bridgeAccess call counts one, read or write, which gives 2 + 7 = 9 here.
    r.bus.requests = 0;
    ASSERT_TRUE(r.sensor->ConfigureBridge());
    EXPECT_EQ(r.bus.requests, 9u);
    Rig gp(sensor_type::kHV7131GP);
    // HV7131GP merges its last two blocks, so the count is 2 + 6 = 8.
    gp.bus.requests = 0;
    ASSERT_TRUE(gp.sensor->ConfigureBridge());
    EXPECT_EQ(gp.bus.requests, 8u);
    // With failAll, every bridgeAccess returns false before it touches the register file, and
    // ConfigureBridge must pass that failure on.
    gp.bus.failAll = true;
    EXPECT_FALSE(gp.sensor->ConfigureBridge());
}

// Flipping bit 0 of the last identification register must make CheckChipId fail for every class.
// The one exception is ICM105C when that register is 0x82, where the check still passes. setReg
// bypasses the read-only masks, so the flip always lands.
TEST(SensorChipId, EachClassRecognisesItsChip) {
    for (uint32_t type = 0; type < sensor_type::kCount; ++type) {
        SCOPED_TRACE(chipModels()[type].name);
        Rig rig(type);
        EXPECT_TRUE(rig.sensor->CheckChipId());
        const auto& id = chipModels()[type].identification;
        // back() needs at least one identification row in every chip model. For paged models,
        // FakeChip::load returns 0 for these registers unless the page register holds idPage.
        const uint16_t reg = id.back().first;
        rig.chip.setReg(reg, uint16_t(rig.chip.reg(reg) ^ 0x01));
        EXPECT_EQ(rig.sensor->CheckChipId(), type == sensor_type::kICM105C && reg == 0x82);
    }
    Rig ov(sensor_type::kOV7648);
    ov.chip.setReg(0x0B, 0x49);  // the second revision
    EXPECT_TRUE(ov.sensor->CheckChipId());
    // The second argument false builds the rig with no sensor answering, so every identification
    // read goes unacknowledged.
    Rig absent(sensor_type::kHV7131R, false);
    EXPECT_FALSE(absent.sensor->CheckChipId());
}

struct PowerCase {
    // up and down are the exact chip writes expected from PowerUp and PowerDown. An empty list
    // means the class drives only the bridge.
    uint32_t type;
    Writes up;
    Writes down;
};

TEST(SensorPower, SequencesOfEachClass) {
    const PowerCase cases[] = {
        {sensor_type::kHV7131R, {{0x02, 0x00}}, {{0x02, 0x08}}},
        {sensor_type::kHV7131GP, {{0x02, 0x00}}, {{0x02, 0x10}}},
        {sensor_type::kMI0360,
         {{0x07, 0x0002}, {0x0D, 1}, {0x0D, 0}, {0x0D, 1}, {0x0D, 0}},
         {{0x07, 0x0000}}},
        {sensor_type::kMT9V111, {{0x0D, 1}, {0x0D, 0}}, {}},
        {sensor_type::kOV7648,
         {{0x76, 0x00}, {0x12, 0x80}, {0x12, 0x00}, {0x12, 0x80}, {0x12, 0x00}},
         {{0x76, 0x20}}},
        {sensor_type::kOV7630,
         {{0x76, 0x00}, {0x12, 0x80}, {0x12, 0x00}, {0x12, 0x80}, {0x12, 0x00}},
         {{0x76, 0x20}}},
        {sensor_type::kIGT99268,
         {{0x00, 0}, {0x00, 1}, {0x04, 0}, {0x04, 1}, {0xD1, 7}, {0x0B, 99}, {0x0C, 0},
          {0x0E, 4}, {0x11, 2}, {0x12, 0}, {0x13, 1}, {0xCE, 165}},
         {{0xD1, 1}}},
        {sensor_type::kOV7660, {{0x12, 128}, {0x12, 5}, {0x13, 184}}, {}},
        {sensor_type::kICM105C, {}, {}},
        {sensor_type::kPAS202, {}, {}},
    };
    for (const PowerCase& c : cases) {
        SCOPED_TRACE(chipModels()[c.type].name);
        Rig rig(c.type);
        ASSERT_TRUE(rig.sensor->PowerUp());
        // Compared with everything the chip has logged since the rig was built, so the power-up
        // sequence may contain no writes beyond the listed ones.
        EXPECT_EQ(rig.chip.writes(), c.up);
        // Clock select 24 MHz (clock mode 0), sensor enabled, lines taken.
        EXPECT_EQ(rig.bus.reg(0x01) & 0x61, 0x00);
        EXPECT_EQ(rig.bus.reg(0x17) & 0x20, 0x20);
        // Cleared so the power-down writes are compared on their own.
        rig.clearLogs();
        ASSERT_TRUE(rig.sensor->PowerDown());
        EXPECT_EQ(rig.chip.writes(), c.down);
        // After PowerDown, the mask 0x61 reads 0x21: bits 0 and 5 are set and bit 6 is clear. Bit
        // 5 of 0x17 drops.
        EXPECT_EQ(rig.bus.reg(0x01) & 0x61, 0x21);
        EXPECT_EQ(rig.bus.reg(0x17) & 0x20, 0x00);
    }
    Rig hv(sensor_type::kHV7131R);
    ASSERT_TRUE(hv.sensor->PowerUp());
    EXPECT_EQ(hv.bus.reg(0x02) & 0x02, 0x02);  // sensor released after the pause
    Rig icm(sensor_type::kICM105C);
    ASSERT_TRUE(icm.sensor->PowerUp());
    EXPECT_EQ(icm.bus.reg(0x02) & 0x22, 0x22);  // power and reset lines
}

// With failAll, no bridge write succeeds. FakeSerialBus records a transfer only when a write to
// 0x0F with bit 4 set gets through, so an empty transfer list shows that both sequences stopped
// before any serial access.
TEST(SensorPower, StopsAtAFailedBridgeWrite) {
    for (uint32_t type = 0; type < sensor_type::kCount; ++type) {
        Rig rig(type);
        rig.bus.failAll = true;
        EXPECT_FALSE(rig.sensor->PowerUp()) << type;
        EXPECT_FALSE(rig.sensor->PowerDown()) << type;
        EXPECT_TRUE(rig.bus.transfers.empty());
    }
}

struct InitCase {
    // writes is the full ordered write log expected from InitRegisters, repeats included.
    uint32_t type;
    Writes writes;
};

// The initial sequences given in full, worked out register by register: runs carry the
// shadow of registers they span (0, or what the chip reported for classes that read first;
// bits outside any field stay 0).
TEST(SensorInitRegisters, FullSequencesReachTheChip) {
    // Each list must equal chip.writes() in full, including order and repeats. ICM105C, for
    // example, writes the group 0x03, 0x04, 0x05, 0x06, 0x08 fourteen times in a row, with 0x03
    // counting from 0x00 to 0x0D. HV7131R comes to 3 + 8 + 2 + 4 = 17 writes.
    const InitCase cases[] = {
        {sensor_type::kHV7131R,
         run(0x01, {0x08, 0x01, 0x00}) + run(0x10, {0, 0, 0, 0, 0x01, 0xE2, 0x02, 0x82}) +
             run(0x34, {0x17, 0x7F}) + run(0x40, {0xFF, 0x7F, 0x7F, 0x7F})},
        {sensor_type::kHV7131GP,
         run(0x30, {0x00, 0x40}) + zeros(0x32, 0x70) + run(0x01, {0x00, 0x08}) +
             run(0x08, {0, 0, 0, 0, 0x01, 0xE2, 0x02, 0x82}) + run(0x1C, {7, 0, 0, 0, 0x0F}) +
             run(0x21, {0x7F, 0x7F, 0x7F, 0, 0, 0, 0xFF})},
        {sensor_type::kMI0360,
         run(0x01, {8, 0x16, 0x1E2, 0x282, 0, 0, 0x0002}) + zeros(0x0A, 0x1E) +
             run(0x20, {0x1101, 0, 0, 0, 0, 0, 0, 0x0024}) +
             run(0x2F, {0xF7B0, 0x0005, 0, 0, 0, 0x0100}) + run(0x3D, {0x068F}) +
             run(0x40, {0x01E0, 0x00D1, 0x0082}) +
             run(0x58, {0x0078, 0x0043, 0, 0, 0, 0, 0, 0xA31D}) + run(0x62, {0x0411})},
        {sensor_type::kMT9V111,
         {{0x01, 1}, {0x08, 0x480}, {0x06, 0}, {0x01, 4}, {0x08, 8}, {0x02, 0x16},
          {0x03, 0x1E7}, {0x04, 0x287}, {0x07, 0x3002}, {0x0C, 0}, {0x12, 0xB0}, {0x13, 0x7C},
          {0x1E, 0}, {0x20, 0}, {0x20, 0}}},
        // PAS202 power-on: 0x0B = 0x54, 0x11 = 0x06, 0x12 = 0x28, 0x15 = 0x80, 0x17 = 0xC0,
        // 0x18 = 0x40; the fields not listed keep those bits.
        {sensor_type::kPAS202,
         run(0x0A, {0x00, 0x55, 0x08}) + run(0x11, {0x07}) +
             run(0x12, {0x28, 0x43, 0x00, 0xE0, 0x50, 0xC0, 0x40})},
        {sensor_type::kICM105C,
         {{0x01, 0x30}, {0x03, 0x00}, {0x04, 0x00}, {0x05, 0x20}, {0x06, 0x05}, {0x08, 0x00},
          {0x03, 0x01}, {0x04, 0x02}, {0x05, 0x20}, {0x06, 0x01}, {0x08, 0x00}, {0x03, 0x02},
          {0x04, 0x12}, {0x05, 0xA0}, {0x06, 0x01}, {0x08, 0x00}, {0x03, 0x03}, {0x04, 0x14},
          {0x05, 0x20}, {0x06, 0x01}, {0x08, 0x00}, {0x03, 0x04}, {0x04, 0x16}, {0x05, 0x20},
          {0x06, 0x05}, {0x08, 0x00}, {0x03, 0x05}, {0x04, 0x18}, {0x05, 0x20}, {0x06, 0x0D},
          {0x08, 0x00}, {0x03, 0x06}, {0x04, 0x1A}, {0x05, 0x20}, {0x06, 0x05}, {0x08, 0x00},
          {0x03, 0x07}, {0x04, 0xFA}, {0x05, 0x25}, {0x06, 0x05}, {0x08, 0x00}, {0x03, 0x08},
          {0x04, 0xFC}, {0x05, 0x21}, {0x06, 0x05}, {0x08, 0x00}, {0x03, 0x09}, {0x04, 0x1C},
          {0x05, 0xAA}, {0x06, 0x05}, {0x08, 0x00}, {0x03, 0x0A}, {0x04, 0x1E}, {0x05, 0xAA},
          {0x06, 0x0D}, {0x08, 0x00}, {0x03, 0x0B}, {0x04, 0x20}, {0x05, 0xAA}, {0x06, 0x05},
          {0x08, 0x00}, {0x03, 0x0C}, {0x04, 0xF7}, {0x05, 0x2E}, {0x06, 0x05}, {0x08, 0x00},
          {0x03, 0x0D}, {0x04, 0xFF}, {0x05, 0x2A}, {0x06, 0x05}, {0x08, 0x00}, {0x07, 0x0E},
          {0x9B, 0xF8}, {0x9C, 0x02}, {0x0C, 0x02}, {0x0E, 0x08}, {0x1C, 0x07}, {0x20, 0x33},
          {0x21, 0x01}, {0x22, 0x33}, {0x23, 0x01}, {0x24, 0x33}, {0x25, 0x01}, {0x26, 0x33},
          {0x27, 0x01}, {0x10, 0x64}, {0x94, 0x00}, {0x91, 0x09}, {0x00, 0x84}, {0x01, 0x09},
          {0x57, 0x01}, {0x56, 0xE0}, {0x55, 0x00}, {0x54, 0xD7}}},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(chipModels()[c.type].name);
        Rig rig(c.type);
        ASSERT_TRUE(rig.sensor->InitRegisters());
        EXPECT_EQ(rig.chip.writes(), c.writes);
    }
}

// HV7131R: the refresh reads 0x00..0x3F in two runs of 32, each in chunks of 5 (the last 2);
// then four write runs, the first three registers in one transfer.
TEST(SensorInitRegisters, Hv7131rTransferStructure) {
    Rig rig(sensor_type::kHV7131R);
    ASSERT_TRUE(rig.sensor->InitRegisters());
    std::vector<uint8_t> reads;
    std::vector<std::pair<uint8_t, uint8_t>> writes;  // (first register, byte count)
    // Only transfers of more than one byte are write runs; a one-byte write just sets the chip's
    // register pointer before reads. For a write, window[0] is the first byte sent, which
    // FakeChip::write takes as the starting register.
    for (const auto& t : rig.bus.transfers) {
        if (t.read) reads.push_back(t.count);
        else if (t.count > 1) writes.emplace_back(t.window[0], t.count);
    }
    // 32 registers read in chunks of at most five bytes: six chunks of 5 and one of 2, since 6 × 5
    // + 2 = 32.
    const std::vector<uint8_t> runOf32 = {5, 5, 5, 5, 5, 5, 2};
    std::vector<uint8_t> wantReads = runOf32;
    wantReads.insert(wantReads.end(), runOf32.begin(), runOf32.end());
    EXPECT_EQ(reads, wantReads);
    // Each write carries the pointer byte plus one byte per 8-bit register, at most five bytes in
    // all. 0x01 with three registers is 4 bytes; the eight registers from 0x10 split 4 + 4 into
    // two transfers of 5; 0x34 with two registers is 3; 0x40 with four is 5.
    const std::vector<std::pair<uint8_t, uint8_t>> wantWrites = {
        {0x01, 4}, {0x10, 5}, {0x14, 5}, {0x34, 3}, {0x40, 5}};
    EXPECT_EQ(writes, wantWrites);
}

// The classes with this project's own values: the structure and the given rows.
TEST(SensorInitRegisters, OwnDefaultClassesKeepTheGivenStructure) {
    {
        // For these classes the test checks register contents after InitRegisters rather than the
        // full write list, plus where selected writes fall in the sequence.
        Rig rig(sensor_type::kOV7648);
        ASSERT_TRUE(rig.sensor->InitRegisters());
        for (const auto& [r, v] : run(0x17, {0x1A, 0x02, 0xBA, 0xF4, 0x04}) +
                                      Writes{{0x21, 0x86}, {0x22, 0}, {0x2E, 0}}) {
            EXPECT_EQ(rig.chip.reg(r), v) << r;
        }
        const Writes w = rig.chip.writes();
        // The sequence must end with the write 0x2E = 0.
        EXPECT_EQ(w.back(), (std::pair<uint16_t, uint16_t>{0x2E, 0}));
        EXPECT_EQ(rig.chip.reg(0x14) & 0x20, 0);  // full-size timing
        EXPECT_EQ(rig.chip.reg(0x80), 0x33);      // outside every run: untouched
    }
    {
        Rig rig(sensor_type::kOV7630);
        ASSERT_TRUE(rig.sensor->InitRegisters());
        const Writes w = rig.chip.writes();
        // OV7630 writes 0x17 = 0x1B twice; the second time is inside the closing five-register
        // run.
        EXPECT_EQ(std::count(w.begin(), w.end(), std::pair<uint16_t, uint16_t>{0x17, 0x1B}), 2);
        const Writes tail(w.end() - 5, w.end());
        EXPECT_EQ(tail, run(0x17, {0x1B, 0xBD, 0x05, 0xF6, 0x04}));
        EXPECT_EQ(rig.chip.reg(0x21), 8);
        EXPECT_EQ(rig.chip.reg(0x22), 0);
        EXPECT_EQ(rig.chip.reg(0x2E), 0);
    }
    {
        Rig rig(sensor_type::kOV7660);
        ASSERT_TRUE(rig.sensor->InitRegisters());
        for (const auto& [r, v] : run(0x00, {0x01, 0x74, 0x92}) + run(0x11, {0x40, 0x05}) +
                                      run(0x17, {0x10, 0x60, 0x02, 0x7B, 0x02})) {
            EXPECT_EQ(rig.chip.reg(r), v) << r;
        }
        // The OV7660 sequence must end with a write to 0x93.
        EXPECT_EQ(rig.chip.writes().back().first, 0x93);
    }
    {
        Rig rig(sensor_type::kIGT99268);
        ASSERT_TRUE(rig.sensor->InitRegisters());
        const Writes w = rig.chip.writes();
        // 120 writes = 113 in non-decreasing register order from 0x18 up to 0xF7, with 0x66
        // written twice among them, followed by a fixed seven-write tail that goes back to low
        // registers.
        ASSERT_EQ(w.size(), 120u);
        for (size_t i = 1; i < 113; ++i) {
            EXPECT_LE(w[i - 1].first, w[i].first) << i;
        }
        EXPECT_EQ(w.front().first, 0x18);
        EXPECT_EQ(w[112].first, 0xF7);
        EXPECT_EQ(std::count_if(w.begin(), w.begin() + 113,
                                [](const auto& p) { return p.first == 0x66; }),
                  2);
        const Writes tail(w.end() - 7, w.end());
        const Writes want = {{0xBE, 9}, {0x04, 0}, {0xCE, 0xA4}, {0x04, 1},
                             {0x09, 1}, {0xBF, 1}, {0xBA, 0x0E}};
        EXPECT_EQ(tail, want);
    }
}

// Without a sensor on the bus every transfer goes unanswered; without the bridge every
// request fails. Either way InitRegisters reports failure.
TEST(SensorInitRegisters, FailsWithNoSensorAnswering) {
    // Three rigs per class: one with no sensor answering, one whose bridge refuses every request,
    // and a working one. The working rig must succeed, which shows the two failures come from the
    // fault alone.
    for (uint32_t type = 0; type < sensor_type::kCount; ++type) {
        SCOPED_TRACE(chipModels()[type].name);
        Rig absent(type, false);
        EXPECT_FALSE(absent.sensor->InitRegisters());
        Rig unplugged(type);
        unplugged.bus.failAll = true;
        EXPECT_FALSE(unplugged.sensor->InitRegisters());
        Rig present(type);
        EXPECT_TRUE(present.sensor->InitRegisters());
    }
}

TEST(SensorFactory, OneClassPerTypeNoneAbove) {
    // The sensors are created against a bare bus with no chips attached; the test checks only
    // whether creation returns null.
    FakeSerialBus bus;
    AsicModel asic(bus);
    EepromModel eeprom(asic);
    for (uint32_t type = 0; type < sensor_type::kCount; ++type) {
        EXPECT_NE(createSensor(type, asic, eeprom), nullptr) << type;
    }
    // Types from kCount upward, including the largest 32-bit value, yield no sensor.
    EXPECT_EQ(createSensor(sensor_type::kCount, asic, eeprom), nullptr);
    EXPECT_EQ(createSensor(0xFFFFFFFF, asic, eeprom), nullptr);
    // With one pool failure injected, creating an otherwise valid type returns null. Setting the
    // injection back to 0 keeps it from reaching later tests.
    kernel::injectPoolFailure(1);
    EXPECT_EQ(createSensor(sensor_type::kHV7131R, asic, eeprom), nullptr);
    kernel::injectPoolFailure(0);
}

}  // namespace
}  // namespace vxcam::test
