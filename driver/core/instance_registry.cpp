/*
 * Keeps the registry record of the cameras the driver serves, using counters shared by every
 * camera. registerInstance first raises these counters with interlocked increments. It then writes
 * the instance's path value, the last instance number, the active count, the USBActive flag and a
 * snapshot file name. unregisterInstance undoes this with decrements and clamps the active count
 * at zero. instanceCounters and the testing reset read and store the same counters atomically, so
 * registering and unregistering take the instance number registerInstance returned.
 */
#include "core/instance_registry.h"

#include <cstdio>
#include <cstring>

#include "core/registry_keys.h"
#include "kernel/interlocked.h"
#include "registry/system_registry.h"

namespace vxcam {
namespace {

// Shared by every camera; in this file it is touched only through interlocked or atomic
// operations.
InstanceCounters gCounters{};

void writeDword(const char* key, const char* name, uint32_t value) {
    registry::writeRegistryValue(key, name, registry::REG_DWORD, &value, sizeof value);
}

void writeString(const char* key, const char* name, const char* text) {
    // The byte count is strlen of the text, so the terminating zero is not counted in what is
    // written.
    registry::writeRegistryValue(key, name, registry::REG_SZ, text, uint32_t(std::strlen(text)));
}

void instanceValueName(uint32_t instance, char (&name)[16]) {
    // Reduced modulo 10000 to keep four digits: instance 10001 gives "ii0001", the same name as
    // instance 1.
    std::snprintf(name, sizeof name, "ii%04u", static_cast<unsigned>(instance % 10000));
}

}  // namespace

uint32_t registerInstance(const char* settingsKeyPath, char (&snapshotFileName)[kSnapshotFileNameMax]) {
    kernel::interlockedIncrement(&gCounters.liveDevices);
    // The number this camera gets is the one the increment returned: two cameras starting
    // at once never share it.
    const uint32_t instance = uint32_t(kernel::interlockedIncrement(&gCounters.instanceCounter));
    char name[16];
    instanceValueName(instance, name);
    writeString(kBaseKey, name, settingsKeyPath);
    writeDword(kBaseKey, "InstanceIndex", instance);
    int32_t active = kernel::interlockedIncrement(&gCounters.activeDevices);
    writeDword(kBaseKey, "VX2540", uint32_t(active));
    writeDword(settingsKeyPath, "USBActive", 1);
    // Modulo 1000 keeps three digits: instance 7 gives "img3-007.raw", and instance 1007 gives the
    // same name.
    std::snprintf(snapshotFileName, kSnapshotFileNameMax, "img3-%03u.raw",
                  static_cast<unsigned>(instance % 1000));
    writeString(settingsKeyPath, "SnapShotFileName", snapshotFileName);
    return instance;
}

void unregisterInstance(uint32_t instance, const char* settingsKeyPath) {
    if (instance != 0) {
        char name[16];
        instanceValueName(instance, name);
        registry::deleteRegistryValue(kBaseKey, name);
        // InstanceIndex is removed only when the live count drops to zero or below, that is, when
        // the last live camera goes away.
        if (kernel::interlockedDecrement(&gCounters.liveDevices) <= 0) {
            registry::deleteRegistryValue(kBaseKey, "InstanceIndex");
        }
        int32_t active = kernel::interlockedDecrement(&gCounters.activeDevices);
        // More unregisters than registers would leave the count negative. The compare-exchange
        // stores 0 only if no other thread changed it meanwhile, and 0 is what gets written either
        // way.
        if (active < 0) {
            kernel::interlockedCompareExchange(&gCounters.activeDevices, 0, active);
            active = 0;
        }
        writeDword(kBaseKey, "VX2540", uint32_t(active));
    }
    // A null or empty path skips the write, whether or not the camera was registered.
    if (settingsKeyPath != nullptr && settingsKeyPath[0] != '\0') {
        writeDword(settingsKeyPath, "USBActive", 0);
    }
}

InstanceCounters instanceCounters() {
    return InstanceCounters{kernel::atomicLoad(&gCounters.liveDevices),
                            kernel::atomicLoad(&gCounters.instanceCounter),
                            kernel::atomicLoad(&gCounters.activeDevices)};
}

void resetInstanceCountersForTesting() {
    kernel::atomicStore(&gCounters.liveDevices, 0);
    kernel::atomicStore(&gCounters.instanceCounter, 0);
    kernel::atomicStore(&gCounters.activeDevices, 0);
}

}  // namespace vxcam
