#include "imaging/exposure_loop.h"

#include "sensors/sensor.h"

namespace vxcam {

namespace {

// Keeps exposure, gain and colour gains where ConfigureCamera put them.
class FixedExposureLoop final : public ExposureLoop {
public:
    void Run(CameraController& /*camera*/) const override {}
};

const FixedExposureLoop kFixedLoop{};

}  // namespace

const ExposureLoop* ExposureLoopFor(uint32_t sensorType) {
    return sensorType < sensor_type::kCount ? &kFixedLoop : nullptr;
}

}  // namespace vxcam
