// The installation data: the registry text, what seeding it gives the driver, the product
// lists, the value ranges the consumers of every value accept, and the seeding policy.
#include "install/installation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/registry_keys.h"
#include "core/settings_registry.h"
#include "install/products.h"
#include "registry/registry_text.h"
#include "registry/system_registry.h"

namespace vxcam::install {
namespace {

// kAny is the largest uint32_t, so a span whose max is kAny puts no upper limit on the value.
// kIntMax is the largest int32_t; spans bounded by it keep a DWORD that a consumer reads as a
// signed number from turning negative.
constexpr uint32_t kAny = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kIntMax = std::numeric_limits<int32_t>::max();

// Builds a per-sensor key path by appending the sensor's name to the default-settings key. Every
// caller passes a type below kSensorTypeCount, because the type indexes kSensorNames directly.
std::string sensorKey(uint32_t type) { return std::string(kDefaultSettingsKey) + kSensorNames[type]; }

// Forms value names such as ("ASIC", 34) -> "ASIC0034" by zero-padding the number to four digits.
// snprintf truncates a name that would not fit the 32-byte buffer.
std::string indexed(const char* prefix, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d", prefix, n);
    return name;
}

// Joins names with ", " for failure messages. The first name gets no separator because out is
// still empty, and an empty vector gives an empty string.
std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

// Gives the product-list value names, for example 3 -> "VP03". The %02u format matches the
// two-digit names the list walk and the gap check look up.
std::string vpName(size_t n) {
    char name[16];
    std::snprintf(name, sizeof name, "VP%02u", static_cast<unsigned>(n));
    return name;
}

// Treats a value as present only when it exists and is a REG_DWORD. A same-named string or binary
// value therefore reads as missing, and a list walk stops at it.
std::optional<uint32_t> dword(const registry::Registry& reg, const std::string& key,
                              const std::string& name) {
    std::optional<registry::Value> value = reg.read(key, name);
    if (!value.has_value() || value->type != registry::REG_DWORD) {
        return std::nullopt;
    }
    return value->asDword();
}

// The "VP%02d" list of a key as the driver walks it: from VP00 up to the first missing value.
std::vector<uint32_t> vpList(const registry::Registry& reg, uint32_t type) {
    // The walk is capped at 32 names, VP00 to VP31, the same bound the gap check uses.
    std::vector<uint32_t> list;
    for (size_t n = 0; n < 32; ++n) {
        std::optional<uint32_t> value = dword(reg, sensorKey(type), vpName(n));
        // The first absent or non-DWORD name ends the list, so any entry after a gap is invisible
        // here, just as described for the driver.
        if (!value.has_value()) {
            break;
        }
        list.push_back(*value);
    }
    return list;
}

// Each test starts from a cleared system registry seeded with the installation data, and clears it
// again afterwards. A later test therefore never sees values written by an earlier one.
class InstallSeeded : public ::testing::Test {
protected:
    void SetUp() override {
        registry::systemRegistry().clear();
        std::string error;
        // A fatal failure here makes gtest skip the test body, so no test runs against a partly
        // seeded registry.
        ASSERT_TRUE(seedRegistry(registry::systemRegistry(), &error)) << error;
    }
    void TearDown() override { registry::systemRegistry().clear(); }

    const registry::Registry& reg() const { return registry::systemRegistry(); }

    // Reads a DWORD from a sensor's key. A missing value records a non-fatal failure naming the
    // sensor and value, then returns 0, so range checks keep running and report any further
    // problems.
    uint32_t value(uint32_t type, const std::string& name) const {
        std::optional<uint32_t> v = dword(reg(), sensorKey(type), name);
        EXPECT_TRUE(v.has_value()) << kSensorNames[type] << " has no " << name;
        return v.value_or(0);
    }

    // Bundles the four fixture members for the driver's readers. The tests then inspect settings_,
    // defaults_ and ext_ directly to see what was read.
    SettingsTarget target() { return SettingsTarget{settings_, tables_, defaults_, ext_}; }

