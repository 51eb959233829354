/*
 * Keeps one process-wide table, guarded by one mutex, from handle keys to each instance's adapter
 * and its count of uses under way. open adds an entry under a fresh key. use counts a use and
 * returns a Use whose destruction calls endUse. close marks the entry closing so that use refuses
 * it, then waits on usesEnded until the count falls to zero before erasing it.
 */
#include "ks/device_handles.h"

#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace ks {
namespace {

struct Instance {
    sc::Adapter* adapter = nullptr;
    uint32_t uses = 0;
    bool closing = false;
};

struct Table {
    std::mutex mutex;
    std::condition_variable usesEnded;
    std::unordered_map<uintptr_t, Instance> open;
    uintptr_t next = 1;
};

// Made on first call, so the table exists before the first handle is opened from any thread.
Table& table() {
    static Table t;
    return t;
}

uintptr_t keyOf(sc::HANDLE handle) { return reinterpret_cast<uintptr_t>(handle); }

}  // namespace

DeviceHandles::Use::~Use() {
    if (adapter_ != nullptr) {
        endUse(handle_);
    }
}

// The moved-from Use holds no adapter, so its destructor does not end the same use a second time.
DeviceHandles::Use::Use(Use&& other) noexcept : handle_(other.handle_), adapter_(other.adapter_) {
    other.handle_ = nullptr;
    other.adapter_ = nullptr;
}

sc::HANDLE DeviceHandles::open(sc::Adapter& adapter) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // Multiples of 4 from 4 on, as handles are: never null, never reused.
    const uintptr_t key = t.next++ << 2;
    t.open[key].adapter = &adapter;
    return reinterpret_cast<sc::HANDLE>(key);
}

bool DeviceHandles::close(sc::HANDLE handle) {
    Table& t = table();
    std::unique_lock lock(t.mutex);
    auto it = t.open.find(keyOf(handle));
    if (it == t.open.end() || it->second.closing) {
        return false;
    }
    // The entry stays put while others come and go (an iterator would not survive a rehash).
    Instance& instance = it->second;
    instance.closing = true;
    t.usesEnded.wait(lock, [&] { return instance.uses == 0; });
    t.open.erase(keyOf(handle));
    return true;
}

DeviceHandles::Use DeviceHandles::use(sc::HANDLE handle) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.open.find(keyOf(handle));
    if (it == t.open.end() || it->second.closing) {
        return Use();
    }
    ++it->second.uses;
    return Use(handle, it->second.adapter);
}

size_t DeviceHandles::openCount() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.open.size();
}

void DeviceHandles::endUse(sc::HANDLE handle) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.open.find(keyOf(handle));
    // Counts down only for an entry still in the table; the last use to end wakes any close
    // waiting on that entry.
    if (it != t.open.end() && --it->second.uses == 0) {
        t.usesEnded.notify_all();
    }
}

}  // namespace ks
