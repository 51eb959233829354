/*
 * Parses and formats GUIDs in their text form. parseGuid strips optional braces, checks the four
 * hyphen positions, then reads each field as a fixed-width run of hex digits. formatGuid writes
 * the braced form with upper-case digits.
 */
#include "com/guid.h"

#include <cstdio>

namespace com {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// `digits` hex digits from `text` at `at`; false for anything that is not one.
bool readHex(std::string_view text, size_t at, size_t digits, uint64_t& value) {
    // Digits accumulate most significant first: "1A" gives 0x1, then 0x1A = 26.
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int v = hexValue(text[at + i]);
        if (v < 0) {
            return false;
        }
        value = value << 4 | uint64_t(v);
    }
    return true;
}

}  // namespace

std::optional<GUID> parseGuid(std::string_view text) {
    // Only a 38-character text may carry braces. A text with a single brace is 37 characters long
    // and fails the length check below.
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') {
            return std::nullopt;
        }
        text = text.substr(1, 36);
    }
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return std::nullopt;
    }
    GUID guid{};
    uint64_t v = 0;
    if (!readHex(text, 0, 8, v)) {
        return std::nullopt;
    }
    guid.Data1 = uint32_t(v);
    if (!readHex(text, 9, 4, v)) {
        return std::nullopt;
    }
    guid.Data2 = uint16_t(v);
    if (!readHex(text, 14, 4, v)) {
        return std::nullopt;
    }
    guid.Data3 = uint16_t(v);
    // Offsets of the eight two-digit bytes: two before the fourth hyphen at 23 and six after it.
    static constexpr size_t kBytes[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (size_t i = 0; i < 8; ++i) {
        if (!readHex(text, kBytes[i], 2, v)) {
            return std::nullopt;
        }
        guid.Data4[i] = uint8_t(v);
    }
    return guid;
}

std::string formatGuid(REFGUID g) {
    // Holds 38 characters plus the terminator. Every field has a fixed width that its type cannot
    // exceed, so the output is always 38 characters long.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

}  // namespace com
