/*
 * Tests the text form of the registry. exportText writes bracketed key sections and quoted value
 * lines, and importText and parseRegistryText read that text back into keys and values. The
 * round-trip test checks that importing an export and exporting again gives the same text. The
 * error test checks that a parse failure names the line it happened on and leaves the caller's key
 * list as it was.
 */
#include "registry/registry_text.h"

#include <gtest/gtest.h>

#include "registry/registry.h"

namespace {

TEST(RegistryText, ExportImportRoundTripIsExact) {
    registry::Registry reg;
    const char* base = "\\Registry\\MACHINE\\System\\Corvane\\PCCAM\\vxcam";
    std::vector<uint8_t> blob(61);
    for (size_t i = 0; i < blob.size(); ++i) {
        // The index times 37 wraps in a byte, so i = 7 gives 259 mod 256 = 3, giving a blob of
        // varied bytes.
        blob[i] = uint8_t(i * 37);
    }
    reg.write(base, "InstanceIndex", registry::Value::dword(0xDEADBEEF));
    reg.write(base, "ii0000", registry::Value::string("\\Registry\\MACHINE\\x \"quoted\""));
    reg.write(base, "EEPROMData", registry::Value::binary(blob));
    reg.write(base, "", registry::Value::string("unnamed"));
    reg.write(std::string(base) + "\\CurrentSettings", "Mirror", registry::Value::dword(1));
    reg.createKey("\\Registry\\USER\\Empty");

    std::string text = reg.exportText();
    // Export maps \Registry\MACHINE to HKEY_LOCAL_MACHINE and writes a DWORD as eight lowercase
    // hex digits. It escapes backslashes and quotes in strings and writes the empty value name as
    // @.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\System\\Corvane\\PCCAM\\vxcam]"), std::string::npos);
    EXPECT_NE(text.find("\"InstanceIndex\"=dword:deadbeef"), std::string::npos);
    EXPECT_NE(text.find("\"ii0000\"=\"\\\\Registry\\\\MACHINE\\\\x \\\"quoted\\\"\""),
              std::string::npos);
    EXPECT_NE(text.find("@=\"unnamed\""), std::string::npos);

    registry::Registry copy;
    std::string error;
    ASSERT_TRUE(copy.importText(text, &error)) << error;
    EXPECT_EQ(copy.exportText(), text);
    EXPECT_EQ(copy.read(base, "EEPROMData")->data, blob);
    // The key under \Registry\USER has no values, yet it survives the trip as a key of its own.
    EXPECT_TRUE(copy.keyExists("\\Registry\\USER\\Empty"));
}

TEST(RegistryText, ParseErrorsNameTheirLine) {
    struct Case {
        const char* text;
        const char* line;
    };
    const char* header = "Windows Registry Editor Version 5.00\n";
    // Among the cases: nine hex digits overflow a DWORD, and a blank line still counts toward the
    // line number. A hex list continued by a trailing backslash is reported at the line where the
    // value began, whether it ends in a stray comma or runs out of text.
    for (Case c : {Case{"", "line 1:"},
                   Case{"hello\n", "line 2:"},
                   Case{"\"A\"=dword:1\n", "line 2:"},
                   Case{"[HKEY_LOCAL_MACHINE\\A]\n\"A\"=dword:123456789\n", "line 3:"},
                   Case{"[HKEY_LOCAL_MACHINE\\A]\n\n\"A\"=hex:01,0g\n", "line 4:"},
                   Case{"[HKEY_LOCAL_MACHINE\\A]\n\"A\"=hex:01,\\\n  02,\n", "line 3:"},
                   Case{"[HKEY_CURRENT_USER\\A]\n", "line 2:"},
                   Case{"[HKEY_LOCAL_MACHINE\\A\\\\B]\n", "line 2:"},
                   Case{"[HKEY_LOCAL_MACHINE\\A]\n\"A\"=\"unterminated\n", "line 3:"},
                   Case{"[HKEY_LOCAL_MACHINE\\A]\n\"A\"=word:5\n", "line 3:"},
                   Case{"[HKEY_LOCAL_MACHINE\\A]\n\"A\"=hex:01,\\\n", "line 3:"}}) {
        std::string text = std::string(c.text).empty() ? "" : header + std::string(c.text);
        // The list starts with one record so the test can check that a failed parse neither clears
        // nor extends it.
        std::vector<registry::KeyRecord> keys{{"\\Registry\\MACHINE\\Kept", {}}};
        std::string error;
        EXPECT_FALSE(registry::parseRegistryText(text, &keys, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << c.text << " -> " << error;
        EXPECT_EQ(keys.size(), 1u);  // left as it was
    }
    std::vector<registry::KeyRecord> keys;
    std::string error;
    EXPECT_FALSE(registry::parseRegistryText("[HKEY_LOCAL_MACHINE\\A]\n", &keys, &error));
    EXPECT_EQ(error.rfind("line 1:", 0), 0u) << error;  // no header
}

// The older REGEDIT4 header, CRLF line ends and lines starting with ; are accepted. A hex list
// continued after a trailing backslash joins into one value of three bytes.
TEST(RegistryText, AcceptsCommentsOldHeaderAndContinuedHexLists) {
    std::string text =
        "REGEDIT4\r\n; installation data\r\n[HKEY_LOCAL_MACHINE\\A]\r\n"
        "\"Data\"=hex:01,02,\\\r\n  03\r\n\"Word\"=dword:0000002a\r\n";
    std::vector<registry::KeyRecord> keys;
    std::string error;
    ASSERT_TRUE(registry::parseRegistryText(text, &keys, &error)) << error;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].path, "\\Registry\\MACHINE\\A");
    // Values keep the order of the text, so Data comes before Word, and dword:0000002a reads as
    // 42.
    ASSERT_EQ(keys[0].values.size(), 2u);
    EXPECT_EQ(keys[0].values[0].second.data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(keys[0].values[1].second.asDword(), 42u);
}

}  // namespace
