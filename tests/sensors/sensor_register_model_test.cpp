// The sensor register model: serial transfers, register runs in 8- and 16-bit form, field
// lists, reads from the chip, settings block.
#include <gtest/gtest.h>

#include <vector>

#include "sensor_rig.h"
#include "sensors/hv7131gp_registers.h"
#include "sensors/hv7131r_registers.h"
#include "sensors/ov7630_registers.h"

namespace vxcam::test {
namespace {

using Window = std::array<uint8_t, 5>;

// One expected transfer: the control byte, the byte count and the five-byte window, the first byte
// of which is the register pointer.
struct Sent {
    uint8_t control;
    uint8_t count;
    Window window;
};

// Compares transfers in order after asserting equal counts, so a missing or extra transfer stops
// the test before any indexing; the window is compared only for transfers that are not reads.
void expectTransfers(const std::vector<FakeSerialBus::Transfer>& got,
                     const std::vector<Sent>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].control, want[i].control);
        EXPECT_EQ(got[i].count, want[i].count);
        if (!got[i].read) {
            EXPECT_EQ(got[i].window, want[i].window);
        }
    }
}

// 0x08 = 0x81 | count << 4 | read << 1: bits 0 and 7 as the bridge set-up left them.
TEST(SensorSerialEncoding, EightBitRunsGoFourRegistersPerTransfer) {
    Rig rig(sensor_type::kHV7131R);
    const uint16_t v[5] = {0x11, 0x22, 0x33, 0x44, 0x55};

    // Five values from 0x20 need two transfers: pointer plus four values (count 5, 0x81 | 5 << 4 =
    // 0xD1), then pointer 0x24 with the fifth (count 2, 0xA1); unused window bytes stay 0.
    ASSERT_TRUE(rig.sensor->WriteRegisters(0x20, v, 5, 0));
    expectTransfers(rig.bus.transfers, {{0xD1, 5, {0x20, 0x11, 0x22, 0x33, 0x44}},
                                        {0xA1, 2, {0x24, 0x55, 0, 0, 0}}});
    rig.clearLogs();
    ASSERT_TRUE(rig.sensor->WriteRegisters(0x20, v, 4, 0));
    expectTransfers(rig.bus.transfers, {{0xD1, 5, {0x20, 0x11, 0x22, 0x33, 0x44}}});
    rig.clearLogs();
    // A zero count with no values still sends one pointer-only transfer of count 1, giving 0x91.
    ASSERT_TRUE(rig.sensor->WriteRegisters(0x30, nullptr, 0, 0));
    expectTransfers(rig.bus.transfers, {{0x91, 1, {0x30, 0, 0, 0, 0}}});

    EXPECT_EQ(rig.bus.transfers[0].slave, 0x11);
    // The fifth value from the first run is still in the chip after the later writes.
    EXPECT_EQ(rig.chip.reg(0x24), 0x55);
    EXPECT_EQ(rig.sensor->Shadow(0x21), 0x22);  // fields follow the caller's values
}

TEST(SensorSerialEncoding, SixteenBitRunsGoTwoRegistersPerTransferHighByteFirst) {
    Rig rig(sensor_type::kMI0360);
    const uint16_t v[3] = {0x1234, 0x5678, 0x9ABC};

    // Each 16-bit value takes two window bytes, so one transfer holds two registers: 0x20..0x21
    // with count 5, then 0x22 alone with count 3 (0x81 | 3 << 4 = 0xB1).
    ASSERT_TRUE(rig.sensor->WriteRegisters(0x20, v, 3, 0));
    expectTransfers(rig.bus.transfers, {{0xD1, 5, {0x20, 0x12, 0x34, 0x56, 0x78}},
                                        {0xB1, 3, {0x22, 0x9A, 0xBC, 0, 0}}});
    EXPECT_EQ(rig.bus.transfers[0].slave, 0x5D);
    EXPECT_EQ(rig.chip.reg(0x21), 0x5678);
    EXPECT_EQ(rig.chip.reg(0x22), 0x9ABC);

    rig.clearLogs();
    // Two values fill one transfer exactly, so no second transfer follows.
    ASSERT_TRUE(rig.sensor->WriteRegisters(0x20, v, 2, 0));
    EXPECT_EQ(rig.bus.transfers.size(), 1u);
    rig.clearLogs();
    ASSERT_TRUE(rig.sensor->WriteRegisters(0x40, nullptr, 0, 0));
    expectTransfers(rig.bus.transfers, {{0x91, 1, {0x40, 0, 0, 0, 0}}});
}

