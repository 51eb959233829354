// Field table, single-field, block and list access of the bridge model.
#include <gtest/gtest.h>

#include <vector>

#include "fake_bridge_port.h"
#include "imaging/asic_model.h"

namespace {

using vxcam::AsicModel;
using vxcam::FieldAccess;
using vxcam::FieldWriteList;
using vxcam::kAsicFieldTable;
using vxcam::test::FakeBridgePort;
using Bytes = std::vector<uint8_t>;

// Short aliases keep the field table below on a few columns.
constexpr FieldAccess R = FieldAccess::ReadOnly;
constexpr FieldAccess W = FieldAccess::WriteOnly;
constexpr FieldAccess RW = FieldAccess::ReadWrite;

// Each test gets a fresh fake port and a model bound to it. port is declared first so it is
// constructed before model is initialised with it.
struct Bridge {
    FakeBridgePort port;
    AsicModel model{port};

    // This is the model's cached field value, read with refresh off. The 0xDEAD start shows a call
    // that succeeds without storing anything.
    uint16_t cached(uint32_t field) {
        uint16_t v = 0xDEAD;
        EXPECT_TRUE(model.ReadField(field, v, false));
        return v;
    }
    // A one-register block read without refresh yields the shadow byte of reg, with no traffic.
    uint16_t shadow(uint32_t reg) {
        uint16_t v = 0xDEAD;
        EXPECT_TRUE(model.ReadBlock(reg, &v, 1, false));
        return v;
    }
};

// ---------------------------------------------------------------------------------------
// Field table

struct FieldCase {
    uint32_t index;
    uint16_t reg;
    uint8_t shift;
    uint8_t width;
    FieldAccess access;
};

// Each row gives a field index with its register, bit shift, bit width and access. Every table
// value starts at 0, and RegisterOf maps the index to the same register. 333 is the last index, so
// 334 and a huge index give -1. Reading the table sends nothing.
TEST(AsicFieldTable, PositionsAndAccessOfRepresentativeFields) {
    const FieldCase cases[] = {
        {0, 0x00, 0, 8, R},     {1, 0x01, 0, 1, RW},    {4, 0x01, 3, 1, RW},
        {5, 0x01, 4, 1, R},     {7, 0x01, 6, 1, RW},    {8, 0x01, 7, 1, RW},
        {9, 0x02, 0, 1, RW},    {12, 0x02, 4, 1, RW},   {14, 0x02, 6, 1, RW},
        {15, 0x03, 0, 6, RW},   {17, 0x05, 0, 7, RW},   {18, 0x06, 0, 7, RW},
        {19, 0x07, 0, 7, RW},   {21, 0x08, 1, 1, RW},   {22, 0x08, 2, 1, R},
        {23, 0x08, 3, 1, R},    {24, 0x08, 4, 3, RW},   {25, 0x08, 7, 1, RW},
        {26, 0x09, 0, 7, RW},   {27, 0x0A, 0, 8, RW},   {31, 0x0E, 0, 8, RW},
        {32, 0x0F, 0, 1, W},    {35, 0x0F, 3, 1, W},    {36, 0x0F, 4, 1, W},
        {37, 0x0F, 7, 1, R},    {38, 0x10, 0, 3, RW},   {41, 0x10, 6, 1, RW},
        {42, 0x11, 0, 1, RW},   {45, 0x11, 3, 1, R},    {46, 0x11, 4, 3, R},
        {47, 0x12, 0, 8, RW},   {49, 0x14, 0, 8, RW},   {50, 0x15, 0, 6, RW},
        {51, 0x16, 0, 5, RW},   {52, 0x17, 0, 5, RW},   {55, 0x17, 7, 1, RW},
        {59, 0x18, 3, 1, RW},   {60, 0x18, 4, 2, RW},   {61, 0x18, 6, 1, RW},
        {62, 0x18, 7, 1, RW},   {68, 0x19, 5, 1, RW},   {69, 0x1A, 0, 6, RW},
        {70, 0x1B, 0, 5, RW},   {71, 0x20, 0, 8, RW},   {87, 0x30, 0, 8, RW},
        {88, 0x3F, 0, 8, RW},   {89, 0x40, 0, 8, RW},   {90, 0x41, 0, 2, RW},
        {151, 0x7E, 0, 8, RW},  {152, 0x7F, 0, 2, RW},  {153, 0x84, 0, 8, RW},
        {154, 0x85, 0, 4, RW},  {169, 0x94, 0, 8, RW},  {170, 0x95, 0, 4, RW},
        {171, 0x96, 0, 6, RW},  {173, 0x98, 0, 6, RW},  {174, 0x99, 0, 8, RW},
        {175, 0x9A, 0, 5, RW},  {176, 0x9A, 5, 1, RW},  {181, 0x9F, 0, 8, RW},
        {182, 0xC0, 0, 6, RW},  {186, 0xC4, 0, 5, RW},  {187, 0xC5, 0, 6, RW},
        {188, 0xC6, 0, 7, RW},  {189, 0xC7, 0, 6, RW},  {190, 0xC8, 0, 7, RW},
        {191, 0xC9, 0, 6, RW},  {192, 0xCA, 0, 8, RW},  {199, 0xD1, 0, 8, RW},
        {200, 0xD2, 0, 7, RW},  {204, 0xD6, 0, 7, RW},  {205, 0xF1, 0, 1, W},
        {206, 0x100, 0, 8, RW}, {269, 0x13F, 0, 8, RW}, {270, 0x140, 0, 8, RW},
        {333, 0x17F, 0, 8, RW},
    };
    FakeBridgePort port;
    AsicModel model(port);
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.index);
        const auto& f = kAsicFieldTable[c.index];
        EXPECT_EQ(f.address, c.reg);
        EXPECT_EQ(f.shift, c.shift);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.access, c.access);
        EXPECT_EQ(f.value, 0);
        EXPECT_EQ(model.RegisterOf(c.index), c.reg);
    }
    EXPECT_EQ(model.RegisterOf(334), -1);
    EXPECT_EQ(model.RegisterOf(0xFFFFFFFF), -1);
    EXPECT_TRUE(port.requests.empty());
}

