#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "registry/registry.h"

// Registry export text, the human-readable form of the registry file:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\System\Corvane\PCCAM\vxcam\CurrentSettings]
//   "Mirror"=dword:00000000
//   "FrameFileName"="\\DosDevices\\"
//   "EEPROMData"=hex:01,02,ff
//
// Lines starting with ';' are comments; a hex list may continue on the next line after a
// trailing '\'. "@" names a key's unnamed value. HKEY_LOCAL_MACHINE maps to
// "\Registry\MACHINE" and HKEY_USERS to "\Registry\USER".
namespace registry {

struct KeyRecord {
    std::string path;  // absolute, "\Registry\MACHINE\..."
    std::vector<std::pair<std::string, Value>> values;
};

std::string formatRegistryText(const std::vector<KeyRecord>& keys);

// Parses export text. On failure `error` reads "line N: what is wrong" and `keys` is left
// as it was.
bool parseRegistryText(std::string_view text, std::vector<KeyRecord>* keys, std::string* error);

}  // namespace registry
