// The EEPROM's defect-pixel list read through the bridge's serial bus.
#include "imaging/eeprom_model.h"

#include <gtest/gtest.h>

#include "fake_serial_bridge.h"

namespace vxcam {
namespace {

using test::FakeSerialBridge;

class EepromModelTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order (bus_, then asic_, then eeprom_), so each model
    // is built on one that already exists; reordering the fields would hand asic_ an unconstructed
    // bus.
    EepromModelTest() : asic_(bus_), eeprom_(asic_) {}

    void SetUp() override {
        asic_.SetSerialClock(1);
        // Register 0x09 starts at 0x5D so that the load test can check it is put back afterwards;
        // field 26 is then read into slave_.
        bus_.setReg(0x09, 0x5D);  // the sensor's address, to be restored after the load
        asic_.ReadField(26, slave_, true);
        // Clearing the log means each test sees only the bus traffic it causes itself.
        bus_.transfers.clear();
    }

    // A valid EEPROM listing `n` entries (byte 9 = n << 1 | 1), entry i at (100 + i, 200 + 2i).
    void program(uint32_t n) {
        const uint8_t signature[4] = {0x01, 0x12, 0x23, 0x34};
        for (int i = 0; i < 4; ++i) {
            bus_.memory[i] = signature[i];
        }
        // Byte 9 holds the count shifted left with bit 0 set: n = 5 gives 0x0B, and n = 127 gives
        // 0xFF.
        bus_.memory[9] = uint8_t(n << 1 | 1);
        // Entries fill every four-byte slot that fits below address 256, so i runs from 0 to 60
        // (61 entries) whatever n says; a count above 61 points past the memory.
        for (uint32_t i = 0; 12 + 4 * i + 3 < 256; ++i) {
            // y carries an extra 256, so entry 0 is x = 100 (bytes 0x64, 0x00) and y = 456 (bytes
            // 0xC8, 0x01), stored little-endian.
            uint16_t x = uint16_t(100 + i), y = uint16_t(200 + 2 * i + 256);
            bus_.memory[12 + 4 * i] = uint8_t(x);
            bus_.memory[13 + 4 * i] = uint8_t(x >> 8);
            bus_.memory[14 + 4 * i] = uint8_t(y);
            bus_.memory[15 + 4 * i] = uint8_t(y >> 8);
        }
    }

    // Returns the count from GetDefectList, and passes the coordinate arrays out only to callers
    // that supply non-null pointers.
    int32_t defects(const uint16_t** x = nullptr, const uint16_t** y = nullptr) {
        int32_t count;
        const uint16_t *px, *py;
        eeprom_.GetDefectList(count, px, py);
        if (x) *x = px;
        if (y) *y = py;
        return count;
    }