    CameraSettings settings_;
    ParameterTables tables_{};
    PropertyDefaults defaults_{};
    DeviceExtension ext_{};
};

// --- The text ------------------------------------------------------------------------------

TEST(InstallText, ParsesAsRegistryExportTextWithTheSeededKeys) {
    // Registry export text must begin with this exact header line, with a bare '\n' after it.
    std::string_view text = installationText();
    ASSERT_TRUE(text.starts_with("Windows Registry Editor Version 5.00\n"));
    // Only newline and printable ASCII (0x20 to 0x7E) are allowed, which rules out carriage
    // returns, tabs, other control bytes and non-ASCII bytes anywhere in the text.
    for (char c : text) {
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "non-ASCII or control byte";
    }
    std::vector<registry::KeyRecord> keys;
    std::string error;
    ASSERT_TRUE(registry::parseRegistryText(text, &keys, &error)) << error;

    // set::insert returns false for a path it already holds, which exposes a key that appears
    // twice.
    std::set<std::string> paths;
    for (const registry::KeyRecord& key : keys) {
        EXPECT_TRUE(paths.insert(key.path).second) << "key listed twice: " << key.path;
    }
    // The seeded keys must be exactly the base key, the current-settings key and one key per
    // sensor type, with nothing extra and nothing absent.
    std::set<std::string> expected = {kBaseKey, kCurrentSettingsKey};
    for (uint32_t type = 0; type < kSensorTypeCount; ++type) {
        expected.insert(sensorKey(type));
    }
    EXPECT_EQ(paths, expected);
}

// Every value name in the data is one the driver reads; a misspelt optional value would
// otherwise fall back to its default without notice.
TEST_F(InstallSeeded, KeysHoldOnlyValuesTheDriverReads) {
    std::set<std::string> sensorNames;
    // Each pair is a prefix and a count of consecutive indexed names; {"ASIC", 43} yields ASIC0000
    // through ASIC0042. The counts total 129, and together with the 15 named values below, every
    // sensor key must hold exactly 144 non-list values.
    const std::pair<const char*, int> blocks[] = {{"ASC", 10}, {"Sensor", 14}, {"ASIC", 43},
                                                  {"AE", 31},  {"AWB", 26},    {"Shell", 4},
                                                  {"Scale", 1}};
    for (const auto& [prefix, count] : blocks) {
        for (int i = 0; i < count; ++i) {
            sensorNames.insert(indexed(prefix, i));
        }
    }
    for (const char* name :
         {"VGASubSample", "USBBandWidthAuto", "USBBandWidth", "SnapShotImageSize",
          "ImageFormatControl", "LowLight", "Effect", "APInterfaceEnable", "PowerSavingMode",
          "PSMode2Interval1", "PSMode2Interval2", "DumpEEPROM", "MotorCtrlEnable",
          "MotorCtrlSCLGPIO", "MotorCtrlSDAGPIO"}) {
        sensorNames.insert(name);
    }
    for (uint32_t type = 0; type < kSensorTypeCount; ++type) {
        // Each key also allows as many VPnn names as the walk finds. A list entry sitting after a
        // gap is not counted, so it is reported as unexpected.
        std::set<std::string> expected = sensorNames;
        for (size_t n = 0; n < vpList(reg(), type).size(); ++n) {
            expected.insert(vpName(n));
        }
        std::vector<std::string> missing, unexpected;
        std::vector<std::string> names = reg().valueNames(sensorKey(type));
        std::set<std::string> present(names.begin(), names.end());
        // set_difference needs sorted inputs, which std::set provides. The first call collects
        // expected names that are absent; the second collects present names nobody reads.
        std::set_difference(expected.begin(), expected.end(), present.begin(), present.end(),
                            std::back_inserter(missing));
        std::set_difference(present.begin(), present.end(), expected.begin(), expected.end(),
                            std::back_inserter(unexpected));
        EXPECT_TRUE(missing.empty()) << kSensorNames[type] << " lacks " << join(missing);
        EXPECT_TRUE(unexpected.empty()) << kSensorNames[type] << " has " << join(unexpected);
    }

    std::vector<std::string> current = reg().valueNames(kCurrentSettingsKey);
    // The 25 values are the 24 DWORDs checked in CurrentSettingsLieInTheirRanges plus
    // FrameFileName.
    EXPECT_EQ(current.size(), 25u);
}

// --- What the driver reads -----------------------------------------------------------------

TEST_F(InstallSeeded, PerSensorDefaultsReadForEverySensorType) {
    // settings_ is reset for every sensor type. The other fixture members are left to be refilled
    // by each read.
    for (uint32_t type = 0; type < kSensorTypeCount; ++type) {
        SCOPED_TRACE(kSensorNames[type]);
        settings_ = CameraSettings{};
        SettingsTarget t = target();
        // A failing read stops the test, because the range checks below would otherwise inspect
        // stale or default members.
        ASSERT_EQ(readSensorDefaults(type, t), STATUS_SUCCESS);

        // The property defaults refreshed from the data lie inside the stepping ranges the
        // standard property sets report, and the options leave frame reads on.
        struct Bound {
            const char* what;
            uint32_t value, min, max;
        };
        // Each bound is the stepping range of a standard property. White balance is the stored
        // RGain scaled by 1/100, so 10000 becomes 100, inside 80..120; this matches the
        // 8000..12000 that CurrentSettingsLieInTheirRanges requires of RGain.
        const Bound bounds[] = {
            {"brightness", defaults_[kBrightness], 0, 63},
            {"contrast", defaults_[kContrast], 100, 200},
            {"hue", defaults_[kHue], 0, 360},
            {"saturation", defaults_[kSaturation], 0, 299},
            {"sharpness", defaults_[kSharpness], 0, 799},
            {"gamma", defaults_[kGamma], 0, 100},
            {"exposure", defaults_[kExposure], 0, 255},
            {"white balance", settings_[kRGain] / 100, 80, 120},
        };
        for (const Bound& b : bounds) {
            EXPECT_GE(b.value, b.min) << b.what;
            EXPECT_LE(b.value, b.max) << b.what;
        }
        // According to the range table below, a non-zero APInterfaceEnable refuses frame reads, so
        // every sensor's data must leave it at 0. Motor control must also come out off.
        EXPECT_EQ(ext_.apInterfaceEnable, 0u);
        EXPECT_EQ(ext_.motorCtrlEnable, 0u);
    }
}

TEST_F(InstallSeeded, CurrentSettingsLoad) {
    // Fills the path with a stale name first, so the check shows that loading replaces it rather
    // than leaving the old string in place.
    std::snprintf(settings_.framePath, sizeof settings_.framePath, "\\DosDevices\\old.bmp");
    SettingsTarget t = target();
    ASSERT_EQ(loadSettings(kCurrentSettingsKey, t), STATUS_SUCCESS);
    // After loading, the path must be exactly the device prefix with no file name remaining.
    EXPECT_STREQ(settings_.framePath, "\\DosDevices\\");
}

// --- Products and VP lists -----------------------------------------------------------------

TEST(InstallProducts, TableMatchesTheHardwareIdentifiers) {
    std::set<std::string_view> ids;
    size_t perGroup[3] = {};
    for (const Product& p : products()) {
        char id[32];
        // Builds the expected identifier from the numeric IDs as four uppercase hex digits each. A
        // table entry whose string and numbers disagree fails on the next line.
        std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", p.idVendor, p.idProduct);
        EXPECT_EQ(p.hardwareId, id);
        EXPECT_TRUE(ids.insert(p.hardwareId).second) << p.hardwareId;
        EXPECT_LT(p.sensor, kSensorTypeCount);
        // The group's enumerator value indexes perGroup, so the groups must map to 0, 1 and 2.
        ++perGroup[static_cast<int>(p.group)];
        // Compares addresses, so the lookup must return the table entry itself and must reach each
        // product, not an earlier duplicate.
        EXPECT_EQ(findProduct(p.idVendor, p.idProduct), &p);
    }
    // Every product is counted in exactly one group, so these checks together fix kProductCount at
    // 10 + 8 + 3 = 21.
    EXPECT_EQ(products().size(), kProductCount);
    EXPECT_EQ(perGroup[0], 10u);
    EXPECT_EQ(perGroup[1], 8u);
    EXPECT_EQ(perGroup[2], 3u);
    // An ID pair that is not in the table must give nullptr rather than a near match.
    EXPECT_EQ(findProduct(0x1B3F, 0x2D30), nullptr);
}

// Each product's packed list value must appear exactly once across all sensor lists, and in the
// list of listedSensor(p). That list can differ from p.sensor for sensors that are found by
// probing.
TEST_F(InstallSeeded, EveryProductIsInExactlyOneVpList) {
    for (const Product& p : products()) {
        SCOPED_TRACE(std::string(p.hardwareId));
        std::vector<uint32_t> listedIn;
        for (uint32_t type = 0; type < kSensorTypeCount; ++type) {
            for (uint32_t vp : vpList(reg(), type)) {
                if (vp == vpValue(p)) {
                    listedIn.push_back(type);
                }
            }
        }
        ASSERT_EQ(listedIn.size(), 1u);
        EXPECT_EQ(listedIn[0], uint32_t(listedSensor(p)));
    }
    // Nothing else is listed, and no list has a gap that would hide entries from the driver.
    for (uint32_t type = 0; type < kSensorTypeCount; ++type) {
        std::vector<uint32_t> list = vpList(reg(), type);
        for (uint32_t vp : list) {
            // A list value carries the vendor ID in its high 16 bits and the product ID in its low
            // 16, so 0x12345678 would be looked up as vendor 0x1234, product 0x5678.
            EXPECT_NE(findProduct(uint16_t(vp >> 16), uint16_t(vp)), nullptr)
                << kSensorNames[type] << std::hex << " lists " << vp;
        }
        // Any value of any type left after the end of the list up to VP31 means an entry hidden
        // behind a gap or a non-DWORD name.
        for (size_t n = list.size(); n < 32; ++n) {
            EXPECT_FALSE(reg().read(sensorKey(type), vpName(n)).has_value())
                << kSensorNames[type] << " " << vpName(n);
        }
    }
}

// Every sensor type can be found: directly from its own VP list, or (MI0360B, MT9V111) from
// the MI0360 list and the probe, whose bridge set-up reads "ASIC0034" of their keys.
TEST_F(InstallSeeded, EverySensorTypeCanBeFound) {
    // listKey is the sensor whose list holds the product. probed marks a sensor with no list of
    // its own, which is identified after matching the MI0360 list.
    struct Case {
        SensorType sensor;
        SensorType listKey;
        bool probed;
    };
    const Case cases[] = {
        {kHV7131R, kHV7131R, false}, {kHV7131GP, kHV7131GP, false}, {kMI0360, kMI0360, false},
        {kMI0360B, kMI0360, true},   {kMT9V111, kMI0360, true},     {kOV7648, kOV7648, false},
        {kOV7630, kOV7630, false},   {kIGT99268, kIGT99268, false}, {kOV7660, kOV7660, false},
        {kICM105C, kICM105C, false}, {kPAS202, kPAS202, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kSensorNames[c.sensor]);
        // Any product carrying this sensor will do; the test only needs one product per sensor to
        // be reachable.
        const Product* p = productWithSensor(c.sensor);
        ASSERT_NE(p, nullptr);
        std::vector<uint32_t> list = vpList(reg(), c.listKey);
        EXPECT_TRUE(std::find(list.begin(), list.end(), vpValue(*p)) != list.end())
            << p->hardwareId << " is not in the " << kSensorNames[c.listKey] << " list";
        // A probed sensor must have no list of its own, and its key must set ASIC0034 to 1, the
        // value the bridge set-up reads.
        if (c.probed) {
            EXPECT_TRUE(vpList(reg(), c.sensor).empty());
            EXPECT_EQ(value(c.sensor, "ASIC0034"), 1u);
        }
        // A product a bridge recognises (group A on variant 6, group C on variants 1 and 3).
        EXPECT_NE(p->group, ProductGroup::B);
    }
}

// --- Ranges --------------------------------------------------------------------------------

// A run of values and the range their consumer accepts. `first` < 0: `prefix` is the name.
struct Span {
    // prefix is either the name stem or, when first is negative, the whole value name. min and max
    // are inclusive bounds on the raw DWORD.
    const char* prefix;
    int first, last;
    uint32_t min, max;
    const char* consumer;
};

// The reader is passed in so the fixture's value() supplies the lookup; a missing value then fails
// once and reads as 0.
void expectSpans(uint32_t type, const std::vector<Span>& spans,
                 const std::function<uint32_t(uint32_t, const std::string&)>& read) {
    for (const Span& s : spans) {
        // With first < 0 the upper bound becomes first itself, so the loop runs once.
        // {"USBBandWidth", -1, -1} reads "USBBandWidth", while {"ASIC", 2, 3} reads ASIC0002 and
        // ASIC0003.
        for (int i = s.first; i <= (s.first < 0 ? s.first : s.last); ++i) {
            std::string name = s.first < 0 ? std::string(s.prefix) : indexed(s.prefix, i);
            uint32_t v = read(type, name);
            EXPECT_GE(v, s.min) << kSensorNames[type] << " " << name << ": " << s.consumer;
            EXPECT_LE(v, s.max) << kSensorNames[type] << " " << name << ": " << s.consumer;
        }
    }
}

// Every per-sensor key. Fixed-point values are the number times 10,000.
const std::vector<Span> kAllKeyRanges = {
    {"ASC", 0, 0, 5, kIntMax, "SetExposurePeriod: above 4"},
    {"ASC", 1, 1, 50000, 300000, "ChooseFrameRate limits to 5..30 fps"},
    {"ASC", 2, 2, 0, 10000, "SetLoopFraction 0..1"},
    {"ASC", 3, 3, 0, 3, "auxiliary LED mode 0..3"},
    {"ASC", 4, 4, 0, 3, "LED pin table index"},
    {"ASC", 9, 9, 0, 3, "LED pin table index"},
    {"ASC", 5, 6, 1, kAny, "LED levels are 10000 / value"},
    {"ASC", 7, 8, 0, kIntMax, "LED hold frames"},
    {"ASIC", 0, 0, 1, 8, "alternate setting, packet-size table index"},
    {"ASIC", 1, 1, 1, kAny, "serial clock on: the defect list reaches the bridge"},
    {"ASIC", 2, 3, 0, 31, "SetLimitPair 0..31"},
    {"ASIC", 4, 6, 5000, 25000, "SetChannelMultipliers 0.5..2.5"},
    {"ASIC", 7, 7, 0, 255, "SetRegister14 0..255"},
    {"ASIC", 8, 8, 0, 10000, "SetGamma 0..1"},
    {"ASIC", 9, 9, 0, 63, "SetBrightness 0..63"},
    {"ASIC", 10, 10, 10000, 20000, "SetContrast 1..2"},
    {"ASIC", 11, 11, 0, 3600000, "SetHue -180..180 degrees, stored + 180"},
    {"ASIC", 12, 12, 0, 29999, "SetSaturation 0..<3"},
    {"ASIC", 13, 13, 0, 19999, "SetColourCorrection diagonal 0..<2"},
    {"ASIC", 17, 17, 0, 19999, "SetColourCorrection diagonal 0..<2"},
    {"ASIC", 21, 21, 0, 19999, "SetColourCorrection diagonal 0..<2"},
    {"ASIC", 14, 16, 0, 4999, "SetColourCorrection off-diagonal <0.5 (unsigned)"},
    {"ASIC", 18, 20, 0, 4999, "SetColourCorrection off-diagonal <0.5 (unsigned)"},
    {"ASIC", 22, 24, 0, 63, "SetColourCorrection offsets <= 63"},
    {"ASIC", 25, 27, 5000, 19999, "SetUserGains 0.5..<2"},
    {"ASIC", 28, 29, 5000, 19999, "SetChromaGains 0.5..<2"},
    {"ASIC", 30, 30, 0, 31, "SetRegister9A 0..31"},
    {"ASIC", 31, 31, 0, 79999, "SetSharpness 0..<8"},
    {"ASIC", 32, 32, 0, 2, "clock mode 0, 1 or 2"},
    {"ASIC", 33, 34, 0, 1, "flags"},
    {"ASIC", 35, 35, 0, 254, "SetGammaRange 0 <= low < high"},
    {"ASIC", 36, 36, 1, 255, "SetGammaRange high <= 255"},
    {"ASIC", 37, 37, 0, 1, "fall-off flag"},
    {"ASIC", 42, 42, 0, 10000, "fall-off floor, a saturation factor"},
    {"AE", 0, 1, 0, 1, "flags"},
    {"AE", 2, 2, 100, 120, "flicker rate 100 or 120"},
    {"AE", 3, 3, 1, kIntMax, "at least one flicker half-period"},
    {"AE", 4, 4, 0, 2550000, "SetTarget 0..255"},
    {"AE", 5, 5, 10000, 15000, "SetBandRatios high 1..1.5"},
    {"AE", 6, 6, 5000, 10000, "SetBandRatios low 0.5..1"},
    {"AE", 7, 7, 0, 10000, "SetStepParameters stepMin 0..1"},
    {"AE", 8, 8, 10000, 20000, "SetStepParameters stepGrowth 1..2"},
    {"AE", 9, 9, 5000, 10000, "SetStepParameters stepDecay 0.5..1"},
    {"AE", 10, 11, 1, kAny, "exposure-gain limits are 10000 / value"},
    {"AE", 12, 13, 0, 1, "flags"},
    {"AE", 14, 14, 1, kAny, "exposure-gain limit is 10000 / value"},
    {"AE", 15, 16, 0, 1, "flags"},
    {"AE", 18, 19, 1, kAny, "step factor limits"},
    {"AE", 25, 25, 0, 1, "backlight flag"},
    {"AE", 30, 30, 0, 2550000, "SetTargetBacklight 0..255"},
    {"AWB", 0, 0, 0, 1, "flag"},
    {"AWB", 1, 1, 1, 10000, "SetSpeed 0<..1"},
    {"AWB", 2, 4, 5000, 19999, "manual gains, SetUserGains when automatic is switched on"},
    {"AWB", 5, 8, 5001, 19999, "SetWhiteLimits 0.5<..<2"},
    {"AWB", 9, 9, 1, 899999, "SetWhiteRegion 0<angle<90"},
    {"AWB", 10, 10, 1, 252, "SetWhiteRegion b < a <= 252"},
    {"AWB", 11, 11, 0, 251, "SetWhiteRegion 0 <= b < a"},
    {"AWB", 12, 12, 0, 124, "SetWhiteRegion 0 <= c <= 124"},
    {"AWB", 13, 13, 0, 252, "SetWhiteRegion 0 <= d <= 252"},
    {"AWB", 14, 21, 0, 255, "SetWhiteLimits1/2: value - 128 in -128..127"},
    {"AWB", 22, 22, 10000, 15000, "SetGreyWindow high 1..1.5"},
    {"AWB", 24, 24, 10000, 15000, "SetGreyWindow high 1..1.5"},
    {"AWB", 23, 23, 5000, 10000, "SetGreyWindow low 0.5..1"},
    {"AWB", 25, 25, 5000, 10000, "SetGreyWindow low 0.5..1"},
    {"Shell", 1, 3, 0, 1, "output mirror, flip, RGB flags"},
    {"Scale", 0, 0, 64, 128, "scaler factor 64..128"},
    {"VGASubSample", -1, -1, 0, 1, "flag"},
    {"USBBandWidthAuto", -1, -1, 0, 1, "flag"},
    {"USBBandWidth", -1, -1, 1, 8, "alternate setting 1..8"},
    {"SnapShotImageSize", -1, -1, 0, 3, "snapshot sizes 0..3"},
    {"LowLight", -1, -1, 0, 1, "flag"},
    {"Effect", -1, -1, 0, 255, "effect number (low byte)"},
    {"APInterfaceEnable", -1, -1, 0, 0, "non-zero refuses frame reads"},
    {"PowerSavingMode", -1, -1, 0, 2, "power-saving modes"},
    {"PSMode2Interval1", -1, -1, 1, kIntMax, "pulse period in ms"},
    {"PSMode2Interval2", -1, -1, 1, kIntMax, "pulse length in ms"},
    {"DumpEEPROM", -1, -1, 0, 1, "flag"},
    {"MotorCtrlEnable", -1, -1, 0, 1, "flag"},
    {"MotorCtrlSCLGPIO", -1, -1, 0, 3, "general-purpose pin 0..3 of register 0x02"},
    {"MotorCtrlSDAGPIO", -1, -1, 0, 3, "general-purpose pin 0..3 of register 0x02"},
};

// The sensor settings, per sensor class (SetGainLimits, SetColourGainFactors,
// SetColourGainLimits, SetDefaultExposure).
struct ClassRanges {
    // types are the sensors sharing these limits. spans bound their SensorNNNN values in the same
    // ten-thousandths fixed point as the whole-key table.
    std::vector<SensorType> types;
    std::vector<Span> spans;
    double maxGainProduct;  // gain factor x max gain must stay below (strict) or at this
    // strictProduct true requires product < maxGainProduct, while false allows equality. A
    // maxGainProduct of 0 turns the product check off.
    bool strictProduct;
};

// Each entry states one sensor class's limits. Listed together, the classes name 2 + 3 + 1 + 1 + 1
// + 1 + 1 + 1 = 11 sensor types, and the coverage check requires them to be all of
// kSensorTypeCount.
const std::vector<ClassRanges> kClassRanges = {
    {{kHV7131R, kHV7131GP},
     {{"Sensor", 9, 9, 5000, 164374, "gain factor 0.5..<16.4375"},
      {"Sensor", 10, 10, 20000, kAny, "max gain >= 2"},
      {"Sensor", 2, 2, 5000, 24687, "colour factor 0.5..<2.46875"},
      {"Sensor", 5, 5, 5000, 24687, "colour factor 0.5..<2.46875"},
      {"Sensor", 8, 8, 5000, 24687, "colour factor 0.5..<2.46875"},
      {"Sensor", 0, 1, 5000, 24687, "colour limits 0.5..2.46875"},
      {"Sensor", 3, 4, 5000, 24687, "colour limits 0.5..2.46875"},
      {"Sensor", 6, 7, 5000, 24687, "colour limits 0.5..2.46875"},
      {"Sensor", 11, 11, 1, 0xFFFFFF, "default exposure <= 0xFFFFFF"}},
     16.4375,
     true},
    {{kMI0360, kMI0360B, kMT9V111},
     {{"Sensor", 9, 9, 10000, 158740, "gain factor 1..15.874"},
      {"Sensor", 10, 10, 20000, kAny, "max gain >= 2"},
      {"Sensor", 2, 2, 0, 158740, "colour factor 0..15.874"},
      {"Sensor", 5, 5, 0, 158740, "colour factor 0..15.874"},
      {"Sensor", 8, 8, 0, 158740, "colour factor 0..15.874"},
      {"Sensor", 0, 1, 5000, 25000, "colour limits 0.5..2.5"},
      {"Sensor", 3, 4, 5000, 25000, "colour limits 0.5..2.5"},
      {"Sensor", 6, 7, 5000, 25000, "colour limits 0.5..2.5"},
      {"Sensor", 11, 11, 1, 4095, "default exposure <= 4095"}},
     15.874,
     false},
    {{kOV7648},
     {{"Sensor", 9, 9, 10000, 77500, "gain factor 1..7.75"},
      {"Sensor", 10, 10, 20000, kAny, "max gain >= 2"},
      {"Sensor", 2, 2, 2000, 18000, "colour factor 0.2..1.8"},
      {"Sensor", 5, 5, 2000, 18000, "colour factor 0.2..1.8"},
      {"Sensor", 8, 8, 2000, 18000, "colour factor 0.2..1.8"},
      {"Sensor", 0, 1, 2000, 18000, "colour limits 0.2..1.8"},
      {"Sensor", 3, 4, 2000, 18000, "colour limits 0.2..1.8"},
      {"Sensor", 6, 7, 2000, 18000, "colour limits 0.2..1.8"},
      {"Sensor", 11, 11, 1, 525, "default exposure <= 525"}},
     7.75,
     false},
    {{kOV7630},
     {{"Sensor", 9, 9, 10000, 77500, "gain factor 1..7.75"},
      {"Sensor", 10, 10, 20000, kAny, "max gain >= 2"},
      {"Sensor", 2, 2, 5000, 15000, "colour factor 0.5..1.5"},
      {"Sensor", 5, 5, 5000, 15000, "colour factor 0.5..1.5"},
      {"Sensor", 8, 8, 5000, 15000, "colour factor 0.5..1.5"},
      {"Sensor", 0, 1, 5000, 15000, "colour limits 0.5..1.5"},
      {"Sensor", 3, 4, 5000, 15000, "colour limits 0.5..1.5"},
      {"Sensor", 6, 7, 5000, 15000, "colour limits 0.5..1.5"},
      {"Sensor", 11, 11, 1, 525, "default exposure <= 525"}},
     7.75,
     false},
    {{kIGT99268},
     {{"Sensor", 0, 1, 5000, 39600, "colour limits 0.5..3.96"},
      {"Sensor", 3, 4, 5000, 39600, "colour limits 0.5..3.96"},
      {"Sensor", 6, 7, 5000, 39600, "colour limits 0.5..3.96"}},
     0.0,
     false},
    {{kOV7660},
     {{"Sensor", 9, 9, 10000, 310000, "gain factor 1..31"},
      {"Sensor", 10, 10, 20000, kAny, "max gain >= 2"},
      {"Sensor", 2, 2, 3000, 16000, "colour factor 0.3..1.6"},
      {"Sensor", 5, 5, 3000, 16000, "colour factor 0.3..1.6"},
      {"Sensor", 8, 8, 3000, 16000, "colour factor 0.3..1.6"},
      {"Sensor", 0, 1, 3000, 16000, "red limits 0.3..1.6"},
      {"Sensor", 3, 4, 10000, 10000, "green limits exactly 1"},
      {"Sensor", 6, 7, 3000, 16000, "blue limits 0.3..1.6"},
      {"Sensor", 11, 11, 1, 510, "default exposure, clamped to 510"}},
     31.0,
     false},
    {{kICM105C},
     {{"Sensor", 9, 9, 10000, 310000, "gain factor 1..31"},
      {"Sensor", 10, 10, 20000, kAny, "max gain >= 2"},
      {"Sensor", 2, 2, 3000, 16000, "colour factor 0.3..1.6"},
      {"Sensor", 5, 5, 3000, 16000, "colour factor 0.3..1.6"},
      {"Sensor", 8, 8, 3000, 16000, "colour factor 0.3..1.6"},
      {"Sensor", 0, 1, 3000, 16000, "red limits 0.3..1.6"},
      {"Sensor", 3, 4, 10000, 10000, "green limits exactly 1"},
      {"Sensor", 6, 6, 3000, 16000, "blue min 0.3..1.6"},
      {"Sensor", 7, 7, 3000, 30000, "blue max 0.3..3"},
      {"Sensor", 11, 11, 1, 500, "default exposure, clamped to 520, exposure to 500"}},
     31.0,
     false},
    {{kPAS202},
     {{"Sensor", 9, 9, 10000, 48750, "gain factor 1..4.875"},
      {"Sensor", 10, 10, 20000, kAny, "max gain >= 2"},
      {"Sensor", 2, 2, 10000, 28750, "colour factor 1..2.875"},
      {"Sensor", 5, 5, 10000, 28750, "colour factor 1..2.875"},
      {"Sensor", 8, 8, 10000, 28750, "colour factor 1..2.875"},
      {"Sensor", 0, 1, 5000, 57500, "colour limits 0.5..5.75"},
      {"Sensor", 3, 4, 5000, 57500, "colour limits 0.5..5.75"},
      {"Sensor", 6, 7, 5000, 57500, "colour limits 0.5..5.75"},
      {"Sensor", 11, 11, 1, kAny, "default exposure"}},
     4.875,
     false},
};

// Constraints between values of one key.
struct Relation {
    // what names the constraint in failure messages. holds receives a reader that maps a value
    // name to its DWORD in the key being checked.
    const char* what;
    std::function<bool(const std::function<uint32_t(const char*)>&)> holds;
};

// Several limits are stored as 10000 / value, so a smaller stored number means a larger limit.
// AE0010 = 10000 gives 1.0 and AE0011 = 2500 gives 4.0, which is why maxEG > minEG is written as
// AE0011 < AE0010.
const std::vector<Relation> kRelations = {
    {"SetLimitPair: ASIC0002 <= ASIC0003", [](auto v) { return v("ASIC0002") <= v("ASIC0003"); }},
    {"SetGammaRange: ASIC0035 < ASIC0036", [](auto v) { return v("ASIC0035") < v("ASIC0036"); }},
    {"flicker rate AE0002 is 100 or 120",
     [](auto v) { return v("AE0002") == 100 || v("AE0002") == 120; }},
    {"SetEGLimits: maxEG > minEG (AE0011 < AE0010)",
     [](auto v) { return v("AE0011") < v("AE0010"); }},
    {"SetEGLimits: maxEGLowLight > minEG (AE0014 < AE0010)",
     [](auto v) { return v("AE0014") < v("AE0010"); }},
    {"step factors: AE0019 <= AE0018", [](auto v) { return v("AE0019") <= v("AE0018"); }},
    {"SetWhiteLimits: red max >= min", [](auto v) { return v("AWB0005") >= v("AWB0006"); }},
    {"SetWhiteLimits: blue max >= min", [](auto v) { return v("AWB0007") >= v("AWB0008"); }},
    {"SetWhiteRegion: b < a", [](auto v) { return v("AWB0011") < v("AWB0010"); }},
    {"SetWhiteLimits1: p >= q, r >= s",
     [](auto v) { return v("AWB0014") >= v("AWB0015") && v("AWB0016") >= v("AWB0017"); }},
    {"SetWhiteLimits2: p >= q, r >= s",
     [](auto v) { return v("AWB0018") >= v("AWB0019") && v("AWB0020") >= v("AWB0021"); }},
    {"SetColourGainLimits: each channel's max >= min",
     [](auto v) {
         // Colour limits are stored as min, max pairs per channel, with Sensor0000/0001 for red,
         // 0003/0004 for green and 0006/0007 for blue. Sensor0002, 0005 and 0008, the factors, are
         // not part of this check.
         return v("Sensor0001") >= v("Sensor0000") && v("Sensor0004") >= v("Sensor0003") &&
                v("Sensor0007") >= v("Sensor0006");
     }},
    {"automatic LED: off level below on level (ASC0005 > ASC0006)",
     [](auto v) { return v("ASC0005") > v("ASC0006"); }},
    {"automatic LED: on level reachable below maxEG (ASC0006 >= AE0011)",
     [](auto v) { return v("ASC0006") >= v("AE0011"); }},
    {"motor clock and data on different pins",
     [](auto v) { return v("MotorCtrlSCLGPIO") != v("MotorCtrlSDAGPIO"); }},
    {"ImageFormatControl: preferred size 1..5 and enabled, 88 x 72 (no window size) not",
     [](auto v) {
         // The low 6 bits hold the preferred size index p, and bit 8 + p marks size p as enabled.
         // Example: 0x0C02 gives p = 2 and has bit 10 set and bit 8 clear, so it holds. Since >>
         // binds tighter than &, each shift is masked after shifting.
         uint32_t w = v("ImageFormatControl");
         uint32_t preferred = w & 0x3F;
         return preferred >= 1 && preferred <= 5 && (w >> (8 + preferred) & 1) != 0 &&
                (w >> 8 & 1) == 0;
     }},
};

// Every sensor key is held to the same whole-key spans and relations, whatever its class.
TEST_F(InstallSeeded, EveryValueLiesInTheRangeItsConsumerAccepts) {
    auto read = [this](uint32_t type, const std::string& name) { return value(type, name); };
    for (uint32_t type = 0; type < kSensorTypeCount; ++type) {
        expectSpans(type, kAllKeyRanges, read);
        for (const Relation& r : kRelations) {
            // The relation's reader captures the current type, so each relation only compares
            // values of one key.
            EXPECT_TRUE(r.holds([&](const char* name) { return value(type, name); }))
                << kSensorNames[type] << ": " << r.what;
        }
    }
}

// Applies each class's spans only to its own sensors. Every type must appear in some class, or its
// settings would go unchecked.
TEST_F(InstallSeeded, SensorSettingsLieInTheirClassRanges) {
    auto read = [this](uint32_t type, const std::string& name) { return value(type, name); };
    std::set<uint32_t> covered;
    for (const ClassRanges& c : kClassRanges) {
        for (SensorType type : c.types) {
            covered.insert(type);
            expectSpans(type, c.spans, read);
            if (c.maxGainProduct > 0.0) {
                // The two fixed-point values are scaled by 0.0001 before multiplying. Sensor0009 =
                // 50000 and Sensor0010 = 30000 give 5.0 x 3.0 = 15.0, which an MI0360-class key
                // may hold, since its limit is 15.874.
                double product = value(type, "Sensor0009") * 0.0001 * value(type, "Sensor0010") *
                                 0.0001;
                if (c.strictProduct) {
                    EXPECT_LT(product, c.maxGainProduct) << kSensorNames[type];
                } else {
                    EXPECT_LE(product, c.maxGainProduct) << kSensorNames[type];
                }
            }
        }
    }
    // covered is a set, so listing one type in two classes does not make up for a type that is not
    // listed.
    EXPECT_EQ(covered.size(), kSensorTypeCount);
}

TEST_F(InstallSeeded, CurrentSettingsLieInTheirRanges) {
    struct Case {
        const char* name;
        uint32_t min, max;
    };
    // Fixed-point entries use the per-key scaling, so Contrast 10000..20000 is 1..2. RGain is
    // narrower than GGain and BGain because the white-balance property default is derived from it.
    const Case cases[] = {
        {"Mirror", 0, 1},           {"VerticalFlip", 0, 1},      {"Brightness", 0, 63},
        {"Contrast", 10000, 20000}, {"Gamma", 0, 10000},         {"Hue", 0, 3600000},
        {"Saturation", 0, 29999},   {"Sharpness", 0, 79999},     {"SnapShotImageSize", 0, 3},
        {"USBBandWidthAuto", 0, 1}, {"USBBandWidth", 1, 8},      {"ExposureAuto", 0, 1},
        {"Exposure", 0, 2550000},   {"WhiteBalanceAuto", 0, 1},  {"RGain", 8000, 12000},
        {"GGain", 5000, 19999},     {"BGain", 5000, 19999},      {"InOutDoor", 0, 1},
        {"Flicker", 0, 1},          {"BackLightComp", 0, 1},     {"LowLight", 0, 1},
        {"AuxLEDMode", 0, 3},       {"BWMode", 0, 1},            {"Effect", 0, 255},
    };
    for (const Case& c : cases) {
        // ASSERT stops at the first missing value, because the loop's range checks would otherwise
        // dereference an empty optional.
        std::optional<uint32_t> v = dword(reg(), kCurrentSettingsKey, c.name);
        ASSERT_TRUE(v.has_value()) << c.name;
        EXPECT_GE(*v, c.min) << c.name;
        EXPECT_LE(*v, c.max) << c.name;
    }
    std::optional<registry::Value> frame = reg().read(kCurrentSettingsKey, "FrameFileName");
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->type, registry::REG_SZ);
    // The frame path must be a string starting with the device prefix and at most kFramePathMax
    // characters long.
    EXPECT_TRUE(frame->asString().starts_with(kDosDevicesPrefix));
    EXPECT_LE(frame->asString().size(), kFramePathMax);
}

// --- Seeding policy ------------------------------------------------------------------------

TEST(InstallSeeding, EmptyRegistryGetsExactlyTheInstallationData) {
    // Uses a fresh, unattached registry rather than the shared system one, so nothing but the seed
    // can be in it.
    registry::Registry reg;
    std::string error;
    ASSERT_TRUE(seedRegistry(reg, &error)) << error;
    std::vector<registry::KeyRecord> seed;
    ASSERT_TRUE(registry::parseRegistryText(installationText(), &seed, &error)) << error;
    for (const registry::KeyRecord& key : seed) {
        ASSERT_TRUE(reg.keyExists(key.path)) << key.path;
        // Equal value counts per key mean seeding added nothing beyond the parsed text. The loop
        // then compares each value's type and raw data.
        EXPECT_EQ(reg.valueNames(key.path).size(), key.values.size()) << key.path;
        for (const auto& [name, value] : key.values) {
            std::optional<registry::Value> got = reg.read(key.path, name);
            ASSERT_TRUE(got.has_value()) << key.path << " " << name;
            EXPECT_EQ(got->type, value.type) << name;
            EXPECT_EQ(got->data, value.data) << name;
        }
    }
}

TEST(InstallSeeding, KeepsWhatTheRegistryAlreadyHolds) {
    registry::Registry reg;
    // A key outside the installation data, which seeding must leave alone.
    const std::string other = "\\Registry\\MACHINE\\System\\Other";
    // A user's saved settings, written under different name case, and a key of another program.
    reg.write("\\Registry\\MACHINE\\SYSTEM\\corvane\\PCCAM\\VXCAM\\currentsettings", "brightness",
              registry::Value::dword(40));
    reg.write(kCurrentSettingsKey, "FrameFileName",
              registry::Value::string("\\DosDevices\\frames\\sun.bmp"));
    // ASIC0009 is a seeded name, so a value of 12 that survives shows seeding does not replace
    // existing values.
    reg.write(sensorKey(kOV7648), "ASIC0009", registry::Value::dword(12));
    reg.write(other, "Keep", registry::Value::dword(7));

    std::string error;
    ASSERT_TRUE(seedRegistry(reg, &error)) << error;

    struct Case {
        std::string key;
        const char* name;
        uint32_t expected;
    };
    const Case kept[] = {
        {kCurrentSettingsKey, "Brightness", 40},
        {sensorKey(kOV7648), "ASIC0009", 12},
        {other, "Keep", 7},
    };
    for (const Case& c : kept) {
        EXPECT_EQ(dword(reg, c.key, c.name).value_or(0), c.expected) << c.key << " " << c.name;
    }
    EXPECT_EQ(reg.read(kCurrentSettingsKey, "FrameFileName")->asString(),
              "\\DosDevices\\frames\\sun.bmp");
    // A value count of 26 would mean the lowercase name was kept alongside a newly seeded
    // "Brightness".
    EXPECT_EQ(reg.valueNames(kCurrentSettingsKey).size(), 25u);  // no second "brightness"
    // Values the registry lacked are still added next to the kept ones.
    EXPECT_TRUE(dword(reg, kCurrentSettingsKey, "Contrast").has_value());
    // ASIC0009 was already a seeded name and adds nothing, so the one-value difference between
    // these keys comes from their list lengths alone.
    EXPECT_EQ(reg.valueNames(sensorKey(kOV7648)).size(),
              reg.valueNames(sensorKey(kOV7630)).size() + 1);  // OV7648 lists two products

    // Comparing the whole export text before and after shows that a second seeding neither changes
    // nor adds any value.
    std::string before = reg.exportText();
    ASSERT_TRUE(seedRegistry(reg, &error)) << error;
    EXPECT_EQ(reg.exportText(), before);  // a second seeding changes nothing
}

TEST(InstallSeeding, SavesTheMergeToTheAttachedFile) {
    // The process ID in the directory name keeps concurrent test runs from sharing a file.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("vxcam_install_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "registry.reg").string();
    std::string error;
    {
        // The registry is destroyed at the end of this block, so the file is reopened by a
        // separate instance that sees only what seeding saved.
        registry::Registry reg;
        ASSERT_TRUE(reg.attachFile(file, &error)) << error;
        reg.write(kCurrentSettingsKey, "Brightness", registry::Value::dword(33));
        ASSERT_TRUE(seedRegistry(reg, &error)) << error;
    }
    registry::Registry reopened;
    ASSERT_TRUE(reopened.attachFile(file, &error)) << error;
    // A value written before seeding must still be in the saved file, and seeded values must be
    // saved too.
    EXPECT_EQ(dword(reopened, kCurrentSettingsKey, "Brightness").value_or(0), 33u);
    EXPECT_EQ(dword(reopened, sensorKey(kPAS202), "VP00").value_or(0), 0x04587025u);
    // 140 required values, 4 optional ones and six products.
    EXPECT_EQ(reopened.valueNames(sensorKey(kMI0360)).size(), 150u);
    std::filesystem::remove_all(dir);
}

// The directory name differs from the save test's, so the two can run at once without touching the
// same file.
TEST(InstallSeeding, FailedSaveIsReported) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("vxcam_install_fail_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    registry::Registry reg;
    std::string error;
    ASSERT_TRUE(reg.attachFile((dir / "registry.reg").string(), &error)) << error;
    // With a write failure injected on the attached file, seedRegistry must return false and put
    // text mentioning saving into error.
    reg.injectWriteFailure(1);
    EXPECT_FALSE(seedRegistry(reg, &error));
    EXPECT_NE(error.find("saving"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vxcam::install
