// The user's settings to the capture objects and back.
#include <algorithm>
#include <cstring>

#include "core/settings_registry.h"
#include "imaging/camera_controller.h"
#include "imaging/frame_pipeline.h"
#include "usb/camera_device.h"

namespace vxcam {
namespace {

constexpr uint8_t kGpioProbe = 0x88;  // written to register 0x02 to read the GPIO inputs back

}  // namespace

void CameraDevice::storeSetting(uint32_t id, uint32_t value) {
    if (id >= kSettingCount) {
        return;
    }
    kernel::MutexLock lock(modelLock);
    settings.word[id] = value;
}

void CameraDevice::storeFrameName(const char* name, size_t length) {
    constexpr size_t kPrefix = sizeof kDosDevicesPrefix - 1;
    length = std::min<size_t>(length, kFramePathMax - kPrefix);
    kernel::MutexLock lock(modelLock);
    std::memcpy(settings.framePath + kPrefix, name, length);
    settings.framePath[kPrefix + length] = '\0';
}

void CameraDevice::applySettings(bool apply, bool deferred) {
    kernel::MutexLock lock(modelLock);
    CameraController* control = controller.get();
    if (!apply) {
        double exposure = 0.0;
        const double* current = nullptr;
        if (control != nullptr) {
            exposure = double(control->Exposure().Values().manualExposure);
            current = &exposure;
        }
        // Settings handed to the frame thread and not yet taken are newer than the tables:
        // reading back then would undo them (a stopped camera takes them only at its next
        // start).
        if (!settingsPending()) {
            readBackSettings(settings, tables, current);
        }
        if (settings[kAuxLedMode] == 0) {
            uint8_t gpio = kGpioProbe;
            if (writeRegister(0x02, gpio) && bridgeAccess(0, 2, 0x02, &gpio)) {
                settings.word[35] = gpio & 0x01;
                settings.word[36] = gpio & 0x02;
                settings.word[37] = gpio & 0x04;
            }
        }
        return;
    }

    // The switches take effect at once.
    if (control != nullptr) {
        const bool wasManual = tables.ae[0] == 0;
        control->Exposure().SetAutoExposure(settings[kExposureAuto] != 0);
        if (wasManual && settings[kExposureAuto] == 0) {
            control->Exposure().SetManualExposure(int32_t(settings[kExposure] / 10000));
        }
        control->SetEnabled(settings[kWhiteBalanceAuto] != 0);
        control->Exposure().SetLowLight(settings[kLowLight] != 0);
        control->SetAuxLedMode(int32_t(settings[kAuxLedMode]));
    }
    if (pixelOutput) {
        pixelOutput->SetMirror(settings[kMirror] != 0);
        const bool flip = settings[kVerticalFlip] != 0;
        pixelOutput->SetFlip(tables.shell[3] == 1 ? !flip : flip);
    }
    tables.ae[0] = settings[kExposureAuto];
    if (settings[kExposureAuto] == 0) {
        tables.ae[4] = settings[kExposure];
    }
    tables.awb[0] = settings[kWhiteBalanceAuto];
    tables.ae[13] = settings[kLowLight];
    tables.asc[3] = settings[kAuxLedMode];
    tables.shell[1] = settings[kMirror];
    tables.shell[2] = settings[kVerticalFlip];
    if (deferred) {
        signalEvent(kEventSettings);  // the image controls follow with the next frame
        return;
    }
    storeSettingsInTables(settings, tables);
    if (settings[kAuxLedMode] == 0) {
        // The GPIO outputs as the read-back found them, over the probe pattern.
        const uint8_t gpio = uint8_t(kGpioProbe | (settings.word[35] & 0x01) |
                                     (settings.word[36] & 0x02) | (settings.word[37] & 0x04));
        writeRegister(0x02, gpio);
        writeRegister(0x02, gpio);
    }
}

}  // namespace vxcam
