#include "host/camera_rig.h"

#include "core/driver_entry.h"
#include "host/device_description.h"
#include "kernel/device_properties.h"
#include "kernel/interlocked.h"
#include "kernel/wdm_version.h"

namespace vxcam::host {

CameraRig::CameraRig(const RigOptions& options)
    : camera_(options.camera), streamClass_(&DriverEntry) {
    kernel::setWdmVersion(1, options.wdmMinor);
    installed_ = installCamera(&installError_);
    describeDevice(usb_.deviceObject(), options.camera.idVendor, options.camera.idProduct,
                   options.composite);
    usb_.plug(camera_);
    adapter_ = streamClass_.createAdapter(usb_.deviceObject(), usb_.deviceObject());
}

CameraRig::~CameraRig() {
    if (adapter_ && kernel::atomicLoad(&extension().dispatcher) != nullptr) {
        adapter_->uninitialize();
    }
    usb_.unplug();
    kernel::clearDeviceProperties(usb_.deviceObject());
}

NTSTATUS CameraRig::initializationComplete() {
    return adapter_->call(adapter_->newRequest(sc::SRB_INITIALIZATION_COMPLETE));
}

}  // namespace vxcam::host
