#pragma once

#include <string>

// The registry's backing file.
namespace registry {

// Environment variable naming the registry file.
inline constexpr const char* kRegistryFileVariable = "VXCAM_REGISTRY";

// $VXCAM_REGISTRY when set, else $XDG_STATE_HOME/vxcam/registry.reg, else
// $HOME/.local/state/vxcam/registry.reg, else ./vxcam-registry.reg.
std::string defaultRegistryFile();

// Replaces `path` with `contents` so that a crash at any moment leaves either the old or the
// new file: the text goes to a temporary file in the same directory, which is flushed to disk
// and then renamed over `path`. Creates missing parent directories.
bool writeFileAtomically(const std::string& path, const std::string& contents,
                         std::string* error);

// Reads a whole file. False with `*missing` set when it does not exist.
bool readWholeFile(const std::string& path, std::string* contents, bool* missing,
                   std::string* error);

}  // namespace registry
