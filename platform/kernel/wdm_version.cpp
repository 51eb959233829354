/*
 * Packs major.minor into one word with the major byte high, so comparing words compares versions:
 * 1.05 is 0x0105, 1.20 is 0x0120.
 */
#include "kernel/wdm_version.h"

#include <atomic>

namespace kernel {
namespace {

std::atomic<uint16_t> gVersion{0x0120};

}  // namespace

bool ioIsWdmVersionAvailable(uint8_t major, uint8_t minor) {
    return gVersion.load() >= uint16_t(major << 8 | minor);
}

void setWdmVersion(uint8_t major, uint8_t minor) { gVersion.store(uint16_t(major << 8 | minor)); }

}  // namespace kernel
