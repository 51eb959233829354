#pragma once

#include "com/guid.h"

// The class identifiers vxprop serves: its "Settings" page, and the handler class under
// which the streaming proxy creates the page aggregated with itself, which names the device
// the pages talk to.
namespace vxprop {

inline constexpr com::CLSID CLSID_SettingsPage = {
    0x41E8357D, 0x809B, 0x4313, {0x9D, 0xC5, 0x0B, 0x3C, 0x4D, 0x20, 0x6A, 0x31}};
inline constexpr com::CLSID CLSID_SettingsHandler = {
    0x61344FF6, 0x6B0A, 0x4887, {0x83, 0x9D, 0x25, 0x02, 0xD2, 0x94, 0xFB, 0x44}};

// The name the installation registers the module under.
inline constexpr const char* kModuleName = "vxprop.ax";

}  // namespace vxprop
