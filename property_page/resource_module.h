#pragma once

#include <cstdint>
#include <string>

#include "com/hresult.h"
#include "com/module_registry.h"
#include "ui/dialog_template.h"
#include "ui/resources.h"

namespace vxprop {

// Where the page takes its dialog and strings from: a localized resource library when one
// is installed, else the tables of a fallback (the module's own).
class ResourceModule {
public:
    struct Tables {
        ui::DialogTableFunction dialogs;
        ui::StringTableFunction strings;
    };

    explicit ResourceModule(Tables fallback) : fallback_(fallback) {}

    // Loads the library registered under `name` (null or empty: none) as the localized one,
    // forgetting the former one. S_OK when it loaded, else HRESULT_FROM_WIN32 of "module not
    // found"; the fallback serves either way.
    com::HRESULT load(const char* name);
    bool localized() const { return library_ != nullptr; }

    // The file part of `moduleFile` (after the last '\\' or '/'), cut at its last '.' and
    // given ".dll" ("vxprop.ax" gives "vxprop.dll", "vxprop" gives "vxprop.dll").
    static std::string derivedName(const std::string& moduleFile);
    // File names compared without regard to ASCII case.
    static bool sameName(const std::string& a, const std::string& b);

    // Dialog `id` from the library, else from the fallback; null when neither has it.
    const ui::DialogTemplate* dialog(uint32_t id) const;
    // String `id` from the library, else from the fallback, else `fallbackText`.
    std::u16string string(uint32_t id, const char16_t* fallbackText) const;

private:
    Tables fallback_;
    com::ModuleHandle library_ = nullptr;
};

}  // namespace vxprop
