#include "registry/registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "registry/registry_file.h"
#include "registry/registry_text.h"

namespace registry {

namespace {

// Orders names by byte-wise tolower, with the shorter name first when one is a prefix of the
// other. So ab sorts before ABC, and Run and RUN name the same entry. is_transparent lets the maps
// be searched with a string_view without building a string.
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            int x = std::tolower(static_cast<unsigned char>(a[i]));
            int y = std::tolower(static_cast<unsigned char>(b[i]));
            if (x != y) {
                return x < y;
            }
        }
        return a.size() < b.size();
    }
};

constexpr std::string_view kRootPrefix = "\\Registry\\";

}  // namespace

// Owns its subkeys through unique_ptr. A key's name keeps the case it was first created with,
// while lookups ignore case.
struct Registry::Key {
    std::string name;
    std::map<std::string, Value, NoCaseLess> values;
    std::map<std::string, std::unique_ptr<Key>, NoCaseLess> subkeys;
};

namespace {

// Returns null at the first missing component; an empty part list returns the root itself.
Registry::Key* findKey(Registry::Key* root, const std::vector<std::string_view>& parts) {
    Registry::Key* key = root;
    for (std::string_view part : parts) {
        auto it = key->subkeys.find(part);
        if (it == key->subkeys.end()) {
            return nullptr;
        }
        key = it->second.get();
    }
    return key;
}

// Creates each missing component on the way down, so on an existing path it changes nothing and
// returns the same key findKey would.
Registry::Key* makeKey(Registry::Key* root, const std::vector<std::string_view>& parts) {
    Registry::Key* key = root;
    for (std::string_view part : parts) {
        auto it = key->subkeys.find(part);
        if (it == key->subkeys.end()) {
            auto child = std::make_unique<Registry::Key>();
            child->name = std::string(part);
            it = key->subkeys.emplace(child->name, std::move(child)).first;
        }
        key = it->second.get();
    }
    return key;
}

void collect(const Registry::Key& key, const std::string& path, std::vector<KeyRecord>* out) {
    if (!path.empty()) {
        KeyRecord record;
        record.path = path;
        for (const auto& [name, value] : key.values) {
            record.values.emplace_back(name, value);
        }
        out->push_back(std::move(record));
    }
    for (const auto& [name, child] : key.subkeys) {
        collect(*child, (path.empty() ? std::string("\\Registry") : path) + "\\" + child->name,
                out);
    }
}

// Stores `value` into a query target of kind `targetType`.
NTSTATUS storeInto(ValueType targetType, void* target, ValueType type, const uint8_t* data,
                   size_t length) {
    // Stored and requested types must match exactly, with no conversion: a DWORD asked for as
    // REG_SZ fails with a type mismatch.
    if (type != targetType) {
        return STATUS_OBJECT_TYPE_MISMATCH;
    }
    switch (targetType) {
        case REG_DWORD:
            if (length != 4) {
                return STATUS_OBJECT_TYPE_MISMATCH;
            }
            std::memcpy(target, data, 4);
            return STATUS_SUCCESS;
        case REG_SZ: {
            auto* s = static_cast<CountedString*>(target);
            if (s->Buffer == nullptr || length > s->MaximumLength) {
                return STATUS_BUFFER_TOO_SMALL;
            }
            if (length > 0) {  // an empty value has no data to copy from
                std::memcpy(s->Buffer, data, length);
            }
            // A string that fills the buffer exactly gets no terminator; Length then equals
            // MaximumLength, as with 5 bytes into a 5-byte buffer.
            if (length < s->MaximumLength) {
                s->Buffer[length] = '\0';
            }
            s->Length = uint16_t(length);
            return STATUS_SUCCESS;
        }
        case REG_BINARY: {
            auto* b = static_cast<BinaryTarget*>(target);
            if (b->buffer == nullptr || length > b->capacity) {
                return STATUS_BUFFER_TOO_SMALL;
            }
            if (length > 0) {
                std::memcpy(b->buffer, data, length);
            }
            b->length = uint32_t(length);
            return STATUS_SUCCESS;
        }
        default:
            return STATUS_INVALID_PARAMETER;
    }
}

}  // namespace

// Stored little-endian: 0x12345678 becomes the bytes 78 56 34 12.
Value Value::dword(uint32_t v) {
    Value value;
    value.type = REG_DWORD;
    value.data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return value;
}

Value Value::string(std::string_view s) {
    Value value;
    value.type = REG_SZ;
    value.data.assign(s.begin(), s.end());
    return value;
}

Value Value::binary(std::vector<uint8_t> bytes) {
    Value value;
    value.type = REG_BINARY;
    value.data = std::move(bytes);
    return value;
}

