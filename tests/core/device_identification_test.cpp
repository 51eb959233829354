// Bridge variant, sensor type and settings key of a camera; instance registration.
#include "core/device_identification.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <vector>

#include "core/instance_registry.h"
#include "core/registry_keys.h"
#include "kernel/device_properties.h"
#include "kernel/wdm_version.h"
#include "registry/system_registry.h"

namespace vxcam {
namespace {

// Bridge registers with an identification register whose answer depends on 0xF1, and a
// serial bus on which sensors answer a two-byte chip-version read.
class FakeBridge : public BridgeRegisterPort {
public:
    // Byte returned for a read of register 0x00 while register 0xF1 holds 1, with -1 making that
    // read fail. The field below covers every other value of 0xF1.
    int answerWithF1Set = -1;    // -1: the read fails
    int answerWithF1Clear = -1;
    // Serial address to two bytes, copied to registers 0x0D and 0x0E by a two-byte serial read.
    std::map<uint8_t, std::pair<uint8_t, uint8_t>> chipVersion;  // serial address -> id
    // Only one-byte writes are logged, in order, so the tests can check register sequences.
    std::vector<std::pair<uint16_t, uint8_t>> writes;             // single-register writes

    // length counts one byte beyond the data, so count is length - 1. An odd code writes, and an
    // 8-byte write to 0x08 runs a serial command. Reads of 0x00 are answered from the F1 fields,
    // and other reads copy from regs_. Example: length 2, code 1, reg 0x17, buffer {0x62} logs
    // (0x17, 0x62).
    bool bridgeAccess(uint8_t code, uint32_t length, uint16_t reg, uint8_t* buffer) override {
        uint32_t count = length - 1;
        if (code & 1) {
            if (count == 1) {
                writes.emplace_back(reg, buffer[0]);
            }
            for (uint32_t i = 0; i < count; ++i) {
                regs_[reg + i] = buffer[i];
            }
            if (reg == 0x08 && count == 8) {
                serialBlock(buffer);
            }
            return true;
        }
        if (reg == 0x00) {
            int answer = regs_[0xF1] == 1 ? answerWithF1Set : answerWithF1Clear;
            if (answer < 0) {
                return false;
            }
            buffer[0] = uint8_t(answer);
            return true;
        }
        for (uint32_t i = 0; i < count; ++i) {
            buffer[i] = regs_[reg + i];
        }
        return true;
    }

private:
    // Bit 1 of the first byte marks a read, and bits 4 to 6 give its byte count. Example: 0x22 is
    // a two-byte read, which loads the version of address block[1] into 0x0D and 0x0E, or zeros if
    // that address is unknown.
    void serialBlock(const uint8_t* block) {
        bool isRead = (block[0] & 0x02) != 0;
        uint32_t bytes = (block[0] >> 4) & 7;
        if (isRead && bytes == 2) {
            auto it = chipVersion.find(block[1]);
            regs_[0x0D] = it == chipVersion.end() ? 0 : it->second.first;
            regs_[0x0E] = it == chipVersion.end() ? 0 : it->second.second;
        }
    }
    // Starts zeroed, so 0xF1 reads as clear until something writes 1.
    uint8_t regs_[0x180] = {};
};

// The address of a static int gives a stable, distinct pointer, used here only as the key for
// device properties.
kernel::DEVICE_OBJECT* fakePdo() {
    static int anchor;
    return reinterpret_cast<kernel::DEVICE_OBJECT*>(&anchor);
}

struct BridgeCase {
    const char* name;
    int withF1Set;
    int withF1Clear;
    std::vector<std::u16string> ids;
    NTSTATUS status;
    uint32_t variant;
    bool recognised;
};

// Lets gtest print a failing case by its name.
void PrintTo(const BridgeCase& c, std::ostream* os) { *os << c.name; }

class BridgeIdentification : public ::testing::TestWithParam<BridgeCase> {
protected:
    // Clears the properties set on fakePdo, so no hardware ID list carries into the next case.
    void TearDown() override { kernel::clearDeviceProperties(fakePdo()); }
};

// The IDs are packed as a multi-string: each followed by a NUL, then one more NUL for the end.
// Example: "A", "B" becomes "A\0B\0\0". With no IDs, nothing is set.
TEST_P(BridgeIdentification, VariantAndRecognition) {
    const BridgeCase& c = GetParam();
    std::u16string list;
    for (const auto& id : c.ids) {
        list += id;
        list.push_back(0);
    }
    list.push_back(0);
    if (!c.ids.empty()) {
        kernel::setDeviceProperty(fakePdo(), kernel::DevicePropertyHardwareID, list);
    }
    FakeBridge bridge;
    bridge.answerWithF1Set = c.withF1Set;
    bridge.answerWithF1Clear = c.withF1Clear;
    DeviceIdentity identity;
    // 99 is a sentinel: a failure must leave the variant as it was.
    identity.bridgeVariant = 99;
    ASSERT_EQ(identifyBridge(bridge, fakePdo(), &identity), c.status);
    if (c.status == STATUS_SUCCESS) {
        EXPECT_EQ(identity.bridgeVariant, c.variant);
        EXPECT_EQ(identity.hardwareRecognised, c.recognised);
    } else {
        EXPECT_EQ(identity.bridgeVariant, 99u);
    }
}

const std::u16string kComposite74 = u"USB\\VID_1B3F&PID_2D74&REV_0100&MI_00";
const std::u16string kComposite74b = u"USB\\VID_1B3F&PID_2D74&MI_00";

// A -1 entry makes that read fail. A failed read with F1 set still ends in variant 3 when the read
// with F1 clear succeeds. A failed read with F1 clear, or an answer of 0x13, fails the call.
INSTANTIATE_TEST_SUITE_P(
    Table, BridgeIdentification,
    ::testing::Values(
        BridgeCase{"v0_plain", 0x11, -1, {u"USB\\VID_1B3F&PID_2D74&REV_0100", u"USB\\VID_1B3F&PID_2D74"}, STATUS_SUCCESS, 0, false},
        BridgeCase{"v1_group_c", 0x11, -1, {kComposite74, kComposite74b}, STATUS_SUCCESS, 1, true},
        BridgeCase{"v1_other_group", 0x11, -1, {u"USB\\VID_1B3F&PID_2D31&MI_00"}, STATUS_SUCCESS, 1, false},
        BridgeCase{"v2_plain", 0x00, 0x11, {u"USB\\VID_1B3F&PID_2D79"}, STATUS_SUCCESS, 2, false},
        BridgeCase{"v3_lower_case", 0x00, 0x11, {u"usb\\vid_1b3f&pid_2d70&mi_00"}, STATUS_SUCCESS, 3, true},
        BridgeCase{"v3_first_read_fails", -1, 0x11, {kComposite74}, STATUS_SUCCESS, 3, true},
        BridgeCase{"v4_no_group", 0x00, 0x12, {u"USB\\VID_1B3F&PID_2D70"}, STATUS_SUCCESS, 4, false},
        BridgeCase{"v5_group_b", 0x00, 0x12, {u"USB\\VID_1B3F&PID_2D5C"}, STATUS_SUCCESS, 5, false},
        BridgeCase{"v6_genius", 0x00, 0x12, {u"USB\\VID_0458&PID_7025&REV_0001"}, STATUS_SUCCESS, 6, true},
        BridgeCase{"v6_group_a", 0x00, 0x12, {u"USB\\VID_1B3F&PID_2D31"}, STATUS_SUCCESS, 6, true},
        BridgeCase{"v0_no_ids", 0x11, -1, {}, STATUS_SUCCESS, 0, false},
        BridgeCase{"unknown_answer", 0x00, 0x13, {u"USB\\VID_1B3F&PID_2D31"}, STATUS_UNSUCCESSFUL, 0, false},
        BridgeCase{"second_read_fails", 0x00, -1, {u"USB\\VID_1B3F&PID_2D31"}, STATUS_UNSUCCESSFUL, 0, false}),
    [](const ::testing::TestParamInfo<BridgeCase>& p) { return std::string(p.param.name); });

TEST(HardwareIdentifiers, ListsAreWalkedWithinTheirBuffers) {
    // No terminator anywhere: nothing is read past the buffer.
    std::u16string full(kHardwareIdBytes / 2, u'A');
    full.replace(full.size() - 3, 3, u"_00");
    EXPECT_TRUE(lastIdentifierIsInterfaceZero(full.data(), uint32_t(full.size() * 2)));
    // Two bytes shorter, the final '0' lies outside the length, so the suffix no longer matches.
    EXPECT_FALSE(lastIdentifierIsInterfaceZero(full.data(), uint32_t(full.size() * 2 - 2)));
    char16_t first[8];
    // The 8-slot buffer holds at most 7 characters plus a terminator, so a long ID is cut to
    // "AAAAAAA".
    firstIdentifierUpper(u"usb\\vid", 14, first, 8);
    EXPECT_EQ(std::u16string(first), u"USB\\VID");
    firstIdentifierUpper(full.data(), uint32_t(full.size() * 2), first, 8);
    EXPECT_EQ(std::u16string(first), u"AAAAAAA");
    std::u16string two = kernel::multiString({u"USB\\VID_1B3F&PID_2D74&MI_00", u"X_00"});
    EXPECT_TRUE(lastIdentifierIsInterfaceZero(two.data(), uint32_t(two.size() * 2)));
}

// ---------------------------------------------------------------------------------------
// Sensor type from the per-sensor "VP%02d" lists and the serial-bus probes.

class SensorIdentification : public ::testing::Test {
protected:
    // Both set and tear down with an empty registry, so no list from another test is searched.
    void SetUp() override { registry::systemRegistry().clear(); }
    void TearDown() override { registry::systemRegistry().clear(); }

