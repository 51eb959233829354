#pragma once

#include <cstdint>

namespace vxcam {

// Registry record of the cameras the driver serves: per instance "ii%04d" (the settings key
// path), "InstanceIndex" (the last instance number given) and "VX2540" (active devices) in
// the base key, and "USBActive" and "SnapShotFileName" in the device's settings key.
// The counters are shared by every camera the driver serves.

inline constexpr uint32_t kSnapshotFileNameMax = 32;

// Registers a camera whose settings key is `settingsKeyPath`; returns its instance number
// (1 for the first camera, then 2, ...) and writes its snapshot file name ("img3-%03d.raw").
uint32_t registerInstance(const char* settingsKeyPath, char (&snapshotFileName)[kSnapshotFileNameMax]);

// Removes what registerInstance wrote. An instance number of 0 (never registered) changes
// no counter and removes nothing; "USBActive" = 0 is still written to the settings key.
void unregisterInstance(uint32_t instance, const char* settingsKeyPath);

// Counters as they stand (for diagnostics and tests).
struct InstanceCounters {
    int32_t liveDevices;
    int32_t instanceCounter;
    int32_t activeDevices;
};
InstanceCounters instanceCounters();
void resetInstanceCountersForTesting();

}  // namespace vxcam
