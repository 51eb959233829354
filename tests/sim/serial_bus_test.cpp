// The bridge's serial master on registers 0x08..0x0F and the sensors on its bus, driven
// through the camera's vendor requests.
#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "serial_bus_wire.h"
#include "sim/sim_sensor.h"
#include "sim/simulated_camera.h"

namespace vxcam::sim {
namespace {

using namespace install;
using test::BridgeWire;

// Sets only the sensor and leaves every other Config field at its default, so each test gets the
// simulated camera's ordinary bridge timing unless it changes a field itself.
SimulatedCamera::Config withSensor(SensorType sensor) {
    SimulatedCamera::Config config;
    config.sensor = sensor;
    return config;
}

// One serial job as the tests hand it to BridgeWire: direction, byte count and the five window
// bytes. The count includes the register pointer for writes, and the 8-bit cases below show a
// count above 1 filling consecutive registers.
struct Transfer {
    bool read;
    uint8_t count;
    std::array<uint8_t, 5> bytes;
};
Transfer writeOf(uint8_t count, std::array<uint8_t, 5> bytes) { return {false, count, bytes}; }
// A read sends no payload, so its window bytes start zeroed; what ends up in the window comes from
// the sensor.
Transfer readOf(uint8_t count) { return {true, count, {}}; }

// `registers` lists only the registers a case checks, and it usually includes a neighbour that
// must stay unchanged, such as 0x35, 0x11, 0x22 or 0x0A. `window` is compared byte for byte, which
// includes stale bytes that a short transfer leaves in place.
struct EncodingCase {
    const char* name;
    SensorType sensor;
    std::vector<Transfer> transfers;
    std::vector<std::pair<uint8_t, uint16_t>> registers;  // sensor registers afterwards
    std::array<uint8_t, 5> window;                        // after the last transfer
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

class SerialEncoding : public ::testing::TestWithParam<EncodingCase> {};

// Each transfer goes to the address that sensorModel gives for the chip, so an encoding case can
// only fail on the encoding and never on a wrong slave address.
TEST_P(SerialEncoding, ReachesTheSensorRegistersAndTheWindow) {
    const EncodingCase& c = GetParam();
    SimulatedCamera camera(withSensor(c.sensor));
    BridgeWire wire(camera);
    const uint8_t slave = sensorModel(c.sensor).address;
    for (const Transfer& t : c.transfers) {
        wire.transfer(slave, t.read, t.count, t.bytes);
    }
    for (auto [reg, value] : c.registers) {
        EXPECT_EQ(camera.sensorRegister(reg), value) << "register " << int(reg);
    }
    EXPECT_EQ(wire.window(), c.window);
    // In status register 0x08, bit 2 is "done" and bit 3 is "not acknowledged". A value of 0x04
    // therefore means the last transfer finished and the slave answered.
    EXPECT_EQ(wire.read(0x08) & 0x0C, 0x04);  // done, acknowledged
}

// HV7131R powers up with 0x15..0x17 = E2 02 82, MI0360 with 0x03, 0x04 = 01E2, 0282.
INSTANTIATE_TEST_SUITE_P(
    Sim, SerialEncoding,
    ::testing::Values(
        EncodingCase{"EightBitFourDataBytes", kHV7131R, {writeOf(5, {0x31, 0x11, 0x22, 0x33, 0x34})},
                     {{0x30, 0x08}, {0x31, 0x11}, {0x32, 0x22}, {0x33, 0x33}, {0x34, 0x34}, {0x35, 0}},
                     {0x31, 0x11, 0x22, 0x33, 0x34}},
        EncodingCase{"EightBitOneDataByte", kPAS202, {writeOf(2, {0x10, 0x1F, 0x77})},
                     {{0x10, 0x1F}, {0x11, 0x00}},
                     {0x10, 0x1F, 0x77, 0, 0}},
        EncodingCase{"EightBitReadIsRightAligned", kHV7131R, {writeOf(1, {0x15}), readOf(3)},
                     {{0x15, 0xE2}},
                     {0, 0, 0xE2, 0x02, 0x82}},
        EncodingCase{"EightBitPointerWrapsAfterFF", kIGT99268,
                     {writeOf(3, {0xFE, 0xAA, 0xBB}), writeOf(1, {0xFF}), readOf(3)},
                     {{0xFE, 0xAA}, {0xFF, 0xBB}},
                     {0, 0, 0xBB, 0x00, 0x06}},
        EncodingCase{"SixteenBitTwoRegisters", kMI0360, {writeOf(5, {0x20, 0x40, 0x00, 0x80, 0x01})},
                     {{0x20, 0x4000}, {0x21, 0x8001}, {0x22, 0}},
                     {0x20, 0x40, 0x00, 0x80, 0x01}},
        EncodingCase{"SixteenBitOneRegister", kMI0360, {writeOf(3, {0x09, 0x01, 0x23})},
                     {{0x09, 0x0123}, {0x0A, 0}},
                     {0x09, 0x01, 0x23, 0, 0}},
        EncodingCase{"SixteenBitLoneByteIgnored", kMI0360, {writeOf(4, {0x09, 0x01, 0x23, 0x45})},
                     {{0x09, 0x0123}, {0x0A, 0}},
                     {0x09, 0x01, 0x23, 0x45, 0}},
        EncodingCase{"SixteenBitReadTwoRegisters", kMI0360, {writeOf(1, {0x03}), readOf(4)},
                     {{0x03, 0x01E2}},
                     {0, 0x01, 0xE2, 0x02, 0x82}},
        EncodingCase{"SixteenBitReadOneRegister", kMT9V111,
                     {writeOf(3, {0x01, 0x00, 0x04}), writeOf(1, {0x04}), readOf(2)},
                     {{0x01, 0x0004}, {0x04, 0x0287}},
                     {0, 0, 0, 0x02, 0x87}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Pointer 0x01 and then four bytes return registers 0x01 and 0x02, two bytes each. The second read
// starts at 0x03, so the pointer moved one step per 16-bit register and not one step per byte.
TEST(SerialBus, SixteenBitReadsAdvanceOnePointerStepPerRegister) {
    SimulatedCamera camera(withSensor(kMI0360));
    BridgeWire wire(camera);
    wire.transfer(0x5D, false, 1, {0x01});
    wire.transfer(0x5D, true, 4);
    wire.transfer(0x5D, true, 4);  // continues at 0x03
    EXPECT_EQ(wire.window(), (std::array<uint8_t, 5>{0, 0x01, 0xE2, 0x02, 0x82}));
    // Reads show up in the access log with a false final flag and the full 16-bit value, one entry
    // per register, in bus order.
    EXPECT_EQ(camera.sensorAccesses(), (std::vector<SensorRegisterAccess>{{0, 0x01, 0x0008, false},
                                                       {0, 0x02, 0x0016, false},
                                                       {0, 0x03, 0x01E2, false},
                                                       {0, 0x04, 0x0282, false}}));
}

// Pointer 0x0A with three data bytes writes 0x0A, 0x0B and 0x0C. The first two keep their
// identification values 0x76 and 0x48, and only 0x0C takes the byte sent.
TEST(SerialBus, RecordsWritesAsSentAndKeepsReadOnlyBits) {
    SimulatedCamera camera(withSensor(kOV7648));
    BridgeWire wire(camera);
    wire.transfer(0x21, false, 4, {0x0A, 0x00, 0x11, 0x22});  // 0x0A, 0x0B: identification
    wire.transfer(0x21, false, 3, {0x12, 0xFF, 0x20});         // 0x12 bits 5, 1; 0x13 bits 7, 5, 3
    EXPECT_EQ(camera.sensorRegister(0x0A), 0x76);
    EXPECT_EQ(camera.sensorRegister(0x0B), 0x48);
    EXPECT_EQ(camera.sensorRegister(0x0C), 0x22);
    // Writing 0xFF gives back 0xDD, because bits 5 and 1 (0x22) cannot be set. Writing 0x20 to
    // 0x13 gives back zero for the same reason.
    EXPECT_EQ(camera.sensorRegister(0x12), 0xDD);
    EXPECT_EQ(camera.sensorRegister(0x13), 0x00);
    // The log holds the bytes as sent, 0xFF and 0x20, even though the registers kept their
    // read-only bits. It is therefore not a copy of the register file.
    EXPECT_EQ(camera.sensorAccesses(), (std::vector<SensorRegisterAccess>{{0, 0x0A, 0x00, true},
                                                                        {0, 0x0B, 0x11, true},
                                                                        {0, 0x0C, 0x22, true},
                                                                        {0, 0x12, 0xFF, true},
                                                                        {0, 0x13, 0x20, true}}));
}

// No chip answers at 0x33, so the read leaves the five bytes that were preloaded into the window
// untouched, and the status shows done with no acknowledge.
TEST(SerialBus, AbsentSlaveLeavesTheWindowAndReportsNoAcknowledge) {
    SimulatedCamera camera(withSensor(kHV7131R));
    BridgeWire wire(camera);
    wire.transfer(0x33, true, 2, {1, 2, 3, 4, 5});
    EXPECT_EQ(wire.window(), (std::array<uint8_t, 5>{1, 2, 3, 4, 5}));
    EXPECT_EQ(wire.read(0x08) & 0x0C, 0x0C);  // done, not acknowledged
    // A one-byte read from the real HV7131R address clears the no-acknowledge bit. With the
    // pointer still at 0x00 since power-on, it puts that register's value into the last window
    // byte.
    wire.transfer(0x11, true, 1);
    EXPECT_EQ(wire.read(0x08) & 0x0C, 0x04);  // the next start clears it
    EXPECT_EQ(wire.window()[4], 0x02);        // HV7131R register 0x00
    // Both jobs are logged, including the one that was not acknowledged, so the log counts
    // attempts rather than successful transfers.
    std::vector<SerialTransfer> log = camera.serialLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].acknowledged);
    EXPECT_TRUE(log[1].acknowledged);
}

// Only counts 1 to 5 fit the five-byte window. A count of 0, 6 or 7 is refused before any byte
// reaches the sensor, so 0x30 keeps its power-on 0x08 and the access log stays empty.
TEST(SerialBus, CountsOutsideTheWindowAreNotAcknowledged) {
    SimulatedCamera camera(withSensor(kHV7131R));
    BridgeWire wire(camera);
    for (uint8_t count : {0, 6, 7}) {
        wire.transfer(0x11, false, count, {0x30, 0x55, 0x55, 0x55, 0x55});
        EXPECT_EQ(wire.read(0x08) & 0x0C, 0x0C) << int(count);
    }
    EXPECT_EQ(camera.sensorRegister(0x30), 0x08);
    EXPECT_TRUE(camera.sensorAccesses().empty());
}

TEST(SerialBus, OptionsAreRecordedAndTheStartBitClearsItself) {
    SimulatedCamera camera(withSensor(kHV7131R));
    BridgeWire wire(camera);
    // Register 0x0F of the driver's option codes 0, 1, 2, 4, 5.
    for (uint8_t options : {0x0, 0x8, 0x6, 0x5, 0xD}) {
        // The fifth argument is the value for register 0x0F. The tests here pass 0x10 explicitly,
        // and the serialLog entries show the lower bits being kept as options.
        wire.transfer(0x11, false, 2, {0x30, 0x10}, options);
    }
    std::vector<uint8_t> seen;
    for (const SerialTransfer& t : camera.serialLog()) {
        seen.push_back(t.options);
        EXPECT_TRUE(t.acknowledged);
    }
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x0, 0x8, 0x6, 0x5, 0xD}));
    // Bit 4 of 0x0F starts a job and reads back clear after the job starts, so the next write of
    // it starts a new job.
    EXPECT_EQ(camera.registerValue(0x0F) & 0x10, 0);
    EXPECT_EQ(camera.sensorRegister(0x30), 0x10);
}

// serialCompletionDelay holds back only the done bit. With 2, the first two polls of 0x08 show the
// job still busy and the third shows it done.
TEST(SerialBus, CompletionCanBeDelayedByPolls) {
    SimulatedCamera::Config config = withSensor(kHV7131R);
    config.serialCompletionDelay = 2;
    SimulatedCamera camera(config);
    BridgeWire wire(camera);
    wire.transfer(0x11, false, 2, {0x30, 0x10});
    // The register already has the new value before any poll, so the delay affects only what the
    // status reports and not when the sensor changes.
    EXPECT_EQ(camera.sensorRegister(0x30), 0x10);  // the bytes went out at the start
    EXPECT_EQ(wire.read(0x08) & 0x04, 0);
    EXPECT_EQ(wire.read(0x08) & 0x04, 0);
    EXPECT_EQ(wire.read(0x08) & 0x04, 0x04);

    // With kNeverDone the done bit never comes back. Fifty polls stand in for a driver's timeout
    // loop that has to give up on its own.
    camera.setSerialCompletionDelay(SerialBusMaster::kNeverDone);
    wire.transfer(0x11, false, 2, {0x30, 0x11});
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(wire.read(0x08) & 0x04, 0) << i;
    }
}

