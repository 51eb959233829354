// The eleven sensor chips as the simulator models them. Serial address, register width,
// register count, identification registers and the read-only bits are the chips'; power-on
// values other than the identification are this simulator's own choice (unity gains and the
// full-frame window where the register layout makes them obvious, 0 elsewhere), fixed so that
// every run starts from the same state.
#include <initializer_list>
#include <stdexcept>

#include "sim_sensor.h"

namespace vxcam::sim {
namespace {

using namespace install;
using K = SensorFactKind;

// A part added to the sum. With shift 2, OV7648's column start part(0x17, 0, 8, 2) turns the
// power-on 0x1A (26) into 104, and OV7630's 0x1B (27) into 108.
constexpr SensorFieldPart part(uint8_t reg, uint8_t lsb, uint8_t width, uint8_t shift = 0) {
    // subtract false: decode() adds the field, moved up by shift.
    return {reg, lsb, width, shift, false};
}
// A part subtracted from the sum, used twice in PAS202's exposure. With 0x04 = 2, 0x05 = 10, 0x0F
// = 3 and 0x0E bit 0 set, that exposure decodes 2·64 + 10 − 3·2 − 1 = 131. The sum can go below
// zero when the subtracted registers are the larger.
constexpr SensorFieldPart minus(uint8_t reg, uint8_t lsb, uint8_t width, uint8_t shift = 0) {
    return {reg, lsb, width, shift, true};
}
// Fills the parts in list order and counts them, leaving inverted false. The list must hold at
// most four parts, the size of SensorQuantity::parts. An empty list gives a quantity that is not
// known().
constexpr SensorQuantity sum(std::initializer_list<SensorFieldPart> parts) {
    SensorQuantity q;
    // Part order does not change the sum. ICM105C lists its low register before its high one
    // (shift 8), so the power-on 0x01 in 0x21 decodes green as 256.
    for (const SensorFieldPart& p : parts) {
        // Three byte parts with shifts 16, 8 and 0 make a 24-bit value: HV7131R's power-on 0x12,
        // 0x4F, 0x80 give 18·65536 + 79·256 + 128 = 1,200,000.
        q.parts[q.count++] = p;
    }
    return q;
}
// One added field with no shift: field(0x09, 0, 12) keeps bits 11..0, so the Micron power-on
// 0x01F4 decodes to 500 and any bits above 11 are ignored.
constexpr SensorQuantity field(uint8_t reg, uint8_t lsb, uint8_t width) { return sum({part(reg, lsb, width)}); }
// All eight bits of one register, unshifted: OV7648's byte(0x02) red gain decodes the power-on
// 0x80 as 128.
constexpr SensorQuantity byte(uint8_t reg) { return field(reg, 0, 8); }
// A one-bit field, 0 or 1, that view() turns into a bool. OV7630's bit(0x12, 4) is clear in the
// power-on 0x40, so that chip decodes as unmirrored.
constexpr SensorQuantity bit(uint8_t reg, uint8_t b) { return field(reg, b, 1); }
// For chips that store the negation: OV7630's flip is invertedBit(0x75, 7), and its power-on 0x80
// sets the bit, so view() reports flip as false.
constexpr SensorQuantity invertedBit(uint8_t reg, uint8_t b) {
    SensorQuantity q = bit(reg, b);
    // Only the flag changes; the raw bit stays in the sum, and view() applies the negation.
    q.inverted = true;
    return q;
}
// A value split over a high register (its low `highBits` bits) and a full low register.
constexpr SensorQuantity split(uint8_t high, uint8_t highBits, uint8_t low) {
    // The high part moves up eight bits and the high register's other bits are ignored.
    // split(0x14, 1, 0x15) with 0x14 = 0x01 and 0x15 = 0xE2 decodes (1 << 8) + 226 = 482.
    // HV7131GP's 0x0C/0x0D and 0x0E/0x0F decode the same way to 482 and 642.
    return sum({part(high, 0, highBits, 8), part(low, 0, 8)});
}

// Bits 14 and 15 of register 0x20 mirror and flip the Micron-style chips.
constexpr SensorDecodeLayout kMicronLayout = {
    .columnStart = field(0x02, 0, 10),
    .rowStart = field(0x01, 0, 9),
    .width = field(0x04, 0, 10),
    .height = field(0x03, 0, 9),
    .mirror = bit(0x20, 14),
    .flip = bit(0x20, 15),
    .exposure = field(0x09, 0, 12),
    .redGain = field(0x2D, 0, 11),
    .greenGain = field(0x2B, 0, 11),  // 0x2E holds the second green
    .blueGain = field(0x2C, 0, 11),
};

// There is one row per sensor type, in SensorType order, since sensorModel() picks a row by index.
// A quantity a row leaves out decodes as empty in SensorView: IGT99268 reports only mirror,
// ICM105C and PAS202 have no window, and the Micron layout and MT9V111 have no global gain.
// MT9V111 is the one paged row. Its page register 0x01 is kept outside both banks. After power-on,
// a bus read of 0x36 answers from the zeroed page 1 until 4 is written to 0x01. Decoding reads
// page 4 whatever the current page.
constexpr SensorModel kModels[kSensorTypeCount] = {
    {.type = kHV7131R, .name = "HV7131R", .address = 0x11, .registerBits = 8, .registerCount = 68,
     .decode = {.columnStart = split(0x12, 2, 0x13),
                .rowStart = split(0x10, 1, 0x11),
                .width = split(0x16, 2, 0x17),
                .height = split(0x14, 1, 0x15),
                .mirror = bit(0x01, 1),
                .flip = bit(0x01, 0),
                .exposure = sum({part(0x25, 0, 8, 16), part(0x26, 0, 8, 8), part(0x27, 0, 8)}),
                .gain = byte(0x30),
                .redGain = field(0x31, 0, 6),
                .greenGain = field(0x32, 0, 6),
                .blueGain = field(0x33, 0, 6)}},
    {.type = kHV7131GP, .name = "HV7131GP", .address = 0x11, .registerBits = 8, .registerCount = 159,
     .decode = {.columnStart = split(0x0A, 2, 0x0B),
                .rowStart = split(0x08, 1, 0x09),
                .width = split(0x0E, 2, 0x0F),
                .height = split(0x0C, 1, 0x0D),
                .mirror = bit(0x01, 3),
                .flip = bit(0x01, 2),
                .exposure = sum({part(0x63, 0, 8, 16), part(0x64, 0, 8, 8), part(0x65, 0, 8)}),
                .gain = byte(0x17),
                .redGain = field(0x14, 0, 6),
                .greenGain = field(0x15, 0, 6),
                .blueGain = field(0x16, 0, 6)}},
    {.type = kMI0360, .name = "MI0360", .address = 0x5D, .registerBits = 16, .registerCount = 101,
     .idGateRegister = 0x07, .idGateMask = 0x0002, .decode = kMicronLayout},
    {.type = kMI0360B, .name = "MI0360B", .address = 0x5D, .registerBits = 16, .registerCount = 101,
     .idGateRegister = 0x07, .idGateMask = 0x0002, .decode = kMicronLayout},
    // Page 4 holds the sensor core (identification, window, exposure); page 1 the colour
    // pipeline. The chip powers up on page 1.
    {.type = kMT9V111, .name = "MT9V111", .address = 0x5C, .registerBits = 16, .registerCount = 63,
     .paged = true, .pageRegister = 0x01, .powerOnPage = 1, .mainPage = 4, .pages = {1, 4},
     .decode = {.columnStart = field(0x02, 0, 10),
                .rowStart = field(0x08, 0, 16),
                .width = field(0x04, 0, 10),
                .height = field(0x03, 0, 9),
                .mirror = bit(0x20, 14),
                .flip = bit(0x20, 15),
                .exposure = field(0x09, 0, 12),
                .redGain = field(0x2D, 0, 11),
                .greenGain = field(0x2B, 0, 11),
                .blueGain = field(0x2C, 0, 11)}},
    {.type = kOV7648, .name = "OV7648", .address = 0x21, .registerBits = 8, .registerCount = 129,
     .decode = {.columnStart = sum({part(0x17, 0, 8, 2)}),
                .rowStart = sum({part(0x19, 0, 8, 1)}),
                .mirror = bit(0x12, 6),
                .flip = bit(0x75, 7),
                .exposure = sum({part(0x10, 0, 8, 2), part(0x16, 0, 8)}),
                .gain = field(0x00, 0, 6),
                .redGain = byte(0x02),
                .blueGain = byte(0x01)}},
    {.type = kOV7630, .name = "OV7630", .address = 0x21, .registerBits = 8, .registerCount = 129,
     .decode = {.columnStart = sum({part(0x17, 0, 8, 2)}),
                .rowStart = sum({part(0x19, 0, 8, 1)}),
                .mirror = bit(0x12, 4),  // bit 6 holds its negation
                .flip = invertedBit(0x75, 7),
                .exposure = sum({part(0x10, 0, 8, 2)}),
                .gain = field(0x00, 0, 6),
                .redGain = byte(0x02),
                .blueGain = byte(0x01)}},
    // Runs its own exposure and white balance; the bridge's digital gains colour it.
    {.type = kIGT99268, .name = "IGT99268", .address = 0x3C, .registerBits = 8, .registerCount = 256,
     .decode = {.mirror = bit(0x24, 0)}},
    {.type = kOV7660, .name = "OV7660", .address = 0x21, .registerBits = 8, .registerCount = 166,
     .decode = {.columnStart = sum({part(0x17, 0, 8, 3), part(0x32, 0, 3)}),
                .rowStart = sum({part(0x19, 0, 8, 2), part(0x03, 0, 2)}),
                .mirror = bit(0x1E, 5),
                .flip = bit(0x1E, 4),
                .exposure = sum({part(0x10, 0, 8, 2), part(0x04, 0, 2), part(0x2D, 0, 8),
                                 part(0x2E, 0, 8, 8)}),
                .gain = byte(0x00),
                .redGain = byte(0x02),
                .blueGain = byte(0x01)}},
    // Gains are 16-bit codes (256 = 1.0), low byte first.
    {.type = kICM105C, .name = "ICM105C", .address = 0x20, .registerBits = 8, .registerCount = 166,
     .decode = {.exposure = sum({part(0x1C, 0, 8), part(0x1D, 0, 8, 8)}),
                .redGain = sum({part(0x22, 0, 8), part(0x23, 0, 8, 8)}),
                .greenGain = sum({part(0x20, 0, 8), part(0x21, 0, 8, 8)}),
                .blueGain = sum({part(0x24, 0, 8), part(0x25, 0, 8, 8)})}},
    // Exposure lines: the frame's first exposed line (0x04, 0x05) less the offset held in
    // 0x0F and 0x0E bit 0.
    {.type = kPAS202, .name = "PAS202", .address = 0x40, .registerBits = 8, .registerCount = 25,
     .decode = {.exposure = sum({part(0x04, 0, 8, 6), part(0x05, 0, 6), minus(0x0F, 0, 8, 1),
                                 minus(0x0E, 0, 1)}),
                .gain = field(0x10, 0, 5),
                .redGain = field(0x09, 0, 4),
                .greenGain = field(0x08, 0, 4),
                .blueGain = field(0x07, 0, 4)}},
};

// Every SimSensor constructor scans this whole table. It keeps only its own type's rows and drops
// registers at or past the model's register count. Identification rows set the power-on value and
// make every bit read-only. ReadOnly rows OR their bits in. PowerOn rows only set the value, and a
// later row for the same register overwrites an earlier one. All values go to the main page, which
// for MT9V111 is page 4. IGT99268's read-only registers keep their bits against bus writes, but
// set() can still change them from the device side.
constexpr SensorRegisterFact kFacts[] = {
    // HV7131R
    {kHV7131R, K::Identification, 0x00, 0x02},
    {kHV7131R, K::PowerOn, 0x14, 0x01}, {kHV7131R, K::PowerOn, 0x15, 0xE2},  // 482 rows
    {kHV7131R, K::PowerOn, 0x16, 0x02}, {kHV7131R, K::PowerOn, 0x17, 0x82},  // 642 columns
    {kHV7131R, K::PowerOn, 0x30, 0x08},                                      // gain 1.0
    // Exposure 1,200,000 pixel clocks: 50 ms on the 48 MHz bridge clock at power-on, at which
    // the reference light shows the scene as it is.
    {kHV7131R, K::PowerOn, 0x25, 0x12}, {kHV7131R, K::PowerOn, 0x26, 0x4F},
    {kHV7131R, K::PowerOn, 0x27, 0x80},
    {kHV7131R, K::PowerOn, 0x31, 0x10}, {kHV7131R, K::PowerOn, 0x32, 0x10},
    {kHV7131R, K::PowerOn, 0x33, 0x10},
    // HV7131GP
    {kHV7131GP, K::Identification, 0x00, 0x40},
    {kHV7131GP, K::PowerOn, 0x0C, 0x01}, {kHV7131GP, K::PowerOn, 0x0D, 0xE2},
    {kHV7131GP, K::PowerOn, 0x0E, 0x02}, {kHV7131GP, K::PowerOn, 0x0F, 0x82},
    {kHV7131GP, K::PowerOn, 0x14, 0x10}, {kHV7131GP, K::PowerOn, 0x15, 0x10},
    {kHV7131GP, K::PowerOn, 0x16, 0x10}, {kHV7131GP, K::PowerOn, 0x17, 0x08},
    // MI0360 and MI0360B: identical but for the chip version
    {kMI0360, K::Identification, 0x00, 0x8221},
    {kMI0360B, K::Identification, 0x00, 0x8243},
    {kMI0360, K::PowerOn, 0x01, 0x0008}, {kMI0360B, K::PowerOn, 0x01, 0x0008},
    {kMI0360, K::PowerOn, 0x02, 0x0016}, {kMI0360B, K::PowerOn, 0x02, 0x0016},
    {kMI0360, K::PowerOn, 0x03, 0x01E2}, {kMI0360B, K::PowerOn, 0x03, 0x01E2},
    {kMI0360, K::PowerOn, 0x04, 0x0282}, {kMI0360B, K::PowerOn, 0x04, 0x0282},
    {kMI0360, K::PowerOn, 0x09, 0x01F4}, {kMI0360B, K::PowerOn, 0x09, 0x01F4},
    {kMI0360, K::PowerOn, 0x2B, 0x0020}, {kMI0360B, K::PowerOn, 0x2B, 0x0020},  // gains 1.0
    {kMI0360, K::PowerOn, 0x2C, 0x0020}, {kMI0360B, K::PowerOn, 0x2C, 0x0020},
    {kMI0360, K::PowerOn, 0x2D, 0x0020}, {kMI0360B, K::PowerOn, 0x2D, 0x0020},
    {kMI0360, K::PowerOn, 0x2E, 0x0020}, {kMI0360B, K::PowerOn, 0x2E, 0x0020},
    // MT9V111 (sensor-core page)
    {kMT9V111, K::Identification, 0x36, 0x823A},
    {kMT9V111, K::PowerOn, 0x02, 0x0016}, {kMT9V111, K::PowerOn, 0x03, 0x01E7},
    {kMT9V111, K::PowerOn, 0x04, 0x0287}, {kMT9V111, K::PowerOn, 0x08, 0x0008},
    {kMT9V111, K::PowerOn, 0x09, 0x01F4},
    {kMT9V111, K::PowerOn, 0x2B, 0x0020}, {kMT9V111, K::PowerOn, 0x2C, 0x0020},
    {kMT9V111, K::PowerOn, 0x2D, 0x0020}, {kMT9V111, K::PowerOn, 0x2E, 0x0020},
    // OV7648
    {kOV7648, K::Identification, 0x0A, 0x76}, {kOV7648, K::Identification, 0x0B, 0x48},
    {kOV7648, K::Identification, 0x1C, 0x7F}, {kOV7648, K::Identification, 0x1D, 0xA2},
    {kOV7648, K::PowerOn, 0x01, 0x80}, {kOV7648, K::PowerOn, 0x02, 0x80},
    {kOV7648, K::PowerOn, 0x17, 0x1A},  // column start of the centred window
    {kOV7648, K::ReadOnly, 0x00, 0xC0}, {kOV7648, K::ReadOnly, 0x03, 0x0F},
    {kOV7648, K::ReadOnly, 0x04, 0xC0}, {kOV7648, K::ReadOnly, 0x12, 0x22},
    {kOV7648, K::ReadOnly, 0x13, 0xA8}, {kOV7648, K::ReadOnly, 0x14, 0x53},
    {kOV7648, K::ReadOnly, 0x15, 0x02}, {kOV7648, K::ReadOnly, 0x1F, 0x0A},
    {kOV7648, K::ReadOnly, 0x20, 0xA8}, {kOV7648, K::ReadOnly, 0x26, 0x08},
    {kOV7648, K::ReadOnly, 0x27, 0x01}, {kOV7648, K::ReadOnly, 0x28, 0x1F},
    {kOV7648, K::ReadOnly, 0x29, 0xFF}, {kOV7648, K::ReadOnly, 0x2A, 0x08},
    {kOV7648, K::ReadOnly, 0x2D, 0x0B}, {kOV7648, K::ReadOnly, 0x60, 0x0F},
    {kOV7648, K::ReadOnly, 0x61, 0x10}, {kOV7648, K::ReadOnly, 0x64, 0xFE},
    {kOV7648, K::ReadOnly, 0x65, 0x01}, {kOV7648, K::ReadOnly, 0x68, 0xE0},
    {kOV7648, K::ReadOnly, 0x6F, 0xC0}, {kOV7648, K::ReadOnly, 0x70, 0x99},
    {kOV7648, K::ReadOnly, 0x74, 0x9F}, {kOV7648, K::ReadOnly, 0x75, 0x73},
    {kOV7648, K::ReadOnly, 0x76, 0xD8}, {kOV7648, K::ReadOnly, 0x7D, 0xFB},
    {kOV7648, K::ReadOnly, 0x7E, 0xFF}, {kOV7648, K::ReadOnly, 0x7F, 0xFF},
    {kOV7648, K::ReadOnly, 0x80, 0xFF},
    // OV7630
    {kOV7630, K::Identification, 0x0A, 0x76}, {kOV7630, K::Identification, 0x0B, 0x31},
    {kOV7630, K::Identification, 0x1C, 0x7F}, {kOV7630, K::Identification, 0x1D, 0xA2},
    {kOV7630, K::PowerOn, 0x17, 0x1B},  // column start of the centred window
    {kOV7630, K::PowerOn, 0x01, 0x80}, {kOV7630, K::PowerOn, 0x02, 0x80},
    {kOV7630, K::PowerOn, 0x12, 0x40}, {kOV7630, K::PowerOn, 0x75, 0x80},  // not mirrored, not flipped
    {kOV7630, K::ReadOnly, 0x00, 0xC0}, {kOV7630, K::ReadOnly, 0x03, 0x0F},
    {kOV7630, K::ReadOnly, 0x04, 0xC0}, {kOV7630, K::ReadOnly, 0x05, 0xC0},
    {kOV7630, K::ReadOnly, 0x0C, 0xC0}, {kOV7630, K::ReadOnly, 0x0D, 0xC0},
    {kOV7630, K::ReadOnly, 0x14, 0x43}, {kOV7630, K::ReadOnly, 0x15, 0x02},
    {kOV7630, K::ReadOnly, 0x1F, 0x1E}, {kOV7630, K::ReadOnly, 0x20, 0xA0},
    {kOV7630, K::ReadOnly, 0x23, 0x0C}, {kOV7630, K::ReadOnly, 0x26, 0x08},
    {kOV7630, K::ReadOnly, 0x27, 0x81}, {kOV7630, K::ReadOnly, 0x28, 0x0D},
    {kOV7630, K::ReadOnly, 0x29, 0xB7}, {kOV7630, K::ReadOnly, 0x2A, 0x04},
    {kOV7630, K::ReadOnly, 0x2D, 0xAB}, {kOV7630, K::ReadOnly, 0x4C, 0x40},
    {kOV7630, K::ReadOnly, 0x4D, 0xF3}, {kOV7630, K::ReadOnly, 0x67, 0x20},
    {kOV7630, K::ReadOnly, 0x68, 0x1F}, {kOV7630, K::ReadOnly, 0x6F, 0x60},
    {kOV7630, K::ReadOnly, 0x70, 0x19}, {kOV7630, K::ReadOnly, 0x71, 0x10},
    {kOV7630, K::ReadOnly, 0x74, 0x10}, {kOV7630, K::ReadOnly, 0x75, 0x73},
    {kOV7630, K::ReadOnly, 0x76, 0x58}, {kOV7630, K::ReadOnly, 0x7D, 0x3B},
    {kOV7630, K::ReadOnly, 0x7E, 0xFF}, {kOV7630, K::ReadOnly, 0x7F, 0xFF},
    {kOV7630, K::ReadOnly, 0x80, 0xFF},
    // IGT99268
    {kIGT99268, K::Identification, 0x01, 0x06}, {kIGT99268, K::Identification, 0x02, 0x05},
    // 779 clocks x 513 lines (30 frames per second on a 48 MHz clock), 256 lines of exposure,
    // unity gains, luminance target 100.
    {kIGT99268, K::PowerOn, 0x14, 0x0A}, {kIGT99268, K::PowerOn, 0x15, 0x03},
    {kIGT99268, K::PowerOn, 0x16, 0x00}, {kIGT99268, K::PowerOn, 0x17, 0x02},
    {kIGT99268, K::PowerOn, 0x20, 0x80}, {kIGT99268, K::PowerOn, 0x21, 0x80},
    {kIGT99268, K::PowerOn, 0x22, 0x80}, {kIGT99268, K::PowerOn, 0x23, 0x80},
    {kIGT99268, K::PowerOn, 0x9B, 0x00}, {kIGT99268, K::PowerOn, 0x9C, 0x01},
    {kIGT99268, K::PowerOn, 0xA1, 0x40}, {kIGT99268, K::PowerOn, 0xA2, 0x40},
    {kIGT99268, K::ReadOnly, 0xA6, 0xFF}, {kIGT99268, K::ReadOnly, 0xA7, 0xFF},
    {kIGT99268, K::ReadOnly, 0xA8, 0xFF}, {kIGT99268, K::ReadOnly, 0xA9, 0xFF},
    {kIGT99268, K::ReadOnly, 0xAA, 0x7F}, {kIGT99268, K::ReadOnly, 0xAB, 0xFF},
    {kIGT99268, K::ReadOnly, 0xAC, 0x07}, {kIGT99268, K::ReadOnly, 0xAD, 0xFF},
    {kIGT99268, K::ReadOnly, 0xAE, 0xFF}, {kIGT99268, K::ReadOnly, 0xB1, 0xFF},
    {kIGT99268, K::ReadOnly, 0xB2, 0xFF}, {kIGT99268, K::ReadOnly, 0xB3, 0xFF},
    {kIGT99268, K::ReadOnly, 0xB4, 0xFF},
    // OV7660
    {kOV7660, K::Identification, 0x0A, 0x76}, {kOV7660, K::Identification, 0x0B, 0x60},
    {kOV7660, K::Identification, 0x1C, 0x7F}, {kOV7660, K::Identification, 0x1D, 0xA2},
    {kOV7660, K::PowerOn, 0x01, 0x80}, {kOV7660, K::PowerOn, 0x02, 0x80},
    {kOV7660, K::PowerOn, 0x17, 0x10}, {kOV7660, K::PowerOn, 0x19, 0x02},  // centred window
    {kOV7660, K::ReadOnly, 0x05, 0xFF}, {kOV7660, K::ReadOnly, 0x06, 0xFF},
    {kOV7660, K::ReadOnly, 0x08, 0xFF}, {kOV7660, K::ReadOnly, 0x2F, 0xFF},
    // ICM105C: 0x82 holds the revision (this simulator's value)
    {kICM105C, K::Identification, 0x82, 0x10}, {kICM105C, K::Identification, 0x83, 0x90},
    {kICM105C, K::PowerOn, 0x21, 0x01}, {kICM105C, K::PowerOn, 0x23, 0x01},  // gains 1.0
    {kICM105C, K::PowerOn, 0x25, 0x01}, {kICM105C, K::PowerOn, 0x27, 0x01},
    // PAS202
    {kPAS202, K::Identification, 0x00, 0x01}, {kPAS202, K::Identification, 0x01, 0x70},
};

}  // namespace

// The whole model table; a type's row sits at the index equal to the type.
std::span<const SensorModel> sensorModels() { return kModels; }

// Indexes rather than searches, so it relies on the table's order. The reference points into the
// static table and stays valid for the program's life, which SimSensor's model_ reference needs.
const SensorModel& sensorModel(install::SensorType type) {
    // A type at or past the count has no row and throws std::out_of_range instead of reading past
    // the array.
    if (type >= kSensorTypeCount) {
        throw std::out_of_range("no sensor model for this type");
    }
    // Rows share addresses: HV7131R and HV7131GP at 0x11, OV7648, OV7630 and OV7660 at 0x21,
    // MI0360 and MI0360B at 0x5D. A bus therefore holds one chip of each group, because
    // SerialBusMaster::attach() replaces a slave at the same address.
    return kModels[type];
}

// Every type's facts in one span. A register that no row names powers on as 0 with no read-only
// bits, since the constructor's vectors start zeroed.
std::span<const SensorRegisterFact> sensorRegisterFacts() { return kFacts; }

}  // namespace vxcam::sim