// These are the register ranges that carry no field bits; the next test requires exactly these
// ranges to stay empty.
bool reserved(uint32_t reg) {
    return (reg >= 0x1C && reg <= 0x1F) || (reg >= 0x31 && reg <= 0x3E) ||
           (reg >= 0x80 && reg <= 0x83) || (reg >= 0xA0 && reg <= 0xBF) ||
           (reg >= 0xD7 && reg <= 0xF0) || (reg >= 0xF2 && reg <= 0xFF);
}

// Each field claims the mask ((1<<width)-1)<<shift in its register. For field 24 (shift 4, width
// 3) that is 0x70. A second claim on a bit is an overlap, and shift+width above 8 would leave the
// byte. The space is registers 0x000 through 0x17F.
TEST(AsicFieldTable, FieldsStayInsideTheirByteNeverOverlapAndCoverEveryNonReservedRegister) {
    std::array<uint32_t, 384> bitsUsed{};
    for (const auto& f : kAsicFieldTable) {
        ASSERT_LT(f.address, 384);
        ASSERT_GE(f.width, 1);
        ASSERT_LE(f.shift + f.width, 8) << "field above bit 7 at register " << f.address;
        const uint32_t bits = ((1u << f.width) - 1) << f.shift;
        EXPECT_EQ(bitsUsed[f.address] & bits, 0u) << "overlap at register " << f.address;
        bitsUsed[f.address] |= bits;
    }
    for (uint32_t reg = 0; reg < 384; ++reg) {
        EXPECT_EQ(bitsUsed[reg] != 0, !reserved(reg)) << "register " << reg;
    }
}

// The whole 384-register shadow is read back without refresh into a 0xAAAA-filled array, so every
// entry must be overwritten with 0.
TEST(AsicModel, ConstructionSendsNothingAndStartsFromZero) {
    Bridge b;
    EXPECT_TRUE(b.port.requests.empty());
    EXPECT_EQ(b.model.GetChipVariant(), 2);
    std::array<uint16_t, 384> shadow{};
    shadow.fill(0xAAAA);
    ASSERT_TRUE(b.model.ReadBlock(0, shadow.data(), 384, false));
    for (uint16_t v : shadow) EXPECT_EQ(v, 0);
    EXPECT_EQ(b.model.GetSettings(), AsicModel::Settings{});
}

// ---------------------------------------------------------------------------------------
// Single fields

struct WriteCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint16_t>> before;  // earlier field writes
    uint32_t field;
    uint16_t value;
    uint16_t reg;
    // sent is the byte that goes to the device and into the shadow, and cached is the field's
    // masked value.
    uint8_t sent;
    uint16_t cached;
};