// Options map onto 0x0F bits 0..3 as bit 2, bit 1, bit 1 | bit 2, bit 0.
TEST(SensorSerialEncoding, OptionsMapOntoTheStartRegister) {
    // Worked case: options 5 has bits 0 and 2, giving bit 3 from bit 0 and bits 0 and 2 from bit
    // 2, so 0x8 | 0x5 = 0xD.
    const std::pair<int32_t, uint8_t> cases[] = {{0, 0x0}, {1, 0x8}, {2, 0x6}, {4, 0x5}, {5, 0xD}};
    for (const auto& [options, bits] : cases) {
        SCOPED_TRACE(options);
        // A fresh rig per case keeps the single write as transfers[0].
        Rig rig(sensor_type::kHV7131R);
        const uint16_t v = 1;
        ASSERT_TRUE(rig.sensor->WriteRegisters(0x30, &v, 1, options));
        ASSERT_EQ(rig.bus.transfers.size(), 1u);
        EXPECT_EQ(rig.bus.transfers[0].options, bits);
    }
}

TEST(SensorSerialEncoding, IgtTransfersLeaveControlBitZeroClear) {
    Rig rig(sensor_type::kIGT99268);
    const uint16_t v[4] = {1, 2, 3, 4};
    ASSERT_TRUE(rig.sensor->WriteRegisters(0x18, v, 4, 0));
    uint16_t out[2];
    // The read adds a pointer-only write and a two-byte read (0x80 | 2 << 4 | read bit = 0xA2) to
    // the one earlier write, making three transfers.
    ASSERT_TRUE(rig.sensor->ReadRegisters(0x01, out, 2, true));
    ASSERT_EQ(rig.bus.transfers.size(), 3u);
    EXPECT_EQ(rig.bus.transfers[0].control, 0xD0);
    EXPECT_EQ(rig.bus.transfers[2].control, 0xA2);
    EXPECT_EQ(rig.bus.transfers[0].slave, 0x3C);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[1], 5);
}

// Seven registers from the chip: chunks of 5 and 2, each after a pointer-only write; the two
// bytes of the short chunk arrive right-aligned and end up as registers start+5 and start+6.
// Bits no field covers (0x10 bits 7..1, 0x12 bits 7..2 ...) keep their shadow value, 0.
TEST(SensorRegisterRead, ChunksOfFiveRightAlignedAndOnlyFieldBits) {
    Rig rig(sensor_type::kHV7131R);
    // Every bit set on the chip, so the output shows exactly which bits readable fields cover.
    for (uint16_t r = 0x10; r <= 0x16; ++r) rig.chip.setReg(r, 0xFF);
    uint16_t out[7] = {};
    ASSERT_TRUE(rig.sensor->ReadRegisters(0x10, out, 7, true));
    const uint16_t want[7] = {0x01, 0xFF, 0x03, 0xFF, 0x01, 0xFF, 0x03};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], want[i]) << i;
    const auto& t = rig.bus.transfers;
    ASSERT_EQ(t.size(), 4u);
    // The order is pointer write at 0x10, read of 5 (0xD3), pointer write at 0x15, read of 2
    // (0xA3).
    EXPECT_EQ(t[0].control, 0x91);
    EXPECT_EQ(t[0].window[0], 0x10);
    EXPECT_EQ(t[1].control, 0xD3);
    EXPECT_EQ(t[2].window[0], 0x15);
    EXPECT_EQ(t[3].control, 0xA3);
    EXPECT_EQ(t[3].count, 2);
}

