#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "com/module_registry.h"
#include "ui/dialog_template.h"

// Resources by number from a module: a resource library exports its string table as
// `vx_string_table` (see ResourceString) and its dialogs as `vx_dialog_table` (see
// DialogResource), found with the module registry's symbol lookup.
// The current resource module is the one an application has chosen for its texts (a
// language library); null stands for the executable, which holds none.
namespace ui {

struct ResourceString {
    uint32_t id;
    const char16_t* text;
};
// The signature of the exported table: its entries and their count.
using StringTableFunction = const ResourceString* (*)(size_t* count);
inline constexpr const char* kStringTableSymbol = "vx_string_table";

struct DialogResource {
    uint32_t id;
    const DialogTemplate* dialog;
};
using DialogTableFunction = const DialogResource* (*)(size_t* count);
inline constexpr const char* kDialogTableSymbol = "vx_dialog_table";

std::optional<std::u16string> loadString(com::ModuleHandle module, uint32_t id);
// The module's dialog `id`, or null; it lives as long as the module stays loaded.
const DialogTemplate* findDialog(com::ModuleHandle module, uint32_t id);
// The string in the ANSI code page into `buffer` (whole characters, terminated); the bytes
// written before the terminator, 0 when the module has no such string.
int LoadStringA(com::ModuleHandle module, uint32_t id, char* buffer, int size);

com::ModuleHandle AfxGetResourceHandle();
void AfxSetResourceHandle(com::ModuleHandle module);

}  // namespace ui
