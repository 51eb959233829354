/*
 * Chooses the resource module the UI layer takes its texts from. "enu" clears it to the built-in
 * English, and "chs" registers, loads and installs the Simplified Chinese library. Any other code,
 * or a failed load, leaves the current module as it was.
 */
#include "resource_language.h"

#include <cstdio>

#include "com/module_registry.h"
#include "ui/resources.h"

namespace vxcap {

bool selectLanguage(const std::string& code) {
    if (code == "enu") {
        ui::AfxSetResourceHandle(nullptr);
        return true;
    }
    if (code != "chs") {
        std::fprintf(stderr, "vxcap: unknown language '%s' (chs or enu)\n", code.c_str());
        return false;
    }
    // The library where this build put it (VXCAP_CHS_LIBRARY, from the build system).
    com::registerModule(kChineseSimplifiedModule, VXCAP_CHS_LIBRARY);
    std::string error;
    com::ModuleHandle module = com::loadModule(kChineseSimplifiedModule, &error);
    if (module == nullptr) {
        std::fprintf(stderr, "vxcap: cannot load %s: %s\n", kChineseSimplifiedModule, error.c_str());
        return false;
    }
    ui::AfxSetResourceHandle(module);
    return true;
}

}  // namespace vxcap
