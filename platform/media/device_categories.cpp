/*
 * Keeps a process-wide, mutex-guarded list of devices and serves it through the system device
 * enumerator. CreateClassEnumerator copies each entry of the asked category into a DeviceMoniker
 * while holding the lock, so later adds and removes do not change an enumerator already made. A
 * moniker binds to objects through the entry's bind function, and to storage through a PropertyBag
 * that answers only FriendlyName.
 */
#include "media/device_categories.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "com/com_object.h"
#include "com/com_runtime.h"
#include "media/device_enumeration.h"
#include "media/enumerators.h"

namespace media {
namespace {

using namespace com;

struct Device {
    DeviceId id;
    CLSID category;
    std::optional<std::u16string> friendlyName;
    BindFunction bind;
};

// next starts at 1 and only ever increases, so an id is not reused after its device is removed.
struct Devices {
    std::mutex mutex;
    std::vector<Device> list;
    DeviceId next = 1;
};

Devices& devices() {
    static Devices instance;
    return instance;
}

// Compares a null-terminated name with b, folding only ASCII A to Z to lower case; "friendlyname"
// matches "FriendlyName", while "Friendly" fails because i stops short of b.size().
bool sameName(const char16_t* a, std::u16string_view b) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    size_t i = 0;
    for (; a[i] != u'\0'; ++i) {
        if (i >= b.size() || lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return i == b.size();
}

class PropertyBag final : public ComObject<IPropertyBag> {
public:
    explicit PropertyBag(std::optional<std::u16string> friendlyName)
        : friendlyName_(std::move(friendlyName)) {}

    HRESULT Read(const char16_t* name, VARIANT* value, void*) override {
        if (name == nullptr || value == nullptr) {
            return E_POINTER;
        }
        if (!sameName(name, u"FriendlyName") || !friendlyName_) {
            return E_FAIL;  // no such property
        }
        // A VARIANT holding another type is refused rather than cleared, so the caller's value is
        // untouched on that failure.
        if (value->vt != VT_EMPTY && value->vt != VT_BSTR) {
            return E_FAIL;  // only a string can be read
        }
        // Clearing first frees a BSTR the caller passed in, so reading into a used VARIANT does
        // not leak it.
        VariantClear(value);
        value->bstrVal = SysAllocString(*friendlyName_);
        // On allocation failure vt is still VT_EMPTY from the clear, so the VARIANT is left empty.
        if (value->bstrVal == nullptr) {
            return E_OUTOFMEMORY;
        }
        value->vt = VT_BSTR;
        return S_OK;
    }

private:
    std::optional<std::u16string> friendlyName_;
};

class DeviceMoniker final : public ComObject<IMoniker> {
public:
    // The name and bind function are copied, so the moniker keeps binding after its device is
    // removed from the list.
    explicit DeviceMoniker(const Device& device)
        : friendlyName_(device.friendlyName), bind_(device.bind) {}

    HRESULT BindToObject(void*, IMoniker*, REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        // A device added with an empty bind function fails to bind with E_FAIL.
        return bind_ ? bind_(iid, object) : E_FAIL;
    }
    HRESULT BindToStorage(void*, IMoniker*, REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        return makeComObject<PropertyBag>(friendlyName_)->QueryInterface(iid, object);
    }

private:
    std::optional<std::u16string> friendlyName_;
    BindFunction bind_;
};

class SystemDeviceEnum final : public ComObject<ICreateDevEnum> {
public:
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, uint32_t) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        std::vector<ComPtr<IMoniker>> monikers;
        {
            Devices& d = devices();
            std::lock_guard lock(d.mutex);
            for (const Device& device : d.list) {
                if (device.category == category) {
                    monikers.push_back(makeComObject<DeviceMoniker>(device));
                }
            }
        }
        // An empty category gives S_FALSE with *out left null, not an empty enumerator.
        if (monikers.empty()) {
            return S_FALSE;
        }
        *out = makeComObject<ReferenceEnumerator<IEnumMoniker, IMoniker>>(std::move(monikers)).detach();
        return S_OK;
    }
};

HRESULT createSystemDeviceEnum(IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    return makeComObject<SystemDeviceEnum>()->QueryInterface(iid, object);
}

}  // namespace

DeviceId addDevice(const CLSID& category, std::optional<std::u16string> friendlyName,
                   BindFunction bind) {
    Devices& d = devices();
    std::lock_guard lock(d.mutex);
    const DeviceId id = d.next++;
    d.list.push_back(Device{id, category, std::move(friendlyName), std::move(bind)});
    return id;
}

void removeDevice(DeviceId id) {
    Devices& d = devices();
    std::lock_guard lock(d.mutex);
    std::erase_if(d.list, [id](const Device& device) { return device.id == id; });
}

size_t deviceCount(const CLSID& category) {
    Devices& d = devices();
    std::lock_guard lock(d.mutex);
    return size_t(std::count_if(d.list.begin(), d.list.end(),
                                [&](const Device& device) { return device.category == category; }));
}

void registerDeviceEnumerator() { registerClass(CLSID_SystemDeviceEnum, &createSystemDeviceEnum); }

}  // namespace media
