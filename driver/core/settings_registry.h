#pragma once

#include <cstdint>

#include "core/camera_settings.h"
#include "core/device_extension.h"
#include "kernel/ntstatus.h"

namespace vxcam {

// What the settings in the registry are read into and saved from.
struct SettingsTarget {
    CameraSettings& settings;
    ParameterTables& tables;
    PropertyDefaults& defaults;
    DeviceExtension& ext;
};

// Reads the per-sensor defaults key of `sensorType`: every tuning table, the user-visible
// defaults and the driver options, in one query. Either everything is taken or, when a
// required value is missing (or the sensor type is unknown), nothing changes and the status
// is STATUS_UNSUCCESSFUL. On success the settings are read back from the tables, the
// property defaults refreshed, the zoom reset and the photo-frame path reset to its prefix.
NTSTATUS readSensorDefaults(uint32_t sensorType, SettingsTarget& target);

// Loads the 24 settings and "FrameFileName" from `key` (a device settings key or the shared
// "CurrentSettings"). All are required: if any is missing or malformed nothing changes.
// On success the settings are applied to the tables at once.
NTSTATUS loadSettings(const char* key, SettingsTarget& target);

// Reads the settings back from the tables and writes the 24 settings and the photo-frame
// path to `key`. Every value is attempted; STATUS_UNSUCCESSFUL when any write failed.
// `controllerExposure`, when given, is the camera controller's current exposure. With
// `settingsPending` (changed settings not yet taken into the tables) the settings are
// newer than the tables and are saved as they are.
NTSTATUS saveSettings(const char* key, SettingsTarget& target,
                      const double* controllerExposure = nullptr, bool settingsPending = false);

// Settings from their mirror words in the tables (and the controller's exposure while
// automatic exposure is off).
void readBackSettings(CameraSettings& settings, const ParameterTables& tables,
                      const double* controllerExposure);

// Mirror words in the tables from the settings.
void storeSettingsInTables(const CameraSettings& settings, ParameterTables& tables);

}  // namespace vxcam