    FakeSerialBridge bus_;
    AsicModel asic_;
    EepromModel eeprom_;
    uint16_t slave_ = 0;
};

TEST_F(EepromModelTest, LoadsTheListAndRestoresTheSlaveAddress) {
    program(5);
    eeprom_.Load();
    const uint16_t *x, *y;
    ASSERT_EQ(defects(&x, &y), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(x[i], 100 + i);
        EXPECT_EQ(y[i], 456 + 2 * i);
    }
    EXPECT_EQ(bus_.reg(0x09), 0x5D);
    for (const auto& t : bus_.transfers) {
        EXPECT_EQ(t.slave, 0x50);
    }
}

TEST_F(EepromModelTest, ForeignOrBlankContentGivesAnEmptyList) {
    struct Case {
        const char* what;
        uint8_t fourth;
        uint8_t fill;
    };
    // The first case breaks only the last signature byte; the second blanks the whole memory to
    // 0xFF, and byte 3 is then set to 0xFF again.
    for (Case c : {Case{"last signature byte differs", 0x35, 0x00}, Case{"blank", 0xFF, 0xFF}}) {
        SCOPED_TRACE(c.what);
        program(10);
        if (c.fill == 0xFF) {
            std::fill(std::begin(bus_.memory), std::end(bus_.memory), 0xFF);
        }
        bus_.memory[3] = c.fourth;
        bus_.transfers.clear();
        eeprom_.Load();
        EXPECT_EQ(defects(), 0);
        // Four one-byte reads of the signature at most (pointer write + read each), nothing
        // after the first byte that differs.
        size_t reads = 0;
        for (const auto& t : bus_.transfers) {
            // A read transfer counts as 1, so reads totals the read transfers.
            reads += t.read;
        }
        EXPECT_LE(reads, 4u);
    }
}

TEST_F(EepromModelTest, NoSerialClockMeansNoBusTraffic) {
    program(5);
    asic_.SetSerialClock(0);
    uint32_t before = bus_.requests;
    eeprom_.Load();
    // The bus's request counter is compared, not the transfer log, so this asserts that Load
    // issues no request at all while the serial clock is 0.
    EXPECT_EQ(bus_.requests, before + 0);
    EXPECT_EQ(defects(), 0);
}

TEST_F(EepromModelTest, AListLongerThanTheAddressSpaceStopsBeforeItWraps) {
    // A count of 127 exceeds the 61 entries the memory holds; only 61 are read, and the last has x
    // = 100 + 60 = 160.
    program(127);
    eeprom_.Load();
    const uint16_t *x, *y;
    ASSERT_EQ(defects(&x, &y), 61);
    EXPECT_EQ(x[60], 160);
    // After the signature and the count (five pointer writes), every address is an entry's.
    std::vector<uint8_t> pointers;
    for (const auto& t : bus_.transfers) {
        if (!t.read) pointers.push_back(t.address);
    }
    ASSERT_GT(pointers.size(), 5u);
    for (size_t i = 5; i < pointers.size(); ++i) {
        EXPECT_GE(pointers[i], 12) << "entry read wrapped onto the signature";
    }
}

TEST_F(EepromModelTest, AFailedReadEndsTheListAtTheEntriesRead) {
    program(8);
    // Signature: 4 reads; count: 1; entries: 1 each. The 8th read is entry 2's.
    bus_.failReadTransfer = 7;
    eeprom_.Load();
    EXPECT_EQ(defects(), 2);
    EXPECT_EQ(bus_.reg(0x09), 0x5D);
}

TEST_F(EepromModelTest, ReadsAreChunkedByFiveAndWritesByFour) {
    asic_.WriteField(26, EepromModel::kSlaveAddress);  // the caller addresses the EEPROM
    bus_.transfers.clear();
    for (int i = 0; i < 16; ++i) {
        bus_.memory[20 + i] = uint8_t(0xA0 + i);
    }
    uint16_t got[7];
    ASSERT_TRUE(eeprom_.ReadRegisters(20, got, 7, true));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(got[i], 0xA0 + i);
    }
    std::vector<uint32_t> readCounts;
    for (const auto& t : bus_.transfers) {
        if (t.read) readCounts.push_back(t.count);
    }
    // Seven registers are split into reads of 5 and then 2.
    EXPECT_EQ(readCounts, (std::vector<uint32_t>{5, 2}));

    bus_.transfers.clear();
    const uint16_t values[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(eeprom_.WriteRegisters(40, values, 6));
    ASSERT_EQ(bus_.transfers.size(), 2u);
    // Each write transfer carries the address byte plus up to four data bytes: 6 values give 1 + 4
    // at address 40 and 1 + 2 at address 44, so value 6 lands at 45.
    EXPECT_EQ(bus_.transfers[0].count, 5u);
    EXPECT_EQ(bus_.transfers[0].address, 40);
    EXPECT_EQ(bus_.transfers[1].count, 3u);
    EXPECT_EQ(bus_.transfers[1].address, 44);
    EXPECT_EQ(bus_.memory[45], 6);

    bus_.transfers.clear();
    // With no data, a single one-byte transfer writes only the address pointer.
    ASSERT_TRUE(eeprom_.WriteRegisters(7, nullptr, 0));  // address only
    ASSERT_EQ(bus_.transfers.size(), 1u);
    EXPECT_EQ(bus_.transfers[0].count, 1u);
    EXPECT_FALSE(eeprom_.WriteRegisters(520, values, 6));
    EXPECT_FALSE(eeprom_.ReadRegisters(523, got, 2, true));
    // The out-of-range write and read just above add no transfer to the log.
    EXPECT_EQ(bus_.transfers.size(), 1u);
    uint16_t v;
    EXPECT_FALSE(eeprom_.ReadField(523, v, false));
    EXPECT_EQ(eeprom_.RegisterOf(10), 9u);
    EXPECT_EQ(eeprom_.RegisterOf(11), 12u);
    EXPECT_EQ(eeprom_.RegisterOf(522), 523u);
    EXPECT_EQ(eeprom_.RegisterOf(523), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace vxcam
