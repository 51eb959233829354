// The library's exports: its language, and its string table read through the resource layer.
#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "chs_library.h"
#include "resources_chs/resource_library.h"
#include "ui/resources.h"

namespace vxcam::test {
namespace {

using lumacam_resources::LanguageIdFunction;
using lumacam_resources::LanguageNameFunction;

TEST_F(ChsLibraryTest, NamesItsLanguageInGbkAndGivesItsIdentifier) {
    auto name = reinterpret_cast<LanguageNameFunction>(
        com::moduleSymbol(module, lumacam_resources::kLanguageNameSymbol));
    auto id = reinterpret_cast<LanguageIdFunction>(
        com::moduleSymbol(module, lumacam_resources::kLanguageIdSymbol));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(id, nullptr);

    // Exactly the nine bytes, "简体中文" in GBK and its terminator; nothing beyond them.
    std::array<char, 16> buffer;
    // The '#' fill shows any byte written past the terminator: the tenth byte must still be '#'.
    buffer.fill('#');
    // The function returns 1 when given a buffer and 0 when given null.
    EXPECT_EQ(name(buffer.data()), 1);
    EXPECT_EQ(std::string(buffer.data(), 10), std::string("\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4\0#", 10));
    EXPECT_EQ(name(nullptr), 0);

    int32_t language = 0;
    // The identifier call follows the same rule: it returns 1 and the value through the pointer,
    // or 0 for null.
    EXPECT_EQ(id(&language), 1);
    EXPECT_EQ(language, 2052);
    EXPECT_EQ(id(nullptr), 0);
}

// The exported table must list each id once, each with nonempty text, and the set of ids must
// match the expected set exactly.
TEST_F(ChsLibraryTest, TableHoldsExactlyTheApplicationsNumbers) {
    auto table = reinterpret_cast<ui::StringTableFunction>(com::moduleSymbol(module, ui::kStringTableSymbol));
    ASSERT_NE(table, nullptr);
    size_t count = 0;
    const ui::ResourceString* entries = table(&count);
    ASSERT_NE(entries, nullptr);
    std::set<uint32_t> ids;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(ids.insert(entries[i].id).second) << "twice: " << entries[i].id;
        ASSERT_NE(entries[i].text, nullptr);
        EXPECT_NE(entries[i].text[0], u'\0') << entries[i].id;
    }
    const std::set<uint32_t> expected = {1,    4,    6,    8,    12,   28,    29,    31,    2202, 2203,
                                         2204, 2205, 2206, 2207, 2208, 2209,  2212,  2213,  2214, 2215,
                                         2216, 2217, 2321, 2322, 2323, 2324,  57665, 57666, 57667, 57669};
    EXPECT_EQ(ids, expected);
    // 2210 and 2211 fall inside the run of application numbers but are absent; LoadStringA returns
    // 0 for them and writes an empty string over the preset text.
    for (uint32_t missing : {2210u, 2211u}) {
        char buffer[64] = "untouched";
        EXPECT_EQ(ui::LoadStringA(module, missing, buffer, sizeof buffer), 0) << missing;
        EXPECT_STREQ(buffer, "");
    }
}

// Strings read back in the layer's ANSI code page: UTF-8 by default, GBK as on a Simplified
// Chinese system.
TEST_F(ChsLibraryTest, StringsReadBackInTheAnsiCodePage) {
    // Each case sets the layer's code page, and LoadStringA converts the stored UTF-16 text into
    // it; English text comes back the same in either code page.
    struct Case {
        const char* codePage;
        uint32_t id;
        std::string bytes;
    };
    const Case cases[] = {
        {"UTF-8", 1, "错误"},
        {"UTF-8", 8, "录像被迫停止：磁盘空间不够！"},
        {"UTF-8", 57666, "英语(美国)"},
        {"UTF-8", 2217, "There is no available audio capture device to capture audiio!"},
        {"UTF-8", 2208, "Find interface in capture graph builder!"},
        {"GBK", 1, "\xB4\xED\xCE\xF3"},
        {"GBK", 57665, "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4"},
        {"GBK", 57666, "\xD3\xA2\xD3\xEF(\xC3\xC0\xB9\xFA)"},
        {"GBK", 2213, "Open BMP file error!"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(com::setAnsiCodePage(c.codePage));
        char buffer[256];
        // The returned count, not the terminator, bounds the comparison; a result of zero or less
        // compares as empty.
        const int written = ui::LoadStringA(module, c.id, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(written > 0 ? written : 0)), c.bytes)
            << c.codePage << " " << c.id;
    }
}

// Every text can be shown on a GBK system: each comes back from GBK unchanged.
TEST_F(ChsLibraryTest, EveryStringHasAGbkForm) {
    auto table = reinterpret_cast<ui::StringTableFunction>(com::moduleSymbol(module, ui::kStringTableSymbol));
    ASSERT_NE(table, nullptr);
    size_t count = 0;
    const ui::ResourceString* entries = table(&count);
    for (size_t i = 0; i < count; ++i) {
        const std::u16string text = entries[i].text;
        // Converting each text to GBK and back must give it unchanged; a character with no GBK
        // form would not make the round trip.
        EXPECT_EQ(com::toWide(com::fromWide(text, "GBK"), "GBK"), text) << entries[i].id;
    }
}

}  // namespace
}  // namespace vxcam::test
