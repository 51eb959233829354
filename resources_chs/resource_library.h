#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/resources.h"

// The entry points of a language resource library, as an application finds them by name in
// the loaded module. LumacamSrc_ChS exports these three and nothing else.
#if defined(LUMACAM_RESOURCES_BUILDING)
#define LUMACAM_RESOURCES_EXPORT __attribute__((visibility("default")))
#else
#define LUMACAM_RESOURCES_EXPORT
#endif

namespace lumacam_resources {

inline constexpr const char* kLanguageNameSymbol = "ResDll_GetLanguageName";
inline constexpr const char* kLanguageIdSymbol = "ResDll_GetLanguageId";
// The language's name in its own ANSI code page, terminator included, fits in this many bytes.
inline constexpr size_t kLanguageNameCapacity = 32;

using LanguageNameFunction = int (*)(char* buffer);
using LanguageIdFunction = int (*)(int32_t* id);

}  // namespace lumacam_resources

extern "C" {

// The language's name as the ANSI bytes of its code page, terminated, into `buffer` (at least
// kLanguageNameCapacity bytes); 1, or 0 for a null buffer.
LUMACAM_RESOURCES_EXPORT int ResDll_GetLanguageName(char* buffer);
// The language identifier (2052 for Simplified Chinese); 1, or 0 for a null pointer.
LUMACAM_RESOURCES_EXPORT int ResDll_GetLanguageId(int32_t* id);
// The string table (see ui::StringTableFunction).
LUMACAM_RESOURCES_EXPORT const ui::ResourceString* vx_string_table(size_t* count);

}
