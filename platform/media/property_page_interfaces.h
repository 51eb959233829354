#pragma once

#include <cstdint>

#include "com/guid.h"
#include "com/unknown.h"
#include "ui/window.h"

// Objects that have property pages, and a compressor's own settings dialog and state. Only
// the methods this system calls are declared, in their interface order; the identifiers
// are the documented ones.
namespace media {

// Class identifiers in task memory: the caller frees pElems with CoTaskMemFree.
struct CAUUID {
    uint32_t cElems;
    com::GUID* pElems;
};

class ISpecifyPropertyPages : public com::IUnknown {
public:
    static constexpr com::IID kIid = {0xB196B28B, 0xBAB4, 0x101A,
                                      {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
    virtual com::HRESULT GetPages(CAUUID* pages) = 0;

protected:
    ~ISpecifyPropertyPages() = default;
};

inline constexpr int32_t VfwCompressDialog_Config = 0x01;
inline constexpr int32_t VfwCompressDialog_About = 0x02;
inline constexpr int32_t VfwCompressDialog_QueryConfig = 0x04;
inline constexpr int32_t VfwCompressDialog_QueryAbout = 0x08;

class IAMVfwCompressDialogs : public com::IUnknown {
public:
    static constexpr com::IID kIid = {0xD8D715A3, 0x6E5E, 0x11D0,
                                      {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
    virtual com::HRESULT ShowDialog(int32_t dialog, ui::HWND owner) = 0;
    // With a null state: *size receives the state's size.
    virtual com::HRESULT GetState(void* state, int32_t* size) = 0;
    virtual com::HRESULT SetState(void* state, int32_t size) = 0;

protected:
    ~IAMVfwCompressDialogs() = default;
};

}  // namespace media
