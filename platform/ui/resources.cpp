/*
 * Looks up numbered strings and dialogs in a resource module by resolving the module's exported
 * table function through the module registry, then scanning the returned entries in order for the
 * id. LoadStringA converts a found string into a caller's ANSI buffer. The current resource module
 * is process-wide and held in an atomic, so reading and changing it need no lock.
 */
#include "ui/resources.h"

#include <atomic>

#include "com/text.h"

namespace ui {
namespace {

// Null, which stands for the executable, until AfxSetResourceHandle chooses a module.
std::atomic<com::ModuleHandle> currentModule{nullptr};

}  // namespace

std::optional<std::u16string> loadString(com::ModuleHandle module, uint32_t id) {
    if (module == nullptr) {
        return std::nullopt;
    }
    auto table = reinterpret_cast<StringTableFunction>(com::moduleSymbol(module, kStringTableSymbol));
    if (table == nullptr) {
        return std::nullopt;
    }
    size_t count = 0;
    const ResourceString* entries = table(&count);
    // The first usable match wins. A matching entry with null text is skipped, so a later entry
    // with the same id can still supply the string. A null entries pointer means nothing is found.
    for (size_t i = 0; entries != nullptr && i < count; ++i) {
        if (entries[i].id == id && entries[i].text != nullptr) {
            return std::u16string(entries[i].text);
        }
    }
    return std::nullopt;
}

const DialogTemplate* findDialog(com::ModuleHandle module, uint32_t id) {
    if (module == nullptr) {
        return nullptr;
    }
    auto table = reinterpret_cast<DialogTableFunction>(com::moduleSymbol(module, kDialogTableSymbol));
    if (table == nullptr) {
        return nullptr;
    }
    size_t count = 0;
    const DialogResource* entries = table(&count);
    for (size_t i = 0; entries != nullptr && i < count; ++i) {
        if (entries[i].id == id) {
            return entries[i].dialog;
        }
    }
    return nullptr;
}

int LoadStringA(com::ModuleHandle module, uint32_t id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    std::optional<std::u16string> text = loadString(module, id);
    if (!text) {
        // Leaves the buffer a valid empty string even when the lookup fails.
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<int>(com::wideToAnsi(*text, buffer, static_cast<size_t>(size)));
}

com::ModuleHandle AfxGetResourceHandle() { return currentModule.load(); }
void AfxSetResourceHandle(com::ModuleHandle module) { currentModule.store(module); }

}  // namespace ui
