#pragma once

#include <cstdint>

#include "com/guid.h"
#include "com/hresult.h"

// The base interface of every component object, and the class factory. Interfaces are
// abstract classes whose methods are declared in the interface's own order, each naming its
// identifier as kIid. Objects are never deleted through an interface: Release does it, so
// interface destructors are protected.
namespace com {

class IUnknown {
public:
    static constexpr IID kIid = {0x00000000, 0x0000, 0x0000,
                                 {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    // S_OK with an added reference in *object, or E_NOINTERFACE with *object null.
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    static constexpr IID kIid = {0x00000001, 0x0000, 0x0000,
                                 {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(int32_t lock) = 0;

protected:
    ~IClassFactory() = default;
};

// An in-process server's entry points, found by name in its module.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();

}  // namespace com
