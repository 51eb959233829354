// The camera's side of the picture-effect module: the effect on each delivered picture and
// the user's frame file, both under the driver-wide overlay mutex.
#include "effects/effect_module.h"
#include "kernel/system_time.h"
#include "usb/camera_device.h"

namespace vxcam {

void CameraDevice::applyEffect(uint8_t* destination, const ks::KS_VIDEOINFOHEADER& format) {
    const auto effect = uint8_t(settings[kEffect] & 0xFF);
    const ks::KS_BITMAPINFOHEADER& bmi = format.bmiHeader;
    const int32_t width = bmi.biWidth;
    const int32_t height = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
    int64_t timeout = kernel::relativeMilliseconds(effects::kOverlayWaitMs);
    kernel::Mutex& mutex = effects::overlayMutex();
    if (mutex.acquire(&timeout) != STATUS_SUCCESS) {
        return;  // another camera holds the module: this picture goes out without its effect
    }
    effects::EffectModule& module = effects::driverEffectModule();
    if (bmi.biBitCount == 24) {
        module.ApplyEffect(destination, width, height, effect);
    } else {
        module.ApplyEffectI420(destination, width, width, height, height, effect);
    }
    mutex.release();
}

NTSTATUS CameraDevice::loadFrameFile() {
    int64_t timeout = kernel::relativeMilliseconds(effects::kOverlayWaitMs);
    kernel::Mutex& mutex = effects::overlayMutex();
    if (mutex.acquire(&timeout) != STATUS_SUCCESS) {
        return STATUS_TIMEOUT;
    }
    const int32_t loaded = effects::driverEffectModule().LoadFrameFile(
        settings.framePath, frameDefaultWeight, 1, &frameKey);
    mutex.release();
    return loaded != 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

}  // namespace vxcam