// Values are masked to the field width and shifted into the register's shadow byte. Field 24 with
// 0xFF keeps 7, sent as 7<<4 = 0x70. Field 3 sits at bit 2 and field 4 at bit 3, so together they
// give 0x0C. A read-only field is accepted but neither cached nor set: field 0 goes out as 0x00,
// and field 5 leaves 0x04 from field 3. Field 154 has four bits, so 0x1F becomes 0x0F.
TEST(AsicModel, WriteFieldMasksCachesAndSendsTheShadowByte) {
    const WriteCase cases[] = {
        {"byte field", {}, 47, 0x5A, 0x12, 0x5A, 0x5A},
        {"three bits masked", {}, 24, 0xFF, 0x08, 0x70, 7},
        {"neighbour bits kept", {{3, 1}}, 4, 1, 0x01, 0x0C, 1},
        {"two-bit field beside a bit", {{61, 1}}, 60, 2, 0x18, 0x60, 2},
        {"clearing one bit", {{3, 1}, {4, 1}}, 3, 0, 0x01, 0x08, 0},
        {"read-only register goes out unchanged", {}, 0, 0x55, 0x00, 0x00, 0},
        {"read-only bit of a mixed register", {{3, 1}}, 5, 1, 0x01, 0x04, 0},
        {"write-only bit", {}, 205, 3, 0xF1, 0x01, 1},
        {"coefficient high nibble", {{153, 0xF6}}, 154, 0x1F, 0x85, 0x0F, 0x0F},
        {"last quantisation entry", {}, 333, 0x1FF, 0x17F, 0xFF, 0xFF},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bridge b;
        for (auto [field, value] : c.before) ASSERT_TRUE(b.model.WriteField(field, value));
        // Clearing here leaves only the write under test counted.
        b.port.requests.clear();
        ASSERT_TRUE(b.model.WriteField(c.field, c.value));
        ASSERT_EQ(b.port.requests.size(), 1u);
        const auto& r = b.port.requests[0];
        EXPECT_TRUE(r.write);
        // The request length is one more than the number of register bytes carried: here 2 for one
        // byte, and 9 for eight bytes in the block tests.
        EXPECT_EQ(r.length, 2u);
        EXPECT_EQ(r.first, c.reg);
        EXPECT_EQ(r.bytes, Bytes{c.sent});
        EXPECT_EQ(b.cached(c.field), c.cached);
        EXPECT_EQ(b.shadow(c.reg), c.sent);
        EXPECT_EQ(b.port.requests.size(), 1u);  // cached reads send nothing
    }
}

// A failed index returns false, leaves v at 77 and sends no request.
TEST(AsicModel, FieldIndexOutOfRangeFailsWithoutTraffic) {
    Bridge b;
    uint16_t v = 77;
    EXPECT_FALSE(b.model.WriteField(334, 1));
    EXPECT_FALSE(b.model.ReadField(334, v, true));
    EXPECT_FALSE(b.model.ReadField(0xFFFFFFFF, v, false));
    EXPECT_EQ(v, 77);
    EXPECT_TRUE(b.port.requests.empty());
}

// With the first request failing, the model still caches and shadows 9 while the device register
// stays 0. Writing the same value again is what brings the device up to date.
TEST(AsicModel, FailedWriteKeepsTheNewValueInTheModel) {
    Bridge b;
    b.port.failRequest(1);
    EXPECT_FALSE(b.model.WriteField(47, 9));
    EXPECT_EQ(b.cached(47), 9);
    EXPECT_EQ(b.port.registers[0x12], 0);
    ASSERT_TRUE(b.model.WriteField(47, 9));  // written again, the device catches up
    EXPECT_EQ(b.port.registers[0x12], 9);
}

struct RefreshCase {
    const char* name;
    uint32_t field;
    uint16_t reg;
    uint8_t device;
    uint16_t cached;
    uint16_t shadow;
};

