#pragma once

#include <cstdint>

#include "kernel/interlocked.h"
#include "kernel/system_time.h"

namespace kernel {

// Guards an object that other threads look up through a shared pointer against its
// destruction: users acquire before the lookup and release after the last use; the owner
// starts the rundown, after which every acquire fails, and waits for the users already
// inside. The record is a single word so that it can live in a zero-filled,
// platform-allocated structure: all zero means "not run down, no users".
struct RundownProtection {
    // Bit 0: rundown started. Bits 1..: number of users inside.
    uint64_t value;

    // Enters; false once the rundown has started.
    bool acquire() {
        uint64_t seen = atomicLoad(&value);
        while ((seen & 1) == 0) {
            uint64_t found = interlockedCompareExchange(&value, seen + 2, seen);
            if (found == seen) {
                return true;
            }
            seen = found;
        }
        return false;
    }

    void release() { interlockedAdd<uint64_t>(&value, ~uint64_t{1}); }  // minus 2

    // Refuses new users, then waits (1 ms polls) until the users inside have left.
    void waitForRundown() {
        interlockedOr<uint64_t>(&value, 1);
        while (atomicLoad(&value) != 1) {
            delayExecutionThread(relativeMilliseconds(1));
        }
    }

    // Makes the protection usable again after a completed rundown.
    void reinitialize() { atomicStore<uint64_t>(&value, 0); }
};

}  // namespace kernel