// The driver's sensor probes: a set-up write, a pointer write, a two-byte read.
struct ProbeCase {
    // A driver-style probe writes raw eight-byte blocks to 0x08..0x0F instead of using
    // BridgeWire::transfer. Byte 1 is the slave address, bytes 2 to 6 fill the window, and byte 7
    // sets the start bit in 0x0F.
    const char* name;
    std::optional<SensorType> sensor;
    uint8_t address;
    // When set, this is written as a 16-bit value before the ID read. The MI0360 types need 0x07 =
    // 2, and the MT9V111 needs 0x01 = 4 to select the page that holds its ID.
    std::optional<std::pair<uint8_t, uint8_t>> setup;  // register, value (16-bit, high byte 0)
    uint8_t idRegister;
    std::array<uint8_t, 2> answer;  // window bytes 4 and 5
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class SensorProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(SensorProbe, AnswersWithTheChipVersion) {
    const ProbeCase& c = GetParam();
    SimulatedCamera::Config config;
    config.sensor = c.sensor;
    SimulatedCamera camera(config);
    BridgeWire wire(camera);
    if (c.setup) {
        // The register, then 0x00 and the value, make a 16-bit write with a zero high byte, which
        // is the same layout as the "chip enable" transfers in SensorIdentity.
        const uint8_t block[8] = {0xB0, c.address, c.setup->first, 0x00, c.setup->second, 0, 0, 0x10};
        wire.write(0x08, block);
    }
    const uint8_t pointer[8] = {0x90, c.address, c.idRegister, 0, 0, 0, 0, 0x10};
    const uint8_t read[8] = {0xA2, c.address, 0, 0, 0, 0, 0, 0x10};
    wire.write(0x08, pointer);
    wire.write(0x08, read);
    std::array<uint8_t, 5> window = wire.window();
    // A two-byte read is right-aligned, so the ID lands in window bytes 3 and 4. A missing chip, a
    // chip at another address, or a chip not yet enabled or paged all read back as zeros.
    EXPECT_EQ((std::array<uint8_t, 2>{window[3], window[4]}), c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, SensorProbe,
    ::testing::Values(
        ProbeCase{"MI0360BEnabled", kMI0360B, 0x5D, std::pair<uint8_t, uint8_t>{0x07, 0x02}, 0x00, {0x82, 0x43}},
        ProbeCase{"MI0360Enabled", kMI0360, 0x5D, std::pair<uint8_t, uint8_t>{0x07, 0x02}, 0x00, {0x82, 0x21}},
        ProbeCase{"MI0360BNotEnabled", kMI0360B, 0x5D, std::nullopt, 0x00, {0, 0}},
        ProbeCase{"MT9V111SensorPage", kMT9V111, 0x5C, std::pair<uint8_t, uint8_t>{0x01, 0x04}, 0x36, {0x82, 0x3A}},
        ProbeCase{"MT9V111PowerOnPage", kMT9V111, 0x5C, std::nullopt, 0x36, {0, 0}},
        ProbeCase{"MT9V111AtTheMI0360Address", kMT9V111, 0x5D, std::pair<uint8_t, uint8_t>{0x07, 0x02}, 0x00, {0, 0}},
        ProbeCase{"MI0360BAtTheMT9V111Address", kMI0360B, 0x5C, std::pair<uint8_t, uint8_t>{0x01, 0x04}, 0x36, {0, 0}},
        ProbeCase{"NoSensor", std::nullopt, 0x5D, std::pair<uint8_t, uint8_t>{0x07, 0x02}, 0x00, {0, 0}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Every chip's identification registers, read over the bus with the driver's encodings
// (one byte per read for 8-bit chips, two for 16-bit ones).
struct IdentityCase {
    SensorType sensor;
    uint8_t address;
    // Either 8 or 16. It sets how many bytes each read asks for and how the value is put back
    // together from the window.
    uint8_t registerBits;
    std::vector<std::pair<uint8_t, uint16_t>> identification;
};

void PrintTo(const IdentityCase& c, std::ostream* out) { *out << sensorModel(c.sensor).name; }

class SensorIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(SensorIdentity, AnswersAtItsAddressWithItsRegisterWidth) {
    const IdentityCase& c = GetParam();
    SimulatedCamera camera(withSensor(c.sensor));
    BridgeWire wire(camera);
    const SensorModel& model = sensorModel(c.sensor);
    EXPECT_EQ(model.address, c.address);
    EXPECT_EQ(model.registerBits, c.registerBits);
    // These chips answer their ID register only after the same set-up writes that SensorProbe
    // uses, so the test sends those writes first. The MI0360 enable is written as 0x00, 0x02,
    // which matches the probe's 16-bit layout.
    if (c.sensor == kMI0360 || c.sensor == kMI0360B) {
        wire.transfer(c.address, false, 3, {0x07, 0x00, 0x02});  // chip enable
    } else if (c.sensor == kMT9V111) {
        wire.transfer(c.address, false, 3, {0x01, 0x00, 0x04});  // sensor-core page
    }
    for (auto [reg, expected] : c.identification) {
        wire.transfer(c.address, false, 1, {reg});
        const uint8_t bytes = c.registerBits / 8;
        wire.transfer(c.address, true, bytes);
        std::array<uint8_t, 5> w = wire.window();
        // Because reads are right-aligned, a 16-bit value is window[3] as the high byte and
        // window[4] as the low byte. For example, the MI0360 gives 0x82 and 0x21, which is 0x8221.
        // An 8-bit chip's value is window[4] alone.
        const uint16_t value = bytes == 2 ? uint16_t(w[3] << 8 | w[4]) : w[4];
        EXPECT_EQ(value, expected) << "register " << int(reg);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sim, SensorIdentity,
    ::testing::Values(IdentityCase{kHV7131R, 0x11, 8, {{0x00, 0x02}}},
                      IdentityCase{kHV7131GP, 0x11, 8, {{0x00, 0x40}}},
                      IdentityCase{kMI0360, 0x5D, 16, {{0x00, 0x8221}}},
                      IdentityCase{kMI0360B, 0x5D, 16, {{0x00, 0x8243}}},
                      IdentityCase{kMT9V111, 0x5C, 16, {{0x36, 0x823A}}},
                      IdentityCase{kOV7648, 0x21, 8, {{0x0A, 0x76}, {0x0B, 0x48}, {0x1C, 0x7F}, {0x1D, 0xA2}}},
                      IdentityCase{kOV7630, 0x21, 8, {{0x0A, 0x76}, {0x0B, 0x31}, {0x1C, 0x7F}, {0x1D, 0xA2}}},
                      IdentityCase{kIGT99268, 0x3C, 8, {{0x01, 0x06}, {0x02, 0x05}}},
                      IdentityCase{kOV7660, 0x21, 8, {{0x0A, 0x76}, {0x0B, 0x60}, {0x1C, 0x7F}, {0x1D, 0xA2}}},
                      IdentityCase{kICM105C, 0x20, 8, {{0x83, 0x90}}},
                      IdentityCase{kPAS202, 0x40, 8, {{0x00, 0x01}, {0x01, 0x70}}}),
    [](const auto& testCase) { return std::string(sensorModel(testCase.param.sensor).name); });

TEST(SensorModels, TableRowsFollowTheSensorTypes) {
    // Register counts in SensorType order. Index 10 is the PAS202's 25 registers, 0x00..0x18,
    // which the last test depends on.
    const uint16_t counts[kSensorTypeCount] = {68, 159, 101, 101, 63, 129, 129, 256, 166, 166, 25};
    ASSERT_EQ(sensorModels().size(), kSensorTypeCount);
    for (uint32_t type = 0; type < kSensorTypeCount; ++type) {
        EXPECT_EQ(uint32_t(sensorModels()[type].type), type);
        EXPECT_EQ(sensorModels()[type].registerCount, counts[type]) << sensorModels()[type].name;
    }
    // A type one past the table is rejected with std::out_of_range rather than reading past the
    // end of the model table.
    EXPECT_THROW(SimSensor(SensorType(kSensorTypeCount)), std::out_of_range);
}

TEST(SerialBus, RegistersPastTheCountReadZeroAndIgnoreWrites) {
    SimulatedCamera camera(withSensor(kPAS202));  // registers 0x00..0x18
    BridgeWire wire(camera);
    // Pointer 0x17 with three data bytes fills 0x17 and 0x18. The third byte would go to 0x19,
    // which is past the count, so it is dropped.
    wire.transfer(0x40, false, 4, {0x17, 0x21, 0x22, 0x23});
    wire.transfer(0x40, false, 1, {0x17});
    wire.transfer(0x40, true, 3);
    // Reading three bytes from 0x17 returns 0x21 and 0x22, then zero for 0x19. This shows the
    // dropped write left nothing behind and that registers past the count read as zero.
    EXPECT_EQ(wire.window(), (std::array<uint8_t, 5>{0, 0, 0x21, 0x22, 0x00}));
}

}  // namespace
}  // namespace vxcam::sim