// A refresh reads one register and takes only the requested field's bits into both cache and
// shadow. 0xA5 has bits 6..4 = 010, so field 24 becomes 2 and the shadow byte 0x20. Field 46 takes
// 7 from 0xFF but leaves the other bits of 0x11 at zero. For write-only field 205 the read is
// still sent, but cache and shadow stay 0.
TEST(AsicModel, ReadFieldWithRefreshTakesTheFieldBitsFromTheDevice) {
    const RefreshCase cases[] = {
        {"bits 6..4 of a mixed register", 24, 0x08, 0xA5, 2, 0x20},
        {"read-only done bit", 22, 0x08, 0x04, 1, 0x04},
        {"chip id", 0, 0x00, 0x53, 0x53, 0x53},
        {"read-only three bits", 46, 0x11, 0xFF, 7, 0x70},
        {"write-only field is read but keeps its cache", 205, 0xF1, 0x01, 0, 0},
    };
    for (const RefreshCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bridge b;
        b.port.registers[c.reg] = c.device;
        uint16_t v = 0xDEAD;
        ASSERT_TRUE(b.model.ReadField(c.field, v, true));
        EXPECT_EQ(v, c.cached);
        ASSERT_EQ(b.port.requests.size(), 1u);
        EXPECT_FALSE(b.port.requests[0].write);
        EXPECT_EQ(b.port.requests[0].length, 2u);
        EXPECT_EQ(b.port.requests[0].first, c.reg);
        EXPECT_EQ(b.shadow(c.reg), c.shadow);
    }
}

// Without refresh the cached 0x21 wins over the device's 0x33. A failed refreshed read returns
// false and leaves both v and the cache unchanged.
TEST(AsicModel, ReadFieldWithoutRefreshOrWithAFailedReadKeepsTheCache) {
    Bridge b;
    ASSERT_TRUE(b.model.WriteField(26, 0x21));
    b.port.registers[0x09] = 0x33;
    b.port.requests.clear();
    uint16_t v = 0;
    ASSERT_TRUE(b.model.ReadField(26, v, false));
    EXPECT_EQ(v, 0x21);
    EXPECT_TRUE(b.port.requests.empty());
    b.port.failRequest(1);
    v = 0xBEEF;
    EXPECT_FALSE(b.model.ReadField(26, v, true));
    EXPECT_EQ(v, 0xBEEF);
    EXPECT_EQ(b.cached(26), 0x21);
}

// ---------------------------------------------------------------------------------------
// Blocks

TEST(AsicModel, ReadBlockRefreshesReadableFieldsOfTheRunOnly) {
    // A refreshed block read sends one request for registers 0x08..0x0F and updates only fields
    // that can be read.
    Bridge b;
    const Bytes device{0xFE, 0x5A, 0xC3, 0x11, 0x22, 0x33, 0x44, 0x9F};  // 0x08..0x0F
    std::copy(device.begin(), device.end(), b.port.registers.begin() + 0x08);
    b.port.registers[0x07] = 0x7F;
    std::array<uint16_t, 8> out{};
    ASSERT_TRUE(b.model.ReadBlock(0x08, out.data(), 8, true));
    ASSERT_EQ(b.port.requests.size(), 1u);
    EXPECT_FALSE(b.port.requests[0].write);
    EXPECT_EQ(b.port.requests[0].first, 0x08);
    EXPECT_EQ(b.port.requests[0].length, 9u);
    // 0x08 = 0xFE: bit 0 = 0, bit 1 = 1, bit 2 = 1, bit 3 = 1, bits 6..4 = 7, bit 7 = 1.
    EXPECT_EQ(b.cached(20), 0);
    EXPECT_EQ(b.cached(21), 1);
    EXPECT_EQ(b.cached(22), 1);
    EXPECT_EQ(b.cached(23), 1);
    EXPECT_EQ(b.cached(24), 7);
    EXPECT_EQ(b.cached(25), 1);
    EXPECT_EQ(b.cached(26), 0x5A);  // 7 bits of 0x5A
    EXPECT_EQ(b.cached(27), 0xC3);
    EXPECT_EQ(b.cached(31), 0x44);
    // 0x0F = 0x9F: the write-only bits 0..4 are not taken, the read-only bit 7 is.
    for (uint32_t f = 32; f <= 36; ++f) EXPECT_EQ(b.cached(f), 0);
    EXPECT_EQ(b.cached(37), 1);
    EXPECT_EQ(b.cached(19), 0);  // 0x07 is outside the run
    // out holds shadow bytes after the refresh: 0x0F becomes 0x80 because only its read-only bit 7
    // was taken from 0x9F.
    const std::array<uint16_t, 8> expected{0xFE, 0x5A, 0xC3, 0x11, 0x22, 0x33, 0x44, 0x80};
    EXPECT_EQ(out, expected);
    // A null out array is accepted only here, with refresh off, and sends nothing.
    EXPECT_TRUE(b.model.ReadBlock(0x08, nullptr, 8, false));  // no out array, no refresh
    EXPECT_EQ(b.port.requests.size(), 1u);
}

