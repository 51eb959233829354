/*
 * Converts between KeyRecord lists and registry export text. formatRegistryText writes the header,
 * then for each key its path with the internal root swapped for the hive name, then one line per
 * value. parseRegistryText reverses this: it joins continued hex lines into one logical line,
 * requires the header, and collects each value under the latest key line. Both directions map
 * roots through kRoots only, so a key under any other root is dropped on output and rejected on
 * input. The parser builds into a local vector and moves it into the caller's only on success.
 */
#include "registry/registry_text.h"

#include <cctype>
#include <cstdio>

namespace registry {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";

struct Root {
    std::string_view hive;      // as written in the text
    std::string_view internal;  // as used in paths
};
// The only roots the text form knows, and both directions read them, so adding an entry here
// extends export and import alike.
constexpr Root kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "\\Registry\\MACHINE"},
    {"HKEY_USERS", "\\Registry\\USER"},
};

// Each byte goes through unsigned char before tolower, so bytes above 0x7F are still valid
// arguments. Only the ASCII letters fold.
bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Replaces the root of `path` (one form) by the other form; false when no root matches.
bool mapRoot(std::string_view path, bool toText, std::string* out) {
    for (const Root& root : kRoots) {
        std::string_view from = toText ? root.internal : root.hive;
        std::string_view to = toText ? root.hive : root.internal;
        // The root must end at the path's end or at a backslash, so "HKEY_USERSX\A" matches
        // nothing. For example "\Registry\machine\A" with toText gives "HKEY_LOCAL_MACHINE\A", and
        // the part after the root is copied unchanged.
        if (path.size() >= from.size() && equalNoCase(path.substr(0, from.size()), from) &&
            (path.size() == from.size() || path[from.size()] == '\\')) {
            *out = std::string(to) + std::string(path.substr(from.size()));
            return true;
        }
    }
    return false;
}

void appendQuoted(std::string* out, std::string_view text) {
    out->push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out->push_back('\\');
        }
        out->push_back(c);
    }
    out->push_back('"');
}

std::string fail(size_t line, const char* what) {
    return "line " + std::to_string(line) + ": " + what;
}

// Leading spaces and tabs are dropped, and a trailing '\r' is dropped too, so CRLF files parse
// like LF files.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Reads a quoted string at the start of `s`; on success `s` is left after the closing quote.
bool readQuoted(std::string_view* s, std::string* out) {
    if (s->empty() || s->front() != '"') {
        return false;
    }
    out->clear();
    for (size_t i = 1; i < s->size(); ++i) {
        char c = (*s)[i];
        // A backslash takes the next character literally, so "\n" yields 'n'. An unterminated
        // string, or one ending in a lone backslash, returns false and leaves s where it was.
        if (c == '\\') {
            if (i + 1 >= s->size()) {
                return false;
            }
            out->push_back((*s)[++i]);
        } else if (c == '"') {
            s->remove_prefix(i + 1);
            return true;
        } else {
            out->push_back(c);
        }
    }
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseDword(std::string_view s, uint32_t* value) {
    // Allowing at most 8 digits means the shifts cannot overflow 32 bits. For example "ff" gives
    // 255, and a "0x" prefix is rejected.
    if (s.empty() || s.size() > 8) {
        return false;
    }
    uint32_t v = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0) {
            return false;
        }
        v = v << 4 | uint32_t(d);
    }
    *value = v;
    return true;
}

// Each byte must be exactly two hex digits, and spaces are allowed around commas. "01, 02,ff"
// gives {1, 2, 255}, "1,02" fails, and an empty list gives no bytes.
bool parseHexList(std::string_view s, std::vector<uint8_t>* bytes) {
    bytes->clear();
    s = trim(s);
    while (!s.empty()) {
        if (s.size() < 2 || hexDigit(s[0]) < 0 || hexDigit(s[1]) < 0) {
            return false;
        }
        bytes->push_back(uint8_t(hexDigit(s[0]) << 4 | hexDigit(s[1])));
        s.remove_prefix(2);
        s = trim(s);
        if (s.empty()) {
            break;
        }
        if (s.front() != ',') {
            return false;
        }
        s.remove_prefix(1);
        s = trim(s);
        if (s.empty()) {
            return false;  // a trailing comma
        }
    }
    return true;
}

}  // namespace

std::string formatRegistryText(const std::vector<KeyRecord>& keys) {
    std::string out(kHeader);
    out += "\n";
    for (const KeyRecord& key : keys) {
        std::string textPath;
        if (!mapRoot(key.path, true, &textPath)) {
            continue;
        }
        out += "\n[" + textPath + "]\n";
        for (const auto& [name, value] : key.values) {
            // The empty name stands for the unnamed value and is written as @, which the parser
            // reads back as an empty name.
            if (name.empty()) {
                out += "@";
            } else {
                appendQuoted(&out, name);
            }
            out += "=";
            switch (value.type) {
                case REG_DWORD: {
                    char hex[16];
                    // Always eight lowercase digits, e.g. dword:0000002a for 42.
                    std::snprintf(hex, sizeof hex, "dword:%08x", value.asDword());
                    out += hex;
                    break;
                }
                case REG_SZ:
                    appendQuoted(&out, value.asString());
                    break;
                // Any type other than dword and string is written as a hex list.
                default: {
                    out += "hex:";
                    for (size_t i = 0; i < value.data.size(); ++i) {
                        char hex[4];
                        std::snprintf(hex, sizeof hex, "%02x", value.data[i]);
                        if (i > 0) {
                            // After every 24 bytes the line ends in ",\" and continues indented.
                            // For 30 bytes, bytes 0 to 23 go on the first line and 24 to 29 on the
                            // second. The parser rejoins these lines.
                            out += (i % 24 == 0) ? ",\\\n  " : ",";
                        }
                        out += hex;
                    }
                    break;
                }
            }
            out += "\n";
        }
    }
    return out;
}

