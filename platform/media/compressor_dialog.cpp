#include "media/compressor_dialog.h"

#include <mutex>
#include <utility>

namespace media {
namespace {

std::mutex scriptMutex;
CompressorDialogScript& script() {
    static CompressorDialogScript hook;
    return hook;
}

}  // namespace

void setCompressorDialogScript(CompressorDialogScript hook) {
    std::lock_guard lock(scriptMutex);
    script() = std::move(hook);
}

com::HRESULT runCompressorDialog(CompressorSettings& settings) {
    CompressorDialogScript hook;
    {
        std::lock_guard lock(scriptMutex);
        hook = script();
    }
    // The hook runs unlocked, so that it may set another one.
    return hook ? hook(settings) : com::S_OK;
}

}  // namespace media
