#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/device_extension.h"
#include "media/device_categories.h"
#include "sim/simulated_camera.h"
#include "streamclass/stream_class_host.h"
#include "usb/usb_host.h"

// One simulated camera plugged into the substitute platform with the driver loaded: the
// camera on a USB host, its device object described as the bus would, the installation data
// in the registry, and a stream-class adapter through which requests reach the driver.
namespace vxcam::host {

struct RigOptions {
    sim::SimulatedCameraConfig camera;
    uint8_t wdmMinor = 0x20;  // driver-model version 1.xx the platform reports

    // The camera of the installation's product with these USB ids on a bridge of `variant`.
    static RigOptions product(uint16_t idVendor, uint16_t idProduct, uint32_t variant,
                              uint8_t wdmMinor = 0x20);
};

class CameraRig {
public:
    explicit CameraRig(const RigOptions& options = {});
    // Tears the camera down if it is still initialised, then unplugs it.
    ~CameraRig();
    CameraRig(const CameraRig&) = delete;
    CameraRig& operator=(const CameraRig&) = delete;

    // False when the installation data could not be seeded (installError() says why).
    bool installed() const { return installed_; }
    const std::string& installError() const { return installError_; }

    sc::Adapter& adapter() { return *adapter_; }
    sim::SimulatedCamera& camera() { return camera_; }
    usb::UsbHost& usb() { return usb_; }
    DeviceExtension& extension() {
        return *static_cast<DeviceExtension*>(adapter_->deviceExtension());
    }

    NTSTATUS initialize() { return adapter_->initialize(); }
    NTSTATUS initializationComplete();
    NTSTATUS uninitialize() { return adapter_->uninitialize(); }

    // Lists the camera (initialised, initialisation complete) among the machine's video
    // input devices under the installation's friendly name; each bind of its moniker makes a
    // new capture filter. Once only: a second call keeps the first listing. The rig takes the
    // camera out of the list on teardown, before it goes; every filter made from it must have
    // been released by then. The proxy module its property page loads ("KsProxy.ax") is
    // registered with it (see proxy_module.h).
    media::DeviceId registerVideoInput();
    // Takes the camera out of the list (nothing when it is not listed); the number of filters
    // made from it that are still alive.
    size_t unregisterVideoInput();

private:
    sim::SimulatedCamera camera_;
    usb::UsbHost usb_;
    sc::StreamClassHost streamClass_;
    std::unique_ptr<sc::Adapter> adapter_;
    bool installed_ = false;
    std::string installError_;
    std::optional<media::DeviceId> videoInput_;
};

}  // namespace vxcam::host
