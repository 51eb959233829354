/*
 * Resolves dialogs and strings first from an optionally loaded localized library, then from the
 * fallback tables given at construction. load replaces the library handle. derivedName and
 * sameName help a caller choose a library name. dialog and string each try the library, then the
 * fallback table, and string finally falls back to a default text.
 */
#include "property_page/resource_module.h"

namespace vxprop {
namespace {

// Returned both for a missing name and for a library that fails to load.
constexpr com::HRESULT kModuleNotFound = int32_t(0x8007007E);

}  // namespace

com::HRESULT ResourceModule::load(const char* name) {
    // The handle is dropped before anything else, so a failed load leaves only the fallback
    // serving.
    library_ = nullptr;
    if (name == nullptr || *name == '\0') {
        return kModuleNotFound;
    }
    library_ = com::loadModule(name);
    return library_ != nullptr ? com::S_OK : kModuleNotFound;
}

std::string ResourceModule::derivedName(const std::string& moduleFile) {
    // Either separator counts, and with none the whole string is the file name. For example,
    // "C:\\x\\vxprop.ax" gives "vxprop.ax", then "vxprop.dll"; "a.b.c" is cut at its last dot and
    // gives "a.b.dll".
    const size_t slash = moduleFile.find_last_of("\\/");
    std::string name = slash == std::string::npos ? moduleFile : moduleFile.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name.resize(dot);
    }
    return name + ".dll";
}

bool ResourceModule::sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII A to Z are folded; every other byte is compared as it is.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

const ui::DialogTemplate* ResourceModule::dialog(uint32_t id) const {
    if (const ui::DialogTemplate* found = ui::findDialog(library_, id)) {
        return found;
    }
    size_t count = 0;
    // A fallback with no dialog-table function gives no table, and the loop below does not run.
    const ui::DialogResource* table = fallback_.dialogs != nullptr ? fallback_.dialogs(&count) : nullptr;
    for (size_t i = 0; table != nullptr && i < count; ++i) {
        if (table[i].id == id) {
            return table[i].dialog;
        }
    }
    return nullptr;
}

std::u16string ResourceModule::string(uint32_t id, const char16_t* fallbackText) const {
    if (std::optional<std::u16string> text = ui::loadString(library_, id)) {
        return *text;
    }
    size_t count = 0;
    const ui::ResourceString* table = fallback_.strings != nullptr ? fallback_.strings(&count) : nullptr;
    for (size_t i = 0; table != nullptr && i < count; ++i) {
        // Entries with null text are skipped, so a later entry with the same id can still serve.
        if (table[i].id == id && table[i].text != nullptr) {
            return table[i].text;
        }
    }
    // An empty string when the caller gives no fallback text.
    return fallbackText != nullptr ? fallbackText : u"";
}

}  // namespace vxprop