uint32_t Value::asDword() const {
    uint32_t v = 0;
    // Reads at most four bytes, little-endian; shorter data leaves the high bytes zero, so the
    // single byte 01 reads as 1.
    for (size_t i = 0; i < 4 && i < data.size(); ++i) {
        v |= uint32_t(data[i]) << (8 * i);
    }
    return v;
}

std::string Value::asString() const { return std::string(data.begin(), data.end()); }

bool splitPath(std::string_view path, std::vector<std::string_view>* components) {
    components->clear();
    // A valid path is the prefix, compared ignoring case, followed by one or more nonempty
    // components. \registry\Machine\Soft gives Machine and Soft, while a bare prefix, a trailing
    // backslash or a doubled backslash is refused.
    if (path.size() <= kRootPrefix.size()) {
        return false;
    }
    std::string_view prefix = path.substr(0, kRootPrefix.size());
    // When neither is less than the other, the two are equal under NoCaseLess.
    if (NoCaseLess{}(prefix, kRootPrefix) || NoCaseLess{}(kRootPrefix, prefix)) {
        return false;
    }
    path.remove_prefix(kRootPrefix.size());
    while (true) {
        size_t slash = path.find('\\');
        std::string_view part = path.substr(0, slash);
        if (part.empty()) {
            return false;
        }
        components->push_back(part);
        if (slash == std::string_view::npos) {
            return true;
        }
        path.remove_prefix(slash + 1);
    }
}

Registry::Registry() : root_(std::make_unique<Key>()) {}
Registry::~Registry() = default;