TEST(SensorRegisterRead, SixteenBitChunksOfTwoRegisters) {
    Rig rig(sensor_type::kMI0360);
    rig.chip.setReg(0x2B, 0x0123);
    rig.chip.setReg(0x2C, 0x0456);
    // Register 0x2D's field covers bits 10..0, so 0xFFFF reads back as 0x07FF.
    rig.chip.setReg(0x2D, 0xFFFF);  // field 10..0
    uint16_t out[3] = {};
    ASSERT_TRUE(rig.sensor->ReadRegisters(0x2B, out, 3, true));
    EXPECT_EQ(out[0], 0x0123);
    EXPECT_EQ(out[1], 0x0456);
    EXPECT_EQ(out[2], 0x07FF);
    const auto& t = rig.bus.transfers;
    ASSERT_EQ(t.size(), 4u);
    // Three 16-bit registers split into a chunk of two (4 bytes, 0x81 | 4 << 4 | 0x02 = 0xC3) and
    // one of one register, each after its own pointer write.
    EXPECT_EQ(t[1].control, 0xC3);  // 4 bytes
    EXPECT_EQ(t[2].window[0], 0x2D);
    EXPECT_EQ(t[3].control, 0xA3);  // 2 bytes
}

// Every register of every chip in one call: the chunks land at their own offsets only, up to
// the last register, whatever the count (HV7131GP's 159 end in a chunk of 4).
TEST(SensorRegisterRead, WholeRegisterFileOfEveryChip) {
    for (uint32_t type = 0; type < sensor_type::kCount; ++type) {
        SCOPED_TRACE(chipModels()[type].name);
        Rig rig(type);
        Sensor& s = *rig.sensor;
        const uint32_t n = s.RegisterCount();
        ASSERT_EQ(n, chipModels()[type].registerCount);
        for (uint32_t r = 0; r < n; ++r) {
            // XOR with r * 0x0101 changes both bytes per register, so a value landing at the wrong
            // offset shows up; r = 1 gives 0xA4C2.
            rig.chip.setReg(uint16_t(r), uint16_t(0xA5C3 ^ (r * 0x0101)));
        }
        const ChipModel& model = chipModels()[type];
        if (model.pageRegister >= 0) rig.chip.setReg(uint16_t(model.pageRegister), model.idPage);
        // One slot past n holds a sentinel, so a chunk written beyond the last register is caught.
        std::vector<uint16_t> out(n + 1, 0xEEEE);
        ASSERT_TRUE(s.ReadRegisters(0, out.data(), n, true));
        EXPECT_EQ(out[n], 0xEEEE);
        // The expected value per register is the chip's value masked to the bits of used, readable
        // fields; other bits come back as their shadow value, 0 here.
        std::vector<uint16_t> readable(n, 0);
        for (uint32_t i = 0; i < s.FieldCount(); ++i) {
            const RegisterField& f = s.Field(i);
            if (f.Used() && f.Readable()) readable[f.address] |= uint16_t(f.Mask() << f.shift);
        }
        for (uint32_t r = 0; r < n; ++r) {
            ASSERT_EQ(out[r], rig.chip.reg(uint16_t(r)) & readable[r]) << r;
        }
        rig.clearLogs();
        // Each range either runs one past the register file or starts at its end; all are refused
        // before any transfer is sent.
        EXPECT_FALSE(s.ReadRegisters(1, out.data(), n, true));
        EXPECT_FALSE(s.ReadRegisters(n, out.data(), 1, true));
        EXPECT_FALSE(s.WriteRegisters(n - 1, out.data(), 2, 0));
        EXPECT_TRUE(rig.bus.transfers.empty());
    }
}

TEST(SensorRegisterRead, FromShadowSendsNothing) {
    Rig rig(sensor_type::kHV7131R);
    // Writing the gain field stores 0x42 in the shadow of register 0x30, which the shadow read
    // then returns without touching the bus.
    ASSERT_TRUE(rig.sensor->WriteField(hv7131r::kGain, 0x42, 0));
    rig.clearLogs();
    uint16_t out = 0;
    ASSERT_TRUE(rig.sensor->ReadRegisters(0x30, &out, 1, false));
    EXPECT_EQ(out, 0x42);
    EXPECT_TRUE(rig.bus.transfers.empty());
}

