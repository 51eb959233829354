/*
 * Maps a sensor type number to its sensor class and builds that class in pool memory, returning an
 * owning pointer to the common Sensor base. createSensor picks the class with a switch, and make
 * constructs it through makePooled and moves ownership into the base pointer.
 */
#include "sensors/sensor_factory.h"

#include "core/driver_memory.h"
#include "sensors/hv7131gp_sensor.h"
#include "sensors/hv7131r_sensor.h"
#include "sensors/icm105c_sensor.h"
#include "sensors/igt99268_sensor.h"
#include "sensors/mi0360_sensor.h"
#include "sensors/mt9v111_sensor.h"
#include "sensors/ov7630_sensor.h"
#include "sensors/ov7648_sensor.h"
#include "sensors/ov7660_sensor.h"
#include "sensors/pas202_sensor.h"

namespace vxcam {

namespace {

// The concrete object is freed through the base (virtual destructor); single inheritance
// keeps the address the pool handed out.
template <typename T>
kernel::PoolPtr<Sensor> make(AsicModel& bridge, EepromModel& eeprom) {
    // release() passes the same pointer to the base-typed owner without a second allocation. An
    // empty result from makePooled (pool exhausted) stays empty here.
    return kernel::PoolPtr<Sensor>(makePooled<T>(bridge, eeprom).release());
}

}  // namespace

kernel::PoolPtr<Sensor> createSensor(uint32_t sensorType, AsicModel& bridge,
                                     EepromModel& eeprom) {
    switch (sensorType) {
    case sensor_type::kHV7131R: return make<SensorHV7131R>(bridge, eeprom);
    case sensor_type::kHV7131GP: return make<SensorHV7131GP>(bridge, eeprom);
    // Both MI0360 variants fall through to one class.
    case sensor_type::kMI0360:
    case sensor_type::kMI0360B: return make<SensorMI0360>(bridge, eeprom);
    case sensor_type::kMT9V111: return make<SensorMT9V111>(bridge, eeprom);
    case sensor_type::kOV7648: return make<SensorOV7648>(bridge, eeprom);
    case sensor_type::kOV7630: return make<SensorOV7630>(bridge, eeprom);
    case sensor_type::kIGT99268: return make<SensorIGT99268>(bridge, eeprom);
    case sensor_type::kOV7660: return make<SensorOV7660>(bridge, eeprom);
    case sensor_type::kICM105C: return make<SensorICM105C>(bridge, eeprom);
    case sensor_type::kPAS202: return make<SensorPAS202>(bridge, eeprom);
    // Any unlisted type gives an empty pointer, which callers must test before use.
    default: return kernel::PoolPtr<Sensor>();
    }
}

}  // namespace vxcam
