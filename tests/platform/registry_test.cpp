/*
 * Tests registry::Registry through calls that return NTSTATUS codes. write stores typed values
 * under a backslash path, query fills a caller's table of QueryEntry targets in table order, and
 * read, remove, valueNames and keyExists inspect the result. The RegistryQuery fixture writes five
 * values under one key before each test, so every query test starts from the same DWORD, binary
 * and string data. The tests fix the rules a caller depends on: names match in any case, a target
 * is written or left alone by set rules, each refusal has its own status, and injected write
 * failures show up in a set way.
 */
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr const char* kKey = "\\Registry\\MACHINE\\System\\Test\\Camera";

class RegistryQuery : public ::testing::Test {
protected:
    void SetUp() override {
        reg_.write(kKey, "First", registry::Value::dword(11));
        reg_.write(kKey, "Second", registry::Value::dword(22));
        reg_.write(kKey, "Third", registry::Value::dword(33));
        reg_.write(kKey, "Blob", registry::Value::binary({1, 2, 3, 4, 5}));
        reg_.write(kKey, "Name", registry::Value::string("img3-001.raw"));
    }
    registry::Registry reg_;
};

// Entries are processed in order, and the first missing required value ends the query. First is
// already written (11), Absent's target keeps its sentinel 7, and Third is never reached, so it
// stays 0.
TEST_F(RegistryQuery, MissingRequiredValueStopsTheQueryWithEarlierTargetsWritten) {
    uint32_t first = 0, missing = 7, third = 0;
    registry::QueryEntry table[] = {
        {"First", registry::QUERY_REQUIRED, registry::REG_DWORD, &first},
        {"Absent", registry::QUERY_REQUIRED, registry::REG_DWORD, &missing},
        {"Third", registry::QUERY_REQUIRED, registry::REG_DWORD, &third},
    };
    EXPECT_EQ(reg_.query(kKey, table, 3), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(first, 11u);
    EXPECT_EQ(missing, 7u);
    EXPECT_EQ(third, 0u);
}

// Names match in any case, so "second" finds Second. An entry without QUERY_REQUIRED whose value
// is missing takes its default, here a 4-byte REG_DWORD read from one. With no default given, its
// target keeps 99 and the query still succeeds.
TEST_F(RegistryQuery, DefaultsFillMissingOptionalValues) {
    uint32_t second = 0, optional = 0, untouched = 99;
    const uint32_t one = 1;
    registry::QueryEntry table[] = {
        {"second", registry::QUERY_REQUIRED, registry::REG_DWORD, &second},  // any case
        {"MotorCtrlSDAGPIO", 0, registry::REG_DWORD, &optional, registry::REG_DWORD, &one, 4},
        {"NoDefault", 0, registry::REG_DWORD, &untouched},
    };
    EXPECT_EQ(reg_.query(kKey, table, 3), STATUS_SUCCESS);
    EXPECT_EQ(second, 22u);
    EXPECT_EQ(optional, 1u);
    EXPECT_EQ(untouched, 99u);
}

// Each case asks for one required value into a target that cannot take it. A target type that
// differs from the stored type gives a type mismatch. The right type in too small a buffer gives
// STATUS_BUFFER_TOO_SMALL, as the 12-character Name against 8 chars and the 5-byte Blob against 4
// bytes show.
TEST_F(RegistryQuery, TargetsOfTheWrongKindOrSizeAreRefused) {
    struct Case {
        const char* name;
        registry::ValueType targetType;
        NTSTATUS expected;
    };
    char text[8];
    registry::CountedString shortString{0, sizeof text, text};
    uint8_t bytes[4];
    registry::BinaryTarget shortBinary{bytes, sizeof bytes, 0};
    uint32_t word = 0;
    for (Case c : {Case{"Blob", registry::REG_DWORD, STATUS_OBJECT_TYPE_MISMATCH},
                   Case{"First", registry::REG_SZ, STATUS_OBJECT_TYPE_MISMATCH},
                   Case{"Name", registry::REG_SZ, STATUS_BUFFER_TOO_SMALL},
                   Case{"Blob", registry::REG_BINARY, STATUS_BUFFER_TOO_SMALL}}) {
        void* target = c.targetType == registry::REG_DWORD ? static_cast<void*>(&word)
                       : c.targetType == registry::REG_SZ  ? static_cast<void*>(&shortString)
                                                           : static_cast<void*>(&shortBinary);
        registry::QueryEntry entry{c.name, registry::QUERY_REQUIRED, c.targetType, target};
        EXPECT_EQ(reg_.query(kKey, &entry, 1), c.expected) << c.name;
    }
    // The DWORD target was offered Blob and refused, so a refused value writes nothing into it.
    EXPECT_EQ(word, 0u);
}

// The query sets a CountedString's Length to the characters copied, with no terminator counted,
// and sets a BinaryTarget's length to the bytes copied: here 12 and 5.
TEST_F(RegistryQuery, StringAndBinaryTargetsReceiveTheirLengths) {
    char text[32];
    registry::CountedString name{0, sizeof text, text};
    uint8_t bytes[16];
    registry::BinaryTarget blob{bytes, sizeof bytes, 0};
    registry::QueryEntry table[] = {
        {"Name", registry::QUERY_REQUIRED, registry::REG_SZ, &name},
        {"Blob", registry::QUERY_REQUIRED, registry::REG_BINARY, &blob},
    };
    ASSERT_EQ(reg_.query(kKey, table, 2), STATUS_SUCCESS);
    EXPECT_EQ(std::string(text, name.Length), "img3-001.raw");
    EXPECT_EQ(blob.length, 5u);
    EXPECT_EQ(bytes[4], 5);
}

// Empty values read as length 0 (a string terminated), without touching the data they do
// not have.
TEST_F(RegistryQuery, EmptyStringAndBinaryValuesReadAsLengthZero) {
    // These writes replace the values SetUp stored under the same names.
    reg_.write(kKey, "Name", registry::Value::string(""));
    reg_.write(kKey, "Blob", registry::Value::binary({}));
    char text[8] = "xxxxxxx";
    // Length starts at 7, and blob's length at 4, so the test can see the query reset both to 0.
    registry::CountedString name{7, sizeof text, text};
    uint8_t bytes[4] = {9, 9, 9, 9};
    registry::BinaryTarget blob{bytes, sizeof bytes, 4};
    registry::QueryEntry table[] = {
        {"Name", registry::QUERY_REQUIRED, registry::REG_SZ, &name},
        {"Blob", registry::QUERY_REQUIRED, registry::REG_BINARY, &blob},
    };
    ASSERT_EQ(reg_.query(kKey, table, 2), STATUS_SUCCESS);
    EXPECT_EQ(name.Length, 0u);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(blob.length, 0u);
    EXPECT_EQ(bytes[0], 9);
}

// Checks path rules and the raw write overload on a registry with no fixture data.
TEST(Registry, PathsKeysAndDeletes) {
    registry::Registry reg;
    uint32_t v = 0;
    registry::QueryEntry entry{"X", 0, registry::REG_DWORD, &v};
    // A key that was never written is not found. A relative path, or one with an empty component
    // (the double backslash), is a syntax error for both query and write.
    EXPECT_EQ(reg.query("\\Registry\\MACHINE\\Nothing", &entry, 1), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(reg.query("MACHINE\\Relative", &entry, 1), STATUS_OBJECT_PATH_SYNTAX_BAD);
    EXPECT_EQ(reg.write("\\Registry\\MACHINE\\A\\\\B", "X", registry::Value::dword(1)),
              STATUS_OBJECT_PATH_SYNTAX_BAD);

    const char* deep = "\\Registry\\MACHINE\\System\\New\\Deep\\Key";
    uint32_t one = 1;
    // Writing under a deep path creates each missing parent key, and keyExists then finds it
    // whatever the case of each component.
    EXPECT_EQ(reg.write(deep, "USBActive", registry::REG_DWORD, &one, 4), STATUS_SUCCESS);
    EXPECT_TRUE(reg.keyExists("\\registry\\machine\\SYSTEM\\new"));
    // A REG_DWORD whose given size is not 4 bytes is refused.
    EXPECT_EQ(reg.write(deep, "Bad", registry::REG_DWORD, &one, 2), STATUS_INVALID_PARAMETER);
    const char text[] = "img3-000.raw";
    // sizeof text counts the terminating zero, so 13 bytes are written, and asString gives back
    // the 12 characters without it.
    EXPECT_EQ(reg.write(deep, "SnapShotFileName", registry::REG_SZ, text, sizeof text),
              STATUS_SUCCESS);
    EXPECT_EQ(reg.read(deep, "snapshotfilename")->asString(), "img3-000.raw");  // no terminator

    EXPECT_EQ(reg.remove(deep, "USBActive"), STATUS_SUCCESS);
    // The second remove of the same name reports it not found.
    EXPECT_EQ(reg.remove(deep, "USBActive"), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(reg.valueNames(deep), std::vector<std::string>{"SnapShotFileName"});

    // With 2 injected, the next write succeeds and the one after fails with STATUS_UNSUCCESSFUL.
    // The failed write leaves no value B behind, and later calls such as remove still work.
    reg.injectWriteFailure(2);
    EXPECT_EQ(reg.write(deep, "A", registry::Value::dword(1)), STATUS_SUCCESS);
    EXPECT_EQ(reg.write(deep, "B", registry::Value::dword(2)), STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(reg.read(deep, "B").has_value());
    EXPECT_EQ(reg.remove(deep, "A"), STATUS_SUCCESS);
}

}  // namespace
