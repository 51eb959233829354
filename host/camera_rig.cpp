/*
 * Assembles and tears down one simulated camera on the substitute platform. The constructor sets
 * the driver-model version, seeds the registry, publishes the camera's device properties and plugs
 * it into the USB host, and only then creates the adapter, so the driver meets a described,
 * attached device. Teardown runs the other way: the listing is removed, the adapter is
 * uninitialised if it is still running, the camera is unplugged and its properties are cleared.
 */
#include "host/camera_rig.h"

#include "core/driver_entry.h"
#include "host/camera_installation.h"
#include "host/property_page_module.h"
#include "host/proxy_module.h"
#include "install/products.h"
#include "ks/camera_devices.h"
#include "kernel/device_properties.h"
#include "kernel/interlocked.h"
#include "kernel/wdm_version.h"
#include "sim/camera_products.h"

namespace vxcam::host {

RigOptions RigOptions::product(uint16_t idVendor, uint16_t idProduct, uint32_t variant,
                               uint8_t wdmMinor) {
    RigOptions options;
    // Products unknown to the installation keep the default camera settings, with only the two ids
    // replaced.
    if (const install::Product* product = install::findProduct(idVendor, idProduct)) {
        options.camera = sim::forProduct(*product, variant);
    } else {
        options.camera.idVendor = idVendor;
        options.camera.idProduct = idProduct;
    }
    options.wdmMinor = wdmMinor;
    return options;
}

CameraRig::CameraRig(const RigOptions& options)
    : camera_(options.camera), streamClass_(&DriverEntry) {
    kernel::setWdmVersion(1, options.wdmMinor);
    // A failed install does not stop construction; it is recorded for installed() and
    // installError().
    installed_ = installCamera(&installError_);
    sim::reportDeviceProperties(usb_.deviceObject(), options.camera);
    usb_.plug(camera_);
    adapter_ = streamClass_.createAdapter(usb_.deviceObject(), usb_.deviceObject());
}

CameraRig::~CameraRig() {
    unregisterVideoInput();
    // Uninitialises only while the extension's dispatcher, read atomically, is still set.
    if (adapter_ && kernel::atomicLoad(&extension().dispatcher) != nullptr) {
        adapter_->uninitialize();
    }
    usb_.unplug();
    kernel::clearDeviceProperties(usb_.deviceObject());
}

media::DeviceId CameraRig::registerVideoInput() {
    if (!videoInput_) {
        registerProxyModule();         // what the camera's property page loads
        registerPropertyPageModule();  // the page, as the camera's installation registers it
        videoInput_ = ks::registerCamera(*adapter_, std::u16string(kCameraFriendlyName));
    }
    return *videoInput_;
}

size_t CameraRig::unregisterVideoInput() {
    if (!videoInput_) {
        return 0;
    }
    const size_t alive = ks::unregisterCamera(*videoInput_);
    videoInput_.reset();
    return alive;
}

NTSTATUS CameraRig::initializationComplete() {
    return adapter_->call(adapter_->newRequest(sc::SRB_INITIALIZATION_COMPLETE));
}

}  // namespace vxcam::host
