#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/ntstatus.h"

// The registry: a tree of keys holding named values, addressed by absolute paths such as
// "\Registry\MACHINE\System\...". Key and value names compare case-insensitively (ASCII) and
// keep the case they were created with. When a file is attached, every change is written
// through to it (see registry_file.h); otherwise the registry lives in memory only.
namespace registry {

enum ValueType : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_BINARY = 3,
    REG_DWORD = 4,
};

struct Value {
    ValueType type = REG_NONE;
    std::vector<uint8_t> data;  // REG_SZ: the characters, no terminator; REG_DWORD: 4 bytes LE

    static Value dword(uint32_t v);
    static Value string(std::string_view s);
    static Value binary(std::vector<uint8_t> bytes);
    uint32_t asDword() const;
    std::string asString() const;
};

// A counted string target for string queries: `MaximumLength` bytes at `Buffer`.
struct CountedString {
    uint16_t Length;         // bytes stored, no terminator
    uint16_t MaximumLength;  // capacity of Buffer
    char* Buffer;
};

// A binary query target: up to `capacity` bytes at `buffer`; `length` receives the size.
struct BinaryTarget {
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t length;
};

inline constexpr uint32_t QUERY_REQUIRED = 0x1;

// One entry of a query table. Values are stored directly into `target`, whose kind is
// `targetType`: REG_DWORD → uint32_t, REG_SZ → CountedString, REG_BINARY → BinaryTarget.
// A missing value takes the default when one is given (defaultType != REG_NONE); a missing
// required value ends the query.
struct QueryEntry {
    const char* name;
    uint32_t flags;
    ValueType targetType;
    void* target;
    ValueType defaultType = REG_NONE;
    const void* defaultData = nullptr;
    uint32_t defaultLength = 0;
};

class Registry {
public:
    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Runs a query table against one key, entry by entry, storing each value as it is read.
    // STATUS_OBJECT_NAME_NOT_FOUND when the key or a required value is missing (the targets
    // of the entries before it keep what was stored), STATUS_OBJECT_TYPE_MISMATCH when a
    // value's type does not fit its target, STATUS_BUFFER_TOO_SMALL when it does not fit in
    // it, STATUS_OBJECT_PATH_SYNTAX_BAD for a path outside "\Registry\".
    NTSTATUS query(std::string_view path, const QueryEntry* entries, size_t count);

    // Writes one value, creating the key (and its parents) when missing.
    NTSTATUS write(std::string_view path, std::string_view name, ValueType type,
                   const void* data, uint32_t length);
    NTSTATUS write(std::string_view path, std::string_view name, const Value& value);
    // Deletes one value; STATUS_OBJECT_NAME_NOT_FOUND when it does not exist.
    NTSTATUS remove(std::string_view path, std::string_view name);

    NTSTATUS createKey(std::string_view path);
    bool keyExists(std::string_view path) const;
    std::optional<Value> read(std::string_view path, std::string_view name) const;
    // Names of the values of a key, in name order (empty when the key does not exist).
    std::vector<std::string> valueNames(std::string_view path) const;

    // The whole tree as registry export text (see registry_text.h).
    std::string exportText() const;
    // Replaces the whole tree with the parsed text; on a parse error nothing changes and
    // the error names the line.
    bool importText(std::string_view text, std::string* error);

    // Attaches a backing file. An existing file is loaded first; a file that does not parse
    // is left untouched, nothing is attached and `error` says where it failed. A missing
    // file is created at the next change. Once attached, every change is saved at once.
    bool attachFile(const std::string& path, std::string* error);
    const std::string& file() const { return file_; }

    // Drops every key and detaches the file (the file itself is left as it is).
    void clear();

    // Makes the `nth` write or delete from now on fail (1 = the next one); 0 clears it.
    void injectWriteFailure(uint64_t nth);

    struct Key;

private:
    NTSTATUS commitLocked();

    mutable std::mutex mutex_;
    std::unique_ptr<Key> root_;
    std::string file_;
    uint64_t failCountdown_ = 0;
};

// Turns "\Registry\MACHINE\A\B" into its components {"MACHINE", "A", "B"}; false for a path
// that does not start with "\Registry\" or has an empty component.
bool splitPath(std::string_view path, std::vector<std::string_view>* components);

}  // namespace registry