NTSTATUS Registry::query(std::string_view path, const QueryEntry* entries, size_t count) {
    std::vector<std::string_view> parts;
    if (!splitPath(path, &parts)) {
        return STATUS_OBJECT_PATH_SYNTAX_BAD;
    }
    std::lock_guard lock(mutex_);
    Key* key = findKey(root_.get(), parts);
    if (key == nullptr) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    // Entries are handled in order, so a missing QUERY_REQUIRED value or a failing store returns
    // only after earlier targets have already been filled.
    for (size_t i = 0; i < count; ++i) {
        const QueryEntry& entry = entries[i];
        // A null entry name looks up the value with the empty name.
        auto it = key->values.find(std::string_view(entry.name ? entry.name : ""));
        NTSTATUS status;
        if (it != key->values.end()) {
            status = storeInto(entry.targetType, entry.target, it->second.type,
                               it->second.data.data(), it->second.data.size());
        } else if (entry.flags & QUERY_REQUIRED) {
            return STATUS_OBJECT_NAME_NOT_FOUND;
        } else if (entry.defaultType != REG_NONE) {
            status = storeInto(entry.targetType, entry.target, entry.defaultType,
                               static_cast<const uint8_t*>(entry.defaultData),
                               entry.defaultLength);
        } else {
            continue;
        }
        if (!ntSuccess(status)) {
            return status;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS Registry::write(std::string_view path, std::string_view name, ValueType type,
                         const void* data, uint32_t length) {
    if (type != REG_DWORD && type != REG_SZ && type != REG_BINARY) {
        return STATUS_INVALID_PARAMETER;
    }
    if ((type == REG_DWORD && length != 4) || (data == nullptr && length != 0)) {
        return STATUS_INVALID_PARAMETER;
    }
    Value value;
    value.type = type;
    const auto* bytes = static_cast<const uint8_t*>(data);
    value.data.assign(bytes, bytes + length);
    // abc followed by a zero byte, with length 4, is stored as 3 bytes; any data after the first
    // zero byte is dropped too.
    if (type == REG_SZ) {
        // Strings are stored without their terminator.
        auto nul = std::find(value.data.begin(), value.data.end(), uint8_t(0));
        value.data.erase(nul, value.data.end());
    }
    return write(path, name, value);
}

NTSTATUS Registry::write(std::string_view path, std::string_view name, const Value& value) {
    std::vector<std::string_view> parts;
    if (!splitPath(path, &parts)) {
        return STATUS_OBJECT_PATH_SYNTAX_BAD;
    }
    std::lock_guard lock(mutex_);
    // failCountdown_ counts writes and removes. After injectWriteFailure(3), the first two proceed
    // and the third returns STATUS_UNSUCCESSFUL with nothing changed. The count then stays at
    // zero, so later calls succeed; createKey does not count.
    if (failCountdown_ != 0 && --failCountdown_ == 0) {
        return STATUS_UNSUCCESSFUL;
    }
    Key* key = makeKey(root_.get(), parts);
    // A value whose name matches ignoring case is overwritten but keeps the spelling it was first
    // stored with.
    key->values.insert_or_assign(std::string(name), value);
    return commitLocked();
}

NTSTATUS Registry::remove(std::string_view path, std::string_view name) {
    std::vector<std::string_view> parts;
    if (!splitPath(path, &parts)) {
        return STATUS_OBJECT_PATH_SYNTAX_BAD;
    }
    std::lock_guard lock(mutex_);
    if (failCountdown_ != 0 && --failCountdown_ == 0) {
        return STATUS_UNSUCCESSFUL;
    }
    Key* key = findKey(root_.get(), parts);
    if (key == nullptr) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    auto it = key->values.find(name);
    if (it == key->values.end()) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    key->values.erase(it);
    return commitLocked();
}

NTSTATUS Registry::createKey(std::string_view path) {
    std::vector<std::string_view> parts;
    if (!splitPath(path, &parts)) {
        return STATUS_OBJECT_PATH_SYNTAX_BAD;
    }
    std::lock_guard lock(mutex_);
    // A key that already exists returns success without rewriting the file.
    if (findKey(root_.get(), parts) != nullptr) {
        return STATUS_SUCCESS;
    }
    makeKey(root_.get(), parts);
    return commitLocked();
}

bool Registry::keyExists(std::string_view path) const {
    std::vector<std::string_view> parts;
    if (!splitPath(path, &parts)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    return findKey(root_.get(), parts) != nullptr;
}

std::optional<Value> Registry::read(std::string_view path, std::string_view name) const {
    std::vector<std::string_view> parts;
    if (!splitPath(path, &parts)) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    Key* key = findKey(root_.get(), parts);
    if (key == nullptr) {
        return std::nullopt;
    }
    auto it = key->values.find(name);
    if (it == key->values.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<std::string> Registry::valueNames(std::string_view path) const {
    std::vector<std::string> names;
    std::vector<std::string_view> parts;
    if (!splitPath(path, &parts)) {
        return names;
    }
    std::lock_guard lock(mutex_);
    if (Key* key = findKey(root_.get(), parts)) {
        for (const auto& [name, value] : key->values) {
            names.push_back(name);
        }
    }
    return names;
}

std::string Registry::exportText() const {
    std::lock_guard lock(mutex_);
    std::vector<KeyRecord> keys;
    collect(*root_, "", &keys);
    return formatRegistryText(keys);
}

bool Registry::importText(std::string_view text, std::string* error) {
    std::vector<KeyRecord> keys;
    if (!parseRegistryText(text, &keys, error)) {
        return false;
    }
    // The new tree is built outside the lock and swapped in whole, so readers see either the old
    // tree or the new one. Nothing is written to the attached file here.
    auto root = std::make_unique<Key>();
    for (const KeyRecord& record : keys) {
        std::vector<std::string_view> parts;
        splitPath(record.path, &parts);
        Key* key = makeKey(root.get(), parts);
        for (const auto& [name, value] : record.values) {
            key->values.insert_or_assign(name, value);
        }
    }
    std::lock_guard lock(mutex_);
    root_ = std::move(root);
    return true;
}

bool Registry::attachFile(const std::string& path, std::string* error) {
    std::string contents;
    bool missing = false;
    // A missing file still attaches the path and keeps the current tree, so later changes are
    // written to that path. A read failure of any other kind returns false without attaching.
    if (readWholeFile(path, &contents, &missing, error)) {
        if (!importText(contents, error)) {
            *error = path + ": " + *error;
            return false;
        }
    } else if (!missing) {
        return false;
    }
    std::lock_guard lock(mutex_);
    file_ = path;
    return true;
}

void Registry::clear() {
    std::lock_guard lock(mutex_);
    // Resets the tree, detaches the file and cancels any injected failure; the file itself is not
    // touched.
    root_ = std::make_unique<Key>();
    file_.clear();
    failCountdown_ = 0;
}

void Registry::injectWriteFailure(uint64_t nth) {
    std::lock_guard lock(mutex_);
    failCountdown_ = nth;
}

// The caller must hold mutex_. With no file attached, changes stay in memory only; otherwise the
// whole tree is rewritten on each change, and a failed write is reported as
// STATUS_IO_DEVICE_ERROR.
NTSTATUS Registry::commitLocked() {
    if (file_.empty()) {
        return STATUS_SUCCESS;
    }
    std::vector<KeyRecord> keys;
    collect(*root_, "", &keys);
    std::string error;
    return writeFileAtomically(file_, formatRegistryText(keys), &error) ? STATUS_SUCCESS
                                                                         : STATUS_IO_DEVICE_ERROR;
}

}  // namespace registry
