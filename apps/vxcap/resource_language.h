#pragma once

#include <string>

// The language of the texts vxcap's message boxes show (through Vidflow's numbered
// messages): English, compiled into the helper, or a language resource library made the
// current resource module, as a localised capture application does at start.
namespace vxcap {

// The module name the Simplified Chinese library is registered under.
inline constexpr const char* kChineseSimplifiedModule = "LumacamSrc_ChS";

// "chs" loads LumacamSrc_ChS (registered under kChineseSimplifiedModule, mapped to the
// library this build made) and makes it the current resource module; "enu" keeps the
// English texts. False, with a message on stderr, for another code or a library that does
// not load.
bool selectLanguage(const std::string& code);

}  // namespace vxcap
