#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/camera_rig.h"
#include "media/compressors.h"
#include "media/device_categories.h"

// The machine vxcap's capture commands run on, as a capture application finds it: a
// simulated camera plugged in, its driver brought up and the camera listed among the video
// input devices under the installation's name, a simulated microphone among the audio input
// devices, and the platform's media components registered. Message boxes are printed on
// stderr. The commands then reach the camera only through Vidflow.
namespace vxcap {

struct MachineOptions {
    vxcam::sim::Scene scene = vxcam::sim::Scene::ColourBars;
    bool microphone = true;
};

class CaptureMachine {
public:
    CaptureMachine() = default;
    ~CaptureMachine();
    CaptureMachine(const CaptureMachine&) = delete;
    CaptureMachine& operator=(const CaptureMachine&) = delete;

    // False, with a message on stderr, when the camera could not be brought up.
    bool start(const char* command, const MachineOptions& options = {});

private:
    std::unique_ptr<vxcam::host::CameraRig> rig_;
    std::optional<media::DeviceId> microphone_;
    media::RegisteredCompressors compressors_;
};

}  // namespace vxcap
