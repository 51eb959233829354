#pragma once

#include <cstdint>

#include "kernel/pool.h"
#include "sensors/sensor.h"

namespace vxcam {

// The sensor object for a sensor type (0..10, as device identification numbers them;
// MI0360 and MI0360B share a class), built in pool memory. Empty for a type above 10 or
// when the pool is exhausted. The sensor keeps references to `bridge` and `eeprom`, which
// must outlive it.
kernel::PoolPtr<Sensor> createSensor(uint32_t sensorType, AsicModel& bridge,
                                     EepromModel& eeprom);

}  // namespace vxcam