// Each range check fails before any traffic: 0x17F+2, 0+385 and 0x100+0x81 all pass 0x180; a start
// at 0xFFFFFFFF is far past it; and a write needs a values array.
TEST(AsicModel, RunsPastTheLastRegisterFailBeforeAnyTransfer) {
    Bridge b;
    std::array<uint16_t, 385> values{};
    EXPECT_FALSE(b.model.ReadBlock(0x17F, values.data(), 2, true));
    EXPECT_FALSE(b.model.ReadBlock(0, values.data(), 385, false));
    EXPECT_FALSE(b.model.WriteBlock(0x100, values.data(), 0x81));
    EXPECT_FALSE(b.model.WriteBlock(0xFFFFFFFF, values.data(), 2));
    EXPECT_FALSE(b.model.WriteBlock(0x10, nullptr, 2));
    EXPECT_TRUE(b.port.requests.empty());
    EXPECT_TRUE(b.model.ReadBlock(0x17F, values.data(), 1, true));  // the last register fits
    EXPECT_EQ(b.port.requests.size(), 1u);
}

// A block write keeps only the bits of writable fields from each value. 0xAB masked to six bits
// gives 0x2B, and the read-only field 5 stays 0 in the cache.
TEST(AsicModel, WriteBlockTakesWritableFieldBitsAndSendsTheShadow) {
    Bridge b;
    const std::array<uint16_t, 4> values{0xFF, 0xFF, 0xFF, 0xAB};  // 0x01..0x04
    ASSERT_TRUE(b.model.WriteBlock(0x01, values.data(), 4));
    ASSERT_EQ(b.port.requests.size(), 1u);
    const auto& r = b.port.requests[0];
    EXPECT_TRUE(r.write);
    EXPECT_EQ(r.first, 0x01);
    EXPECT_EQ(r.length, 5u);
    // 0x01: every bit but the read-only bit 4; 0x02: bits 0..2 and 4..6; 0x03, 0x04: bits 5..0.
    EXPECT_EQ(r.bytes, (Bytes{0xEF, 0x77, 0x3F, 0x2B}));
    EXPECT_EQ(b.cached(5), 0);
    EXPECT_EQ(b.cached(8), 1);
    EXPECT_EQ(b.cached(14), 1);
    EXPECT_EQ(b.cached(16), 0x2B);
}

// 0x1B has one 5-bit field, so 0xFF becomes 0x1F. The reserved 0x1C and 0x1D have no fields and go
// out as their zero shadow.
TEST(AsicModel, BlockOverRegistersWithoutFieldsSendsTheirZeroShadow) {
    Bridge b;
    const std::array<uint16_t, 3> values{0xFF, 0xFF, 0xFF};  // 0x1B..0x1D
    ASSERT_TRUE(b.model.WriteBlock(0x1B, values.data(), 3));
    ASSERT_EQ(b.port.requests.size(), 1u);
    EXPECT_EQ(b.port.requests[0].bytes, (Bytes{0x1F, 0x00, 0x00}));
}

struct SplitCase {
    uint32_t first;
    uint32_t count;
    // The length follows the request convention, one more than the registers carried.
    std::vector<std::pair<uint16_t, uint32_t>> parts;  // (first register, length)
};