    // Writes the values as VP00, VP01 and so on under the settings key named for the sensor type.
    // startAt shifts the numbering, so startAt 1 makes the first name VP01.
    static void list(uint32_t type, std::vector<uint32_t> values, int startAt = 0) {
        std::string key = std::string(kDefaultSettingsKey) + kSensorNames[type];
        registry::systemRegistry().createKey(key);
        for (size_t n = 0; n < values.size(); ++n) {
            char name[8];
            std::snprintf(name, sizeof name, "VP%02zu", n + size_t(startAt));
            registry::systemRegistry().write(key, name, registry::Value::dword(values[n]));
        }
    }
};

TEST_F(SensorIdentification, ListsAreSearchedInTypeOrderUntilTheFirstGap) {
    list(0, {0x1B3F2D31});
    // This value is looked for in type 5's list; the search only reaches type 1's list for it
    // because that list has no VP00.
    list(1, {0x1B3F2D35}, 1);  // no VP00: this key is never searched
    list(5, {0x11112222, 0x11112223, 0x11112224, 0x1B3F2D35});
    FakeBridge bridge;
    DeviceIdentity identity;
    // The list entries join vendor and product, so 0x1B3F and 0x2D35 are looked up as 0x1B3F2D35,
    // the fourth entry of type 5.
    ASSERT_EQ(identifySensor(bridge, 0x1B3F, 0x2D35, &identity), STATUS_SUCCESS);
    EXPECT_EQ(identity.sensorType, 5u);
    ASSERT_EQ(identifySensor(bridge, 0x1B3F, 0x2D31, &identity), STATUS_SUCCESS);
    EXPECT_EQ(identity.sensorType, 0u);
    EXPECT_EQ(identifySensor(bridge, 0x1B3F, 0x9999, &identity), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(bridge.writes.empty());  // no probe for these types
}

// A match in type 2's list starts a serial probe. The chip found and the ASIC0034 setting choose
// the final type and the value first written to register 0x01.
TEST_F(SensorIdentification, Mi0360FamilyIsToldApartByItsChipVersion) {
    struct Case {
        const char* what;
        std::map<uint8_t, std::pair<uint8_t, uint8_t>> chips;
        uint32_t asic34;
        uint32_t expected;
        uint8_t firstRegister01;
    };
    for (const Case& c : {Case{"MI0360B at 0x5D", {{0x5D, {0x82, 0x43}}}, 1, 3, 0x0A},
                          Case{"MT9V111 at 0x5C", {{0x5C, {0x82, 0x3A}}}, 0, 4, 0x08},
                          Case{"plain MI0360", {{0x5D, {0x84, 0x11}}}, 0, 2, 0x08}}) {
        SCOPED_TRACE(c.what);
        list(2, {0x1B3F2D41});
        registry::systemRegistry().write(std::string(kDefaultSettingsKey) + "MI0360B", "ASIC0034",
                                         registry::Value::dword(c.asic34));
        FakeBridge bridge;
        bridge.chipVersion = c.chips;
        DeviceIdentity identity;
        ASSERT_EQ(identifySensor(bridge, 0x1B3F, 0x2D41, &identity), STATUS_SUCCESS);
        EXPECT_EQ(identity.sensorType, c.expected);
        // At least four writes: the first two are set by the probe, and the last two return the
        // bridge to normal operation.
        ASSERT_GE(bridge.writes.size(), 4u);
        EXPECT_EQ(bridge.writes[0], (std::pair<uint16_t, uint8_t>{0x17, 0x62}));
        // Register 0x01 first gets 0x0A when ASIC0034 is 1, and 0x08 when it is 0.
        EXPECT_EQ(bridge.writes[1], (std::pair<uint16_t, uint8_t>{0x01, c.firstRegister01}));
        // The probe leaves the bridge set up for normal operation.
        EXPECT_EQ(bridge.writes[bridge.writes.size() - 2], (std::pair<uint16_t, uint8_t>{0x01, 0x29}));
        EXPECT_EQ(bridge.writes.back(), (std::pair<uint16_t, uint8_t>{0x17, 0x42}));
    }
}

// ---------------------------------------------------------------------------------------
// Settings key path.

TEST(SettingsKeyPath, FollowsTheDriverModelVersionAndFitsItsBuffer) {
    struct Case {
        uint8_t minor;
        std::u16string name;
        NTSTATUS status;
        const char* path;
    };
    const std::u16string key = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003";
    // Minors 0x20 and 0x10 give a Control\Class path, and 0x05 and 0x00 a Services\Class one. A
    // name of 128 characters fits and 129 does not. A control character or an empty name fails and
    // leaves an empty path.
    for (const Case& c :
         {Case{0x20, key + u'\0', STATUS_SUCCESS,
               "\\Registry\\MACHINE\\System\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-"
               "11D0-BEC7-08002BE2092F}\\0003\\Settings"},
          Case{0x10, u"K\0", STATUS_SUCCESS,
               "\\Registry\\MACHINE\\System\\CurrentControlSet\\Control\\Class\\K\\Settings"},
          Case{0x05, u"K\0", STATUS_SUCCESS,
               "\\Registry\\MACHINE\\System\\CurrentControlSet\\Services\\Class\\K\\Settings"},
          Case{0x00, u"K\0", STATUS_SUCCESS,
               "\\Registry\\MACHINE\\System\\CurrentControlSet\\Services\\Class\\K\\Settings"},
          // A whole buffer without a terminator is taken as it stands, and no further.
          Case{0x20, std::u16string(128, u'x'), STATUS_SUCCESS,
               "\\Registry\\MACHINE\\System\\CurrentControlSet\\Control\\Class\\"
               "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
               "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\\Settings"},
          Case{0x20, std::u16string(129, u'x'), STATUS_UNSUCCESSFUL, ""},  // does not fit
          Case{0x20, u"bad\x01name", STATUS_UNSUCCESSFUL, ""},
          Case{0x20, u"\0", STATUS_UNSUCCESSFUL, ""}}) {
        // The version stays set between cases, and the last line puts back 1.0x20 for later tests.
        kernel::setWdmVersion(1, c.minor);
        kernel::setDeviceProperty(fakePdo(), kernel::DevicePropertyDriverKeyName, c.name);
        DeviceIdentity identity;
        EXPECT_EQ(buildSettingsKeyPath(fakePdo(), &identity), c.status) << c.path;
        EXPECT_STREQ(identity.settingsKeyPath, c.path);
    }
    kernel::clearDeviceProperties(fakePdo());
    DeviceIdentity identity;
    // With no driver key name property at all, the build fails.
    EXPECT_EQ(buildSettingsKeyPath(fakePdo(), &identity), STATUS_UNSUCCESSFUL);
    kernel::setWdmVersion(1, 0x20);
}

// ---------------------------------------------------------------------------------------
// Instances.

TEST(InstanceRegistry, TwoCamerasComeAndGo) {
    registry::Registry& reg = registry::systemRegistry();
    reg.clear();
    // Resetting the counters makes numbering start at 1 whatever earlier tests registered.
    resetInstanceCountersForTesting();
    const char* first = "\\Registry\\MACHINE\\Cam\\0000\\Settings";
    const char* second = "\\Registry\\MACHINE\\Cam\\0001\\Settings";
    char snapshot[kSnapshotFileNameMax];
    // Returns the instance number and writes that instance's snapshot name, with the number padded
    // to three digits.
    EXPECT_EQ(registerInstance(first, snapshot), 1u);
    EXPECT_STREQ(snapshot, "img3-001.raw");
    EXPECT_EQ(registerInstance(second, snapshot), 2u);
    // Each iiNNNN value holds the settings path of instance NNNN, and VX2540 holds the live count.
    EXPECT_EQ(reg.read(kBaseKey, "ii0001")->asString(), first);
    EXPECT_EQ(reg.read(kBaseKey, "ii0002")->asString(), second);
    EXPECT_EQ(reg.read(kBaseKey, "VX2540")->asDword(), 2u);
    EXPECT_EQ(reg.read(second, "USBActive")->asDword(), 1u);
    EXPECT_EQ(reg.read(second, "SnapShotFileName")->asString(), "img3-002.raw");

    // Removing instance 1 deletes its entry, leaves InstanceIndex at 2 and marks its key inactive.
    unregisterInstance(1, first);
    EXPECT_FALSE(reg.read(kBaseKey, "ii0001").has_value());
    EXPECT_EQ(reg.read(kBaseKey, "InstanceIndex")->asDword(), 2u);
    EXPECT_EQ(reg.read(first, "USBActive")->asDword(), 0u);

    // A camera that never registered changes no counter.
    unregisterInstance(0, "\\Registry\\MACHINE\\Cam\\0009\\Settings");
    EXPECT_EQ(instanceCounters().liveDevices, 1);
    EXPECT_EQ(instanceCounters().activeDevices, 1);

    // Removing the last instance deletes InstanceIndex and sets the count to 0.
    unregisterInstance(2, second);
    EXPECT_FALSE(reg.read(kBaseKey, "InstanceIndex").has_value());
    EXPECT_EQ(reg.read(kBaseKey, "VX2540")->asDword(), 0u);
    EXPECT_EQ(instanceCounters().instanceCounter, 2);  // only ever grows
    // Leaves the registry empty for the next test.
    reg.clear();
}

}  // namespace
}  // namespace vxcam
