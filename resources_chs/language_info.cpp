// Which language this library holds: Simplified Chinese, language 2052.
#include <cstring>

#include "resources_chs/resource_library.h"

namespace {

// "简体中文" in GBK, code page 936, the code page of this language's systems; kept as the
// bytes themselves so that no conversion stands between the source and what callers get.
constexpr char kLanguageName[] = "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4";
static_assert(sizeof kLanguageName == 9);
static_assert(sizeof kLanguageName <= lumacam_resources::kLanguageNameCapacity);

constexpr int32_t kLanguageId = 2052;  // zh-CN

}  // namespace

extern "C" int ResDll_GetLanguageName(char* buffer) {
    if (buffer == nullptr) {
        return 0;
    }
    std::memcpy(buffer, kLanguageName, sizeof kLanguageName);
    return 1;
}

extern "C" int ResDll_GetLanguageId(int32_t* id) {
    if (id == nullptr) {
        return 0;
    }
    *id = kLanguageId;
    return 1;
}