TEST(SensorRegisterRead, FailedRequestLeavesTheShadow) {
    Rig rig(sensor_type::kHV7131R);
    rig.chip.setReg(0x30, 0x77);
    // With every bus request failing, the chip's 0x77 never reaches the shadow and the output
    // keeps its 0.
    rig.bus.failAll = true;
    uint16_t value = 0;
    EXPECT_FALSE(rig.sensor->ReadField(hv7131r::kGain, value, true));
    EXPECT_EQ(rig.sensor->Shadow(0x30), 0);
    EXPECT_EQ(value, 0);
}

// Registers 0x10 and 0x12 go as one run 0x10..0x12; 0x11 carries its shadow value.
TEST(SensorFieldList, OneRunFromLowestToHighestRegister) {
    Rig rig(sensor_type::kHV7131R);
    // Set first so register 0x11, which the list does not name, has a non-zero shadow that shows
    // in the run.
    ASSERT_TRUE(rig.sensor->WriteField(hv7131r::kRowStartLow, 0x24, 0));
    rig.clearLogs();
    FieldWriteList list;
    // The order of appends does not matter: the run starts at the lowest register, 0x10 (row start
    // high, 1), and ends at 0x12 (column start high, 2), count 4 giving 0xC1.
    list.Append(hv7131r::kColumnStartHigh, 2);
    list.Append(hv7131r::kRowStartHigh, 1);
    ASSERT_TRUE(rig.sensor->WriteFields(list, 0));
    expectTransfers(rig.bus.transfers, {{0xC1, 4, {0x10, 0x01, 0x24, 0x02, 0}}});
}

TEST(SensorFieldList, BadIndexAnywhereSendsNothing) {
    Rig rig(sensor_type::kHV7131R);
    FieldWriteList list;
    list.Append(hv7131r::kGain, 9);
    // kFieldCount is one past the last field; the whole list is refused, so even the valid gain
    // entry appended first is neither sent nor stored.
    list.Append(hv7131r::kFieldCount, 1);
    EXPECT_FALSE(rig.sensor->WriteFields(list, 0));
    EXPECT_TRUE(rig.bus.transfers.empty());
    EXPECT_EQ(rig.sensor->Shadow(0x30), 0);
    EXPECT_FALSE(rig.sensor->WriteField(hv7131r::kFieldCount, 1, 0));
    EXPECT_TRUE(rig.bus.transfers.empty());

    // An unused table entry names no register.
    Rig ov(sensor_type::kOV7630);
    ASSERT_FALSE(ov.sensor->Field(98).Used());
    FieldWriteList unused;
    unused.Append(98, 1);
    uint16_t v = 0;
    EXPECT_FALSE(ov.sensor->WriteFields(unused, 0));
    // Index 143 is another unused OV7630 entry, as the table test checks.
    EXPECT_FALSE(ov.sensor->WriteField(143, 1, 0));
    EXPECT_FALSE(ov.sensor->ReadField(98, v, true));
    EXPECT_TRUE(ov.bus.transfers.empty());
}

// A read-only field keeps its bits, but its register still goes out with its shadow value.
TEST(SensorField, ReadOnlyFieldSendsItsShadowUnchanged) {
    Rig rig(sensor_type::kHV7131R);
    uint16_t id = 0;
    // The chip reports 2 in this field, which becomes the field's value and shadow.
    ASSERT_TRUE(rig.sensor->ReadField(1, id, true));  // 0x00 bits 3..0
    ASSERT_EQ(id, 2);
    rig.clearLogs();
    // 0x0F is ignored for the read-only field, yet register 0x00 is still sent with its shadow
    // 0x02.
    ASSERT_TRUE(rig.sensor->WriteField(1, 0x0F, 0));
    EXPECT_EQ(rig.sensor->Field(1).value, 2);
    EXPECT_EQ(rig.sensor->Shadow(0x00), 0x02);
    ASSERT_EQ(rig.bus.transfers.size(), 1u);
    EXPECT_EQ(rig.bus.transfers[0].window[0], 0x00);
    EXPECT_EQ(rig.bus.transfers[0].window[1], 0x02);
}