bool parseRegistryText(std::string_view text, std::vector<KeyRecord>* keys, std::string* error) {
    std::vector<KeyRecord> parsed;
    size_t lineNumber = 0;
    bool sawHeader = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        // With no newline left, substr takes the rest of the text and remove_prefix empties it,
        // which ends the loop after this line.
        std::string logical(trim(text.substr(0, end)));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        size_t firstLine = lineNumber;
        // Hex lists continue on the next line after a trailing backslash.
        while (!logical.empty() && logical.back() == '\\' &&
               logical.find("=hex:") != std::string::npos) {
            logical.pop_back();
            if (text.empty()) {
                *error = fail(firstLine, "hex list continues past the end of the file");
                return false;
            }
            end = text.find('\n');
            logical += std::string(trim(text.substr(0, end)));
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            ++lineNumber;
        }
        std::string_view line = logical;
        // The byte-order mark is only looked for on the first physical line.
        if (firstLine == 1 && line.size() >= 3 && uint8_t(line[0]) == 0xEF &&
            uint8_t(line[1]) == 0xBB && uint8_t(line[2]) == 0xBF) {
            line.remove_prefix(3);  // byte-order mark
        }
        // Blank lines and comments are skipped anywhere, including before the header.
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (!sawHeader) {
            // The header must match one of the two forms exactly after trimming, including case.
            if (line != kHeader && line != kOldHeader) {
                *error = fail(firstLine, "expected \"Windows Registry Editor Version 5.00\"");
                return false;
            }
            sawHeader = true;
            continue;
        }
        if (line.front() == '[') {
            // This rejects "[]", a line without a closing bracket, and "[-...]" deletion lines.
            if (line.back() != ']' || line.size() < 3 || line[1] == '-') {
                *error = fail(firstLine, "malformed key line");
                return false;
            }
            KeyRecord key;
            if (!mapRoot(line.substr(1, line.size() - 2), false, &key.path)) {
                *error = fail(firstLine, "key outside HKEY_LOCAL_MACHINE and HKEY_USERS");
                return false;
            }
            std::vector<std::string_view> parts;
            // The components are discarded; splitPath serves only to reject paths with empty
            // components such as "...\A\\B".
            if (!splitPath(key.path, &parts)) {
                *error = fail(firstLine, "key path has an empty component");
                return false;
            }
            parsed.push_back(std::move(key));
            continue;
        }
        if (parsed.empty()) {
            *error = fail(firstLine, "value before the first key");
            return false;
        }
        std::string name;
        std::string_view rest = line;
        // "@" leaves the name empty, which is the unnamed value.
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else if (!readQuoted(&rest, &name)) {
            *error = fail(firstLine, "expected a quoted value name or @");
            return false;
        }
        rest = trim(rest);
        if (rest.empty() || rest.front() != '=') {
            *error = fail(firstLine, "expected '=' after the value name");
            return false;
        }
        rest = trim(rest.substr(1));
        Value value;
        if (!rest.empty() && rest.front() == '"') {
            std::string content;
            // Nothing but spaces, tabs or a trailing '\r' may follow the closing quote.
            if (!readQuoted(&rest, &content) || !trim(rest).empty()) {
                *error = fail(firstLine, "malformed string value");
                return false;
            }
            value = Value::string(content);
        } else if (rest.substr(0, 6) == "dword:") {
            uint32_t v;
            if (!parseDword(rest.substr(6), &v)) {
                *error = fail(firstLine, "dword value needs 1 to 8 hex digits");
                return false;
            }
            value = Value::dword(v);
        } else if (rest.substr(0, 4) == "hex:") {
            std::vector<uint8_t> bytes;
            if (!parseHexList(rest.substr(4), &bytes)) {
                *error = fail(firstLine, "hex value must be comma-separated byte pairs");
                return false;
            }
            value = Value::binary(std::move(bytes));
        } else {
            *error = fail(firstLine, "value must be \"text\", dword:XXXXXXXX or hex:XX,...");
            return false;
        }
        // Values are appended as read, so a repeated name within a key yields two entries, and a
        // repeated key line starts a second record.
        parsed.back().values.emplace_back(std::move(name), std::move(value));
    }
    if (!sawHeader) {
        *error = fail(lineNumber == 0 ? 1 : lineNumber, "the file is empty");
        return false;
    }
    *keys = std::move(parsed);
    return true;
}

}  // namespace registry