// 255 registers split into 254 from 0x000 (length 255) and 1 from 0x0FE (length 2). 300 from 0x050
// gives 254, then 46 from 0x14E (length 47). All 384 give 254, then 130 from 0x0FE (length 131).
// Every case is run both as a write and as a refreshed read.
TEST(AsicModel, LongRunsAreSplitIntoRequestsOfAtMost254Registers) {
    const SplitCase cases[] = {
        {0x000, 254, {{0x000, 255}}},
        {0x000, 255, {{0x000, 255}, {0x0FE, 2}}},
        {0x050, 300, {{0x050, 255}, {0x14E, 47}}},
        {0x000, 384, {{0x000, 255}, {0x0FE, 131}}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.count);
        for (bool write : {true, false}) {
            Bridge b;
            // Each register gets i*7 truncated to a byte, so read results can be checked against
            // bytesAt.
            for (uint32_t i = 0; i < 384; ++i) b.port.registers[i] = static_cast<uint8_t>(i * 7);
            std::array<uint16_t, 384> values{};
            values.fill(0xFF);
            const bool ok = write ? b.model.WriteBlock(c.first, values.data(), c.count)
                                  : b.model.ReadBlock(c.first, values.data(), c.count, true);
            ASSERT_TRUE(ok);
            EXPECT_EQ(b.port.malformed, 0);
            ASSERT_EQ(b.port.requests.size(), c.parts.size());
            Bytes joined;
            for (size_t i = 0; i < c.parts.size(); ++i) {
                const auto& r = b.port.requests[i];
                EXPECT_EQ(r.write, write);
                EXPECT_EQ(r.first, c.parts[i].first);
                EXPECT_EQ(r.length, c.parts[i].second);
                joined.insert(joined.end(), r.bytes.begin(), r.bytes.end());
            }
            // The parts together carry each register of the run exactly once.
            ASSERT_EQ(joined.size(), c.count);
            if (!write) {
                EXPECT_EQ(joined, b.port.bytesAt(c.first, c.count));
                continue;
            }
            // Spot checks of the bytes carried by the later part.
            for (uint32_t reg : {0x17Fu, 0x100u, 0x0FFu, 0x0FEu, 0x084u, 0x085u}) {
                if (reg < c.first || reg >= c.first + c.count) continue;
                // After writing 0xFF everywhere, 0x085 has one 4-bit field and keeps 0x0F, 0x084
                // and the table registers from 0x100 keep 0xFF, and the reserved 0x0FE and 0x0FF
                // stay 0.
                const uint8_t expected = reg == 0x085 ? 0x0F : reg == 0x084 || reg >= 0x100 ? 0xFF : 0;
                EXPECT_EQ(joined[reg - c.first], expected) << "register " << reg;
            }
        }
    }
}

// The second part fails, and neither the first part's cache updates nor out are touched. The model
// therefore commits a split read only after every part succeeds.
TEST(AsicModel, SplitReadUpdatesNothingWhenALaterPartFails) {
    Bridge b;
    b.port.registers[0x00] = 0x53;
    b.port.registers[0x17F] = 0x44;
    b.port.failRequest(2);
    std::array<uint16_t, 384> out{};
    out.fill(0xAAAA);
    EXPECT_FALSE(b.model.ReadBlock(0, out.data(), 384, true));
    EXPECT_EQ(b.port.requests.size(), 2u);
    EXPECT_EQ(b.cached(0), 0);
    EXPECT_EQ(b.cached(333), 0);
    EXPECT_EQ(out[0], 0xAAAA);
}

