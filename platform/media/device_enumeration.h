#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "com/variant.h"

// The system device enumerator's interfaces: categories of devices, each device a moniker
// that binds to its filter object or to a property bag of its names. Only the methods this
// system calls are declared, in their interface order.
namespace media {

using com::HRESULT;
using com::IID;
using com::REFCLSID;
using com::REFIID;

class IPropertyBag : public com::IUnknown {
public:
    static constexpr IID kIid = {0x55272A00, 0x42CB, 0x11CE,
                                 {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
    // Reads the named property into `value` (a BSTR for "FriendlyName"). `errorLog` is
    // unused and may be null.
    virtual HRESULT Read(const char16_t* name, com::VARIANT* value, void* errorLog) = 0;

protected:
    ~IPropertyBag() = default;
};

class IMoniker : public com::IUnknown {
public:
    static constexpr IID kIid = {0x0000000F, 0x0000, 0x0000,
                                 {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    // A new object of the device on every call (for a filter, IBaseFilter).
    virtual HRESULT BindToObject(void* bindContext, IMoniker* left, REFIID iid, void** object) = 0;
    // The device's property bag (IPropertyBag).
    virtual HRESULT BindToStorage(void* bindContext, IMoniker* left, REFIID iid, void** object) = 0;

protected:
    ~IMoniker() = default;
};

class IEnumMoniker : public com::IUnknown {
public:
    static constexpr IID kIid = {0x00000102, 0x0000, 0x0000,
                                 {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    // Up to `count` monikers (AddRef'ed); S_OK when all were there, else S_FALSE. `fetched`
    // may be null only for a count of 1.
    virtual HRESULT Next(uint32_t count, IMoniker** monikers, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** copy) = 0;

protected:
    ~IEnumMoniker() = default;
};

class ICreateDevEnum : public com::IUnknown {
public:
    static constexpr IID kIid = {0x29840822, 0x5B84, 0x11D0,
                                 {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
    // The devices of `category` in a stable order; S_FALSE with a null enumerator when the
    // category has none.
    virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator,
                                          uint32_t flags) = 0;

protected:
    ~ICreateDevEnum() = default;
};

inline constexpr com::CLSID CLSID_SystemDeviceEnum = {
    0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr com::CLSID CLSID_VideoInputDeviceCategory = {
    0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr com::CLSID CLSID_AudioInputDeviceCategory = {
    0x33D9A762, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr com::CLSID CLSID_VideoCompressorCategory = {
    0x33D9A760, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr com::CLSID CLSID_AudioCompressorCategory = {
    0x33D9A761, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

}  // namespace media
