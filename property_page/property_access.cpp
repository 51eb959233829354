/*
 * Sends one get or set of a camera-settings property to the device the module currently names.
 * send takes a counted reference to that device and asks it for IKsObject to get its kernel
 * handle. It then looks up KsSynchronousDeviceControl in the proxy module and issues
 * IOCTL_KS_PROPERTY with one request that serves as both input and output buffer. getProperty and
 * setProperty only choose the request's flag and translate the outcome.
 */
#include "property_page/property_access.h"

#include <cstring>

#include "com/com_ptr.h"
#include "com/module_registry.h"
#include "ks/device_control.h"
#include "ks/ks_object.h"
#include "property_page/module_state.h"
#include "ui/message_box.h"
#include "vxcam/camera_property_set.h"

namespace vxprop {
namespace {

// Windows message-box style for the warning icon.
constexpr uint32_t kIconWarning = 0x30;

enum class Outcome { Failed, Done };

Outcome send(uint32_t id, uint32_t flags, int32_t* value) {
    // The reference taken here keeps the device alive for the whole request, even if its page goes
    // away meanwhile.
    com::ComPtr<com::IUnknown> device = ModuleState::instance().device();
    if (!device) {
        return Outcome::Failed;
    }
    com::ComPtr<ks::IKsObject> object;
    if (com::failed(device->QueryInterface(ks::IKsObject::kIid, object.putVoid())) || !object) {
        return Outcome::Failed;
    }
    sc::HANDLE handle = object->KsGetObjectHandle();
    if (handle == nullptr) {
        return Outcome::Failed;
    }
    // The proxy module is loaded on every request, so a missing proxy shows its warning box each
    // time.
    com::ModuleHandle proxy = com::loadModule(ks::kKsProxyModule);
    if (proxy == nullptr) {
        ui::MessageBoxA(nullptr, "LoadLibrary(\"KsProxy.ax\") fail ", "PropertyPage Error !", kIconWarning);
        return Outcome::Failed;
    }
    auto control = reinterpret_cast<ks::KsSynchronousDeviceControlFunction>(
        com::moduleSymbol(proxy, ks::kKsSynchronousDeviceControl));
    if (control == nullptr) {
        return Outcome::Failed;
    }
    // The same buffer is passed as input and output, so the device's answer replaces
    // request.value.
    vxcam::camera_set::Request request{};
    request.set = vxcam::camera_set::kCameraSettings;
    request.id = id;
    request.flags = flags;
    request.value = *value;
    uint32_t bytes = 0;
    const com::HRESULT hr = control(handle, ks::IOCTL_KS_PROPERTY, &request, sizeof request, &request,
                                    sizeof request, &bytes);
    // Any result other than S_OK, including other success codes, counts as a failure and leaves
    // *value untouched.
    if (hr != com::S_OK) {
        return Outcome::Failed;
    }
    *value = request.value;
    return Outcome::Done;
}

}  // namespace

bool getProperty(uint32_t id, int32_t* value) {
    // Reads into a local so that the caller's value is written only after a successful request.
    int32_t read = 0;
    if (send(id, vxcam::camera_set::kTypeGet, &read) != Outcome::Done) {
        return false;
    }
    *value = read;
    return true;
}

bool setProperty(uint32_t id, int32_t value) {
    return send(id, vxcam::camera_set::kTypeSet, &value) == Outcome::Done;
}

}  // namespace vxprop
