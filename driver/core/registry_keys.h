#pragma once

#include <cstdint>

namespace vxcam {

// The driver's registry keys.
inline constexpr char kBaseKey[] = "\\Registry\\MACHINE\\System\\Corvane\\PCCAM\\vxcam";
inline constexpr char kCurrentSettingsKey[] =
    "\\Registry\\MACHINE\\System\\Corvane\\PCCAM\\vxcam\\CurrentSettings";
inline constexpr char kDefaultSettingsKey[] =
    "\\Registry\\MACHINE\\System\\Corvane\\PCCAM\\vxcam\\DefaultSettings\\";

inline constexpr uint32_t kSensorTypeCount = 11;

// Sensor names by sensor type; each names its per-sensor defaults key.
inline constexpr const char* kSensorNames[kSensorTypeCount] = {
    "HV7131R", "HV7131GP", "MI0360",  "MI0360B", "MT9V111", "OV7648",
    "OV7630",  "IGT99268", "OV7660", "ICM105C", "PAS202",
};

// Longest registry path the driver builds, terminator included.
inline constexpr uint32_t kRegistryPathMax = 512;

}  // namespace vxcam
