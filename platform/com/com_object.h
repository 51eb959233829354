#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "com/com_ptr.h"
#include "com/unknown.h"

namespace com {

// The implementation of IUnknown for an object that offers `Interfaces` (each derived from
// IUnknown, each with its kIid): a thread-safe reference count that starts at 1 for the
// creator, and QueryInterface over the listed interfaces, IUnknown answering as the first.
// The object deletes itself when the count reaches 0.
template <typename... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (iid == IUnknown::kIid) {
            *object = static_cast<IUnknown*>(static_cast<First*>(this));
        } else {
            (offer<Interfaces>(iid, object) || ...);
        }
        if (*object == nullptr) {
            return queryOther(iid, object);
        }
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return references_.fetch_add(1) + 1; }
    uint32_t Release() override {
        const uint32_t left = references_.fetch_sub(1) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    // Interfaces beyond the listed ones (an aggregated inner object, a forwarded one): S_OK
    // with a reference taken on what *object points to, else E_NOINTERFACE.
    virtual HRESULT queryOther(REFIID, void** /*object*/) { return E_NOINTERFACE; }

private:
    template <typename I>
    bool offer(REFIID iid, void** object) {
        if (iid != I::kIid) {
            return false;
        }
        *object = static_cast<I*>(this);
        return true;
    }

    template <typename F, typename...>
    struct FirstOf {
        using Type = F;
    };
    using First = typename FirstOf<Interfaces...>::Type;

    std::atomic<uint32_t> references_{1};
};

}  // namespace com

namespace com {

// Creates an implementation object; the pointer holds the creator's reference.
template <typename T, typename... Args>
ComPtr<T> makeComObject(Args&&... args) {
    return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace com
