// The camera module's EEPROM on the serial bus, reached through the bridge registers.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "serial_bus_wire.h"
#include "sim/sim_eeprom.h"
#include "sim/simulated_camera.h"

namespace vxcam::sim {
namespace {

using test::BridgeWire;
// Slave address given to every serial transfer in this file. The tests expect the camera to answer
// it only when its configuration includes an EEPROM.
constexpr uint8_t kEeprom = 0x50;

// Starts from a default camera configuration and replaces only its EEPROM options, so every other
// setting stays at its default.
SimulatedCamera::Config withEeprom(EepromOptions options) {
    SimulatedCamera::Config config;
    config.eeprom = std::move(options);
    return config;
}

// Entry i holds 0x100 + i and 0x2000 + 3 * i, so entry 2 is {0x102, 0x2006}. Each entry differs
// from the others, which lets the layout test find every entry at its own position.
std::vector<DefectPixel> defects(uint32_t n) {
    std::vector<DefectPixel> list;
    for (uint32_t i = 0; i < n; ++i) {
        list.push_back({uint16_t(0x100 + i), uint16_t(0x2000 + 3 * i)});
    }
    return list;
}

// In a write, the first window byte sets the memory pointer and the remaining count - 1 bytes are
// data. Starting at 0xFE, the four data bytes land at 0xFE, 0xFF, 0x00 and 0x01.
TEST(SimEeprom, WritesAndReadsWrapAtTheEndOfTheMemory) {
    SimulatedCamera camera(withEeprom({}));
    BridgeWire wire(camera);
    wire.transfer(kEeprom, false, 5, {0xFE, 0xA1, 0xA2, 0xA3, 0xA4});
    wire.transfer(kEeprom, false, 2, {0xFD, 0x5A});
    std::array<uint8_t, SimEeprom::kSize> content = *camera.eepromContent();
    EXPECT_EQ(content[0xFD], 0x5A);
    EXPECT_EQ(content[0xFE], 0xA1);
    EXPECT_EQ(content[0xFF], 0xA2);
    EXPECT_EQ(content[0x00], 0xA3);  // over the signature
    EXPECT_EQ(content[0x01], 0xA4);

    // A one-byte write moves the pointer to 0xFD and stores nothing. The five-byte read that
    // follows runs 0xFD through 0x01 across the wrap.
    wire.transfer(kEeprom, false, 1, {0xFD});
    wire.transfer(kEeprom, true, 5);
    EXPECT_EQ(wire.window(), (std::array<uint8_t, 5>{0x5A, 0xA1, 0xA2, 0xA3, 0xA4}));
    // Each transfer block also writes the five window bytes, which are zero by default, so the
    // window starts cleared. The read then places its `count` bytes at the end of the window.
    wire.transfer(kEeprom, true, 2);  // the pointer went on to 0x02
    EXPECT_EQ(wire.window(), (std::array<uint8_t, 5>{0, 0, 0, 0x23, 0x34}));
    // Bit 0x04 (done) is set and bit 0x08 (NACK) is clear, so the device acknowledged the
    // transfer.
    EXPECT_EQ(wire.read(0x08) & 0x0C, 0x04);
}

// countByte is twice the defect count, capped at 254: 5 gives 10, 70 gives 140 and 200 gives 254.
// At most 61 entries are stored, because (256 - 12) / 4 = 61 four-byte entries fit after byte 12.
struct LayoutCase {
    uint32_t defects;
    uint8_t countByte;  // byte 9
    uint32_t stored;    // entries in the memory
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.defects << " defects"; }

class EepromDefectLayout : public ::testing::TestWithParam<LayoutCase> {};

// Each entry is two 16-bit values stored low byte first, starting at byte 12. Every byte after the
// last stored entry must be zero.
TEST_P(EepromDefectLayout, ListsTheCountAndStoresTheEntriesThatFit) {
    const LayoutCase& c = GetParam();
    SimEeprom eeprom({.defects = defects(c.defects)});
    const std::array<uint8_t, SimEeprom::kSize>& m = eeprom.content();
    EXPECT_EQ((std::array<uint8_t, 4>{m[0], m[1], m[2], m[3]}), SimEeprom::kSignature);
    EXPECT_EQ(m[9], c.countByte);
    for (uint32_t i = 0; i < c.stored; ++i) {
        const uint32_t at = 12 + 4 * i;
        EXPECT_EQ(m[at] | m[at + 1] << 8, 0x100 + int(i)) << i;
        EXPECT_EQ(m[at + 2] | m[at + 3] << 8, 0x2000 + 3 * int(i)) << i;
    }
    for (uint32_t at = 12 + 4 * c.stored; at < SimEeprom::kSize; ++at) {
        EXPECT_EQ(m[at], 0) << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Sim, EepromDefectLayout,
                         ::testing::Values(LayoutCase{0, 0, 0}, LayoutCase{5, 10, 5}, LayoutCase{61, 122, 61},
                                           LayoutCase{70, 140, 61}, LayoutCase{200, 254, 61}));

// A Blank memory is all 0xFF even when defects are given. A BadSignature memory changes signature
// byte 3 but keeps the normal layout: the count byte for 3 defects is 6, and entry 0 begins with
// 0x00, 0x01.
TEST(SimEeprom, BlankAndForeignContents) {
    SimEeprom blank({.content = EepromOptions::Content::Blank, .defects = defects(3)});
    for (uint8_t b : blank.content()) {
        ASSERT_EQ(b, 0xFF);
    }
    SimEeprom foreign({.content = EepromOptions::Content::BadSignature, .defects = defects(3)});
    EXPECT_EQ(foreign.content()[3], 0x35);
    EXPECT_EQ(foreign.content()[9], 6);
    EXPECT_EQ(foreign.content()[12], 0x00);
    EXPECT_EQ(foreign.content()[13], 0x01);
}

// The one-byte pointer write does not count as a read. The reads of 4 bytes and then 1 byte use up
// the allowance of 2, so the third read is NACKed and leaves the window as the block wrote it.
TEST(SimEeprom, RefusesReadsAfterTheConfiguredNumber) {
    SimulatedCamera camera(withEeprom({.defects = defects(2), .readsBeforeFailure = 2}));
    BridgeWire wire(camera);
    wire.transfer(kEeprom, false, 1, {0x00});
    wire.transfer(kEeprom, true, 4);
    wire.transfer(kEeprom, true, 1);
    EXPECT_EQ(wire.window(), (std::array<uint8_t, 5>{0, 0, 0, 0, 0x00}));  // byte 4
    EXPECT_EQ(wire.read(0x08) & 0x0C, 0x04);
    wire.transfer(kEeprom, true, 5, {9, 9, 9, 9, 9});
    EXPECT_EQ(wire.window(), (std::array<uint8_t, 5>{9, 9, 9, 9, 9}));
    EXPECT_EQ(wire.read(0x08) & 0x0C, 0x0C);
    wire.transfer(kEeprom, false, 2, {0x20, 0x77});  // writes still go through
    EXPECT_EQ(wire.read(0x08) & 0x0C, 0x04);
    EXPECT_EQ((*camera.eepromContent())[0x20], 0x77);

    // Reprogramming the EEPROM resets the read count, so the next read is acknowledged again.
    camera.programEeprom({});  // a new plan starts the count again
    wire.transfer(kEeprom, true, 1);
    EXPECT_EQ(wire.read(0x08) & 0x0C, 0x04);
}

// With no EEPROM configured, even a pointer write is NACKed, and the camera reports no content.
TEST(SimEeprom, CameraWithoutEepromDoesNotAnswer) {
    SimulatedCamera::Config config;
    config.eeprom = std::nullopt;
    SimulatedCamera camera(config);
    BridgeWire wire(camera);
    wire.transfer(kEeprom, false, 1, {0x00});
    EXPECT_EQ(wire.read(0x08) & 0x0C, 0x0C);
    EXPECT_FALSE(camera.eepromContent().has_value());
}

}  // namespace
}  // namespace vxcam::sim
