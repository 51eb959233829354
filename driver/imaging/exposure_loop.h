#pragma once

#include <cstdint>

namespace vxcam {

class CameraController;

// The per-sensor exposure loop: the last step of CameraController::ProcessFrame, run every
// frame. One loop per sensor class (MI0360 and MI0360B share one). A loop keeps no state of
// its own: what it carries from frame to frame lives in the controller (LoopState, the
// frame-state block, the exposure state), so one constant object per class serves every
// camera and nothing is allocated.
class ExposureLoop {
public:
    virtual ~ExposureLoop() = default;
    virtual void Run(CameraController& camera) const = 0;
};

// The loop for a sensor type; null above type 10 (there is no sensor then, so nothing to
// drive).
const ExposureLoop* ExposureLoopFor(uint32_t sensorType);

}  // namespace vxcam
