#pragma once

#include <cstdint>
#include <string_view>

#include "com/hresult.h"

// Counted wide strings (BSTR) and the few VARIANT kinds property bags carry.
namespace com {

// A BSTR points at the characters; the byte length is stored in the four bytes before them
// and a terminator follows them.
using BSTR = char16_t*;

BSTR SysAllocString(std::u16string_view text);
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);  // characters; 0 for null

enum VarType : uint16_t {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_BSTR = 8,
};

struct VARIANT {
    uint16_t vt;
    uint16_t reserved[3];
    union {
        int32_t lVal;
        BSTR bstrVal;
    };
};

void VariantInit(VARIANT* value);
// Frees what the value owns and leaves it empty.
HRESULT VariantClear(VARIANT* value);

}  // namespace com