// A failed first part ends the write with no second request.
TEST(AsicModel, SplitWriteStopsAtTheFirstFailedPart) {
    Bridge b;
    std::array<uint16_t, 384> values{};
    b.port.failRequest(1);
    EXPECT_FALSE(b.model.WriteBlock(0, values.data(), 384));
    EXPECT_EQ(b.port.requests.size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Field lists

TEST(AsicModel, WriteListSendsTheWholeTouchedRunWithUntouchedRegistersFromTheShadow) {
    // The list touches 0x96 and 0x98, so one request covers 0x96..0x98 and carries 0x97's shadow
    // byte 0x15, which came from the earlier WriteField of field 172.
    Bridge b;
    ASSERT_TRUE(b.model.WriteField(172, 0x15));
    b.port.requests.clear();
    FieldWriteList list;
    ASSERT_TRUE(list.Append(173, 0x01));
    ASSERT_TRUE(list.Append(171, 0x7F));  // masked to 6 bits
    ASSERT_TRUE(b.model.WriteList(list));
    ASSERT_EQ(b.port.requests.size(), 1u);
    const auto& r = b.port.requests[0];
    EXPECT_TRUE(r.write);
    EXPECT_EQ(r.first, 0x96);
    EXPECT_EQ(r.length, 4u);
    EXPECT_EQ(r.bytes, (Bytes{0x3F, 0x15, 0x01}));
    EXPECT_EQ(b.cached(171), 0x3F);
}

// Unlike WriteField, a list writes read-only field 22 into cache and shadow. 0x0F collects the
// write-only bits 0, 2 and 4 = 0x15. 0x09 keeps 0x30, written before the list.
TEST(AsicModel, WriteListAppliesEveryEntryWhateverItsAccess) {
    Bridge b;
    ASSERT_TRUE(b.model.WriteField(26, 0x30));  // slave address, kept
    b.port.requests.clear();
    FieldWriteList list;
    for (auto [field, value] : std::vector<std::pair<uint32_t, uint16_t>>{
             {21, 0}, {24, 3}, {27, 0x12}, {28, 0x34}, {29, 0}, {30, 0}, {31, 0},
             {32, 1}, {33, 0}, {34, 1}, {35, 0}, {36, 1}, {22, 1}}) {
        ASSERT_TRUE(list.Append(field, value));
    }
    ASSERT_TRUE(b.model.WriteList(list));
    ASSERT_EQ(b.port.requests.size(), 1u);
    const auto& r = b.port.requests[0];
    EXPECT_EQ(r.first, 0x08);
    EXPECT_EQ(r.length, 9u);
    // 0x08 = count 3 << 4 | done bit 2 (read-only, but a list writes it) = 0x34.
    EXPECT_EQ(r.bytes, (Bytes{0x34, 0x30, 0x12, 0x34, 0x00, 0x00, 0x00, 0x15}));
    EXPECT_EQ(b.cached(22), 1);
    EXPECT_EQ(b.port.registers[0x08], 0x30);  // the device keeps its read-only bit
}

// Entry 47 is applied to cache and shadow, the bad index 334 stops the list, 48 is never reached
// and no request is sent.
TEST(AsicModel, WriteListStopsAtABadIndexKeepingTheEarlierEntriesInTheModel) {
    Bridge b;
    FieldWriteList list;
    list.Append(47, 7);
    list.Append(334, 1);
    list.Append(48, 9);
    EXPECT_FALSE(b.model.WriteList(list));
    EXPECT_TRUE(b.port.requests.empty());
    EXPECT_EQ(b.cached(47), 7);
    EXPECT_EQ(b.shadow(0x12), 7);
    EXPECT_EQ(b.cached(48), 0);
}

TEST(AsicModel, EmptyListSendsNothingAndSucceeds) {
    Bridge b;
    EXPECT_TRUE(b.model.WriteList(FieldWriteList{}));
    EXPECT_TRUE(b.port.requests.empty());
}

// Entries at 0x000 and 0x17F make the touched run the whole space, so it splits as a 384-register
// block. The shadow byte 0x12 is sent, yet the fake leaves read-only register 0x00 at 0.
TEST(AsicModel, ListSpanningTheWholeSpaceIsSplit) {
    Bridge b;
    FieldWriteList list;
    list.Append(333, 0x99);
    list.Append(0, 0x12);  // read-only register 0x00: the shadow takes it, the device does not
    ASSERT_TRUE(b.model.WriteList(list));
    ASSERT_EQ(b.port.requests.size(), 2u);
    EXPECT_EQ(b.port.requests[0].first, 0x000);
    EXPECT_EQ(b.port.requests[0].length, 255u);
    EXPECT_EQ(b.port.requests[1].first, 0x0FE);
    EXPECT_EQ(b.port.requests[1].length, 131u);
    EXPECT_EQ(b.port.requests[1].bytes.back(), 0x99);
    EXPECT_EQ(b.port.requests[0].bytes.front(), 0x12);
    EXPECT_EQ(b.port.registers[0x00], 0);
}

// Sixty-four appends of fields 206..269 fit, and a 65th is refused without changing the count.
TEST(FieldWriteList, HoldsSixtyFourEntriesAndRefusesMore) {
    FieldWriteList list;
    for (uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(list.Append(206 + i, static_cast<uint16_t>(i)));
    EXPECT_FALSE(list.Append(1, 1));
    EXPECT_EQ(list.Count(), 64u);
    EXPECT_EQ(list[63].field, 269u);
    EXPECT_EQ(list[63].value, 63);
}

// RebuildShadow rebuilds each byte from cached field values. Field 3 at bit 2 and field 7 at bit 6
// give 0x44 in 0x01, and field 24 = 5 at shift 4 gives 0x50.
TEST(AsicModel, RebuildShadowCollectsEveryCachedValue) {
    Bridge b;
    ASSERT_TRUE(b.model.WriteField(3, 1));
    ASSERT_TRUE(b.model.WriteField(7, 1));
    ASSERT_TRUE(b.model.WriteField(24, 5));
    b.model.RebuildShadow();
    EXPECT_EQ(b.shadow(0x01), 0x44);
    EXPECT_EQ(b.shadow(0x08), 0x50);
}

}  // namespace
