#pragma once

#include <functional>

#include "com/hresult.h"
#include "media/compressor_settings.h"

// The compressors' configuration dialog. There is no screen to show it on: the dialog is a
// hook the process sets (tests script it), called with a copy of the compressor's settings
// to edit. The hook answers S_OK to have the edited settings applied, anything else to
// leave them as they were (S_FALSE for a dialog closed without a change). Without a hook
// the dialog closes at once, unchanged, with S_OK.
namespace media {

using CompressorDialogScript = std::function<com::HRESULT(CompressorSettings& settings)>;

// Replaces the process's hook; an empty function restores the default.
void setCompressorDialogScript(CompressorDialogScript script);
// Runs the hook on `settings`.
com::HRESULT runCompressorDialog(CompressorSettings& settings);

}  // namespace media