// The done bit is polled from the device; without a frame rate the wait is bounded.
TEST(SensorTransferDone, PollsTheBridgeDoneBit) {
    Rig rig(sensor_type::kHV7131R);
    const uint16_t v = 1;
    ASSERT_TRUE(rig.sensor->WriteRegisters(0x30, &v, 1, 0));
    EXPECT_TRUE(rig.sensor->WaitTransferDone());
    rig.bus.failAll = true;
    // When the bus fails, the poll reports failure instead of waiting without end.
    EXPECT_FALSE(rig.sensor->WaitTransferDone());
}

TEST(SensorTables, FieldIndicesFollowTheListedOrder) {
    // Field index 2 is register 0x01 bits 6..4 (shift 4, width 3).
    EXPECT_EQ(hv7131r::kClockDivider, 2u);
    EXPECT_EQ(hv7131r::kGain, 33u);
    EXPECT_EQ(hv7131r::kFields[2].address, 0x01);
    EXPECT_EQ(hv7131r::kFields[2].shift, 4);
    EXPECT_EQ(hv7131r::kFields[2].width, 3);
    EXPECT_FALSE(ov7630::kFields[98].Used());
    EXPECT_FALSE(ov7630::kFields[143].Used());
    // Pairs of field count and register count, indexed by sensor type value; the second entry is
    // HV7131GP with 159 registers.
    const std::pair<uint32_t, uint32_t> sizes[] = {{45, 68},   {44, 159},  {81, 101}, {81, 101},
                                                   {24, 63},   {206, 129}, {223, 129}, {215, 256},
                                                   {176, 166}, {57, 166},  {40, 25}};
    for (uint32_t type = 0; type < sensor_type::kCount; ++type) {
        Rig rig(type);
        EXPECT_EQ(rig.sensor->FieldCount(), sizes[type].first) << type;
        EXPECT_EQ(rig.sensor->RegisterCount(), sizes[type].second) << type;
    }
    Rig igt(sensor_type::kIGT99268);
    EXPECT_FALSE(igt.sensor->Field(163).Used());
    EXPECT_FALSE(igt.sensor->Field(164).Used());
}

TEST(SensorSettings, BlockIsFixedPointUnsigned) {
    Rig rig(sensor_type::kHV7131R);
    // Words are unsigned fixed point over 10000: 0xFFFFFFFF gives 429496.7295, not a negative;
    // word 5 (12345) is green's factor 1.2345; words 9 and 10 give gain factor 3.0 and maximum
    // gain 4.0; word 11 is the default exposure, 12 and 13 mirror and flip.
    uint32_t block[Sensor::kSettingsWords] = {0, 0xFFFFFFFF, 10000, 5000, 20000, 12345,
                                              1, 2, 3, 30000, 40000, 777, 1, 0};
    rig.sensor->LoadSettings(block);
    const Sensor& s = *rig.sensor;
    EXPECT_EQ(s.ChannelGainMin(kRed), 0.0);
    EXPECT_DOUBLE_EQ(s.ChannelGainMax(kRed), 429496.7295);
    EXPECT_DOUBLE_EQ(s.ChannelGainFactor(kGreen), 1.2345);
    EXPECT_DOUBLE_EQ(s.GainFactor(), 3.0);
    EXPECT_DOUBLE_EQ(s.MaxGain(), 4.0);
    EXPECT_EQ(s.DefaultExposure(), 777u);
    EXPECT_TRUE(s.Mirror());
    EXPECT_FALSE(s.Flip());
    // A null block leaves every loaded setting as it was, and loading never sends a transfer.
    rig.sensor->LoadSettings(nullptr);
    EXPECT_EQ(s.DefaultExposure(), 777u);
    EXPECT_TRUE(rig.bus.transfers.empty());
}

}  // namespace
}  // namespace vxcam::test
