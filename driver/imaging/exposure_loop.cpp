/*
 * Maps each sensor type to its class's constant exposure loop. MI0360 and MI0360B share one
 * object, and any other type gets null, so callers must check the result before calling Run.
 */
#include "imaging/exposure_loop.h"

#include "imaging/class_exposure_loops.h"
#include "sensors/sensor.h"

namespace vxcam {

const ExposureLoop* ExposureLoopFor(uint32_t sensorType) {
    switch (sensorType) {
    case sensor_type::kHV7131R: return HV7131RExposureLoop();
    case sensor_type::kHV7131GP: return HV7131GPExposureLoop();
    case sensor_type::kMI0360:
    case sensor_type::kMI0360B: return MI0360ExposureLoop();
    case sensor_type::kMT9V111: return MT9V111ExposureLoop();
    case sensor_type::kOV7648: return OV7648ExposureLoop();
    case sensor_type::kOV7630: return OV7630ExposureLoop();
    case sensor_type::kIGT99268: return IGT99268ExposureLoop();
    case sensor_type::kOV7660: return OV7660ExposureLoop();
    case sensor_type::kICM105C: return ICM105CExposureLoop();
    case sensor_type::kPAS202: return PAS202ExposureLoop();
    // Covers every value outside the ten listed types, including corrupted or uninitialised ones.
    default: return nullptr;
    }
}

}  // namespace vxcam
