/*
 * Allocates each BSTR as one CoTaskMemAlloc block holding a four-byte byte count, then the
 * characters, then a terminator, and hands out a pointer to the characters. SysFreeString and
 * SysStringLen step back over the count to reach the block's start. VariantClear frees a BSTR
 * payload before zeroing the whole value, so other kinds need no freeing.
 */
#include "com/variant.h"

#include <cstdlib>
#include <cstring>

#include "com/com_runtime.h"

namespace com {

BSTR SysAllocString(std::u16string_view text) {
    const uint32_t bytes = uint32_t(text.size() * sizeof(char16_t));
    // For "abc", bytes is 6 and the block is 4 + 6 + 2 = 12 bytes.
    auto* block = static_cast<uint8_t*>(CoTaskMemAlloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &bytes, sizeof bytes);
    auto* characters = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
    std::memcpy(characters, text.data(), bytes);
    characters[text.size()] = u'\0';
    return characters;
}

void SysFreeString(BSTR text) {
    if (text != nullptr) {
        CoTaskMemFree(reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t));
    }
}

uint32_t SysStringLen(BSTR text) {
    if (text == nullptr) {
        return 0;
    }
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t), sizeof bytes);
    // The prefix holds bytes, not characters: 6 stored bytes give a length of 3.
    return bytes / sizeof(char16_t);
}

void VariantInit(VARIANT* value) {
    if (value != nullptr) {
        std::memset(value, 0, sizeof *value);
    }
}

HRESULT VariantClear(VARIANT* value) {
    if (value == nullptr) {
        return E_INVALIDARG;
    }
    if (value->vt == VT_BSTR) {
        SysFreeString(value->bstrVal);
    }
    VariantInit(value);
    return S_OK;
}

}  // namespace com
