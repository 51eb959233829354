// Configuration of the capture objects for the format being started: tuning tables to their
// owners, the controller started, the capture window with digital zoom, frame rate and output.
#include <algorithm>
#include <cmath>

#include "core/command_channel.h"
#include "core/device_extension.h"
#include "imaging/asic_tuning.h"
#include "imaging/camera_controller.h"
#include "imaging/frame_pipeline.h"
#include "kernel/interlocked.h"
#include "sensors/sensor.h"
#include "usb/camera_device.h"

namespace vxcam {
namespace {

constexpr uint32_t kFullWidth = 640;  // size-table entry 4: the sensor's whole picture
constexpr uint32_t kFullHeight = 480;
constexpr uint32_t kMaxPlaneWidth = 1296;
constexpr uint32_t kMaxPlaneHeight = 976;
constexpr uint32_t kSensorIgt99268 = 7;
constexpr double kDefaultFrameRate = 30.0;
constexpr double kBulkFrameRateLimit = 15.0;
constexpr double kMinFrameRate = 5.0;

uint32_t roundUp16(int32_t v) { return uint32_t((std::max(v, 0) + 15) / 16 * 16); }

// The IGT99268 runs at a few fixed rates only.
double quantiseIgtRate(double rate, bool lowLight) {
    if (lowLight) {
        return rate > 7.5 ? 7.5 : 5.0;
    }
    for (double step : {15.0, 12.0, 10.0, 7.5}) {
        if (rate > step) {
            return step;
        }
    }
    return 5.0;
}

}  // namespace

// The correction list is read once per controller. To keep a copy in the registry the serial
// clock is switched on for the read when the tuning leaves it off, and off again after it.
void CameraDevice::readEeprom(CameraController& control) {
    if (deviceExtension == nullptr || deviceExtension->dumpEeprom == 0) {
        control.ReadEeprom();
        return;
    }
    AsicModel& bridge = *control.Bridge();
    const bool clockOff = tables.asic[AsicTuning::kSerialClock] == 0;
    if (clockOff) {
        bridge.SetSerialClock(1);
    }
    control.ReadEeprom();
    if (clockOff) {
        bridge.SetSerialClock(0);
    }
    int32_t count = 0;
    const uint16_t* x = nullptr;
    const uint16_t* y = nullptr;
    if (const EepromModel* eeprom = control.Eeprom()) {
        eeprom->GetDefectList(count, x, y);
        storeEepromData(count, x, y);
    }
}

NTSTATUS CameraDevice::configureForFormat(const ks::KS_VIDEOINFOHEADER* format, bool created) {
    if (!controller || !pixelOutput || format == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    CameraController& control = *controller;
    AsicModel& bridge = *control.Bridge();

    // Tuning tables to their owners.
    control.LoadAscSettings(tables.asc);
    control.GetSensor()->LoadSettings(tables.sensor);
    const AsicTuning tuning = AsicTuning::FromWords(tables.asic);
    bridge.LoadTuning(&tuning);
    control.Exposure().LoadAeSettings(tables.ae);
    control.LoadAwbSettings(tables.awb);
    pixelOutput->LoadShell({tables.shell[0], tables.shell[1], tables.shell[2], tables.shell[3]});
    bridge.SetChipVariant(int32_t(identity.bridgeVariant));

    bool woke = false;
    if (!control.Initialise(woke) || !woke) {
        return STATUS_UNSUCCESSFUL;
    }
    if (created) {
        readEeprom(control);
    }

    const int32_t width = format->bmiHeader.biWidth;
    const int32_t height = std::abs(format->bmiHeader.biHeight);
    const auto* size = std::find_if(kSizes.begin(), kSizes.end(), [&](const auto& s) {
        return int64_t(s[0]) == width && int64_t(s[1]) == height;
    });
    if (size == kSizes.end()) {
        return STATUS_UNSUCCESSFUL;
    }
    sizeIndex = uint32_t(size - kSizes.begin());
    setZoomWindow(settings[kZoom], false, false);

    control.SetRegister18Bit7(true);
    control.ConfigureCamera();
    pixelOutput->ResetForConfiguration();

    // Frame rate: what the link carries, what the caller asked for, what the size allows.
    const uint32_t alternate =
        std::min<uint32_t>(streamingAlternate, CameraController::kBandwidthSettings - 1);
    const double limit = kernel::atomicLoad(&useIsochronous) != 0
                             ? double(CameraController::kPacketSize[alternate]) * 35000.0 /
                                   (double(windowWidth) * double(windowHeight) * 3.0)
                             : kBulkFrameRateLimit;
    double rate = kDefaultFrameRate;
    if (format->AvgTimePerFrame > 0) {
        rate = std::trunc(10'000'000.0 / double(format->AvgTimePerFrame));
    }
    rate = std::min(rate, limit);
    const bool large = (windowWidth >= kFullWidth && tables.asic[AsicTuning::kClockMode] == 0) ||
                       width > int32_t(kFullWidth) || height > int32_t(kFullHeight);
    if (large) {
        rate = std::max(rate >= 15.0 ? 14.0 : rate, kMinFrameRate);
    } else {
        rate = rate >= 30.0 ? 28.0 : std::max(rate, kMinFrameRate);
    }
    if (identity.sensorType == kSensorIgt99268) {
        rate = quantiseIgtRate(rate, settings[kLowLight] != 0);
    }
    control.ChooseFrameRate(rate);

    // Output: RGB24 bitmaps are bottom-up, so their flip is the setting inverted.
    const bool rgb = format->bmiHeader.biBitCount == 24;
    tables.shell[3] = rgb ? 1 : 0;
    pixelOutput->SetRgbOutput(rgb);
    pixelOutput->SetMirror(settings[kMirror] != 0);
    const bool flip = settings[kVerticalFlip] != 0;
    pixelOutput->SetFlip(rgb ? !flip : flip);
    pixelOutput->SetOrientation(0);
    return STATUS_SUCCESS;
}

void CameraDevice::setZoomWindow(uint32_t zoom, bool scaler, bool skipSensorWindow) {
    if (!controller || !pixelOutput) {
        return;
    }
    const int32_t w4 = int32_t(kFullWidth);
    const int32_t h4 = int32_t(kFullHeight);
    const int32_t wi = int32_t(kSizes[sizeIndex][0]);
    const int32_t hi = int32_t(kSizes[sizeIndex][1]);
    const bool vga = settings[kVgaSubSample] != 0;

    int32_t base = h4 * 128 / hi;
    int32_t effective = base;
    if (base >= 128) {
        int32_t maxZoom = 0;
        if (base <= 256) {
            base = base / 2 * 2;
            maxZoom = (base - 128) / 2 + 64;
        } else {
            base = std::min(base, 512) / 4 * 4;
            maxZoom = (base - 256) / 4 + 128;
        }
        const int32_t z = std::clamp(int32_t(std::min<uint32_t>(zoom, 0x7FFFFFFF)), 0, maxZoom);
        const int32_t d = maxZoom - z;
        effective = d <= 64 ? d + 64 : d <= 128 ? 2 * d : 4 * d - 256;
    }
    int32_t s1 = 0;
    int32_t s2 = 0;
    if (vga) {
        s2 = effective > 256 ? 2 : effective > 128 ? 1 : 0;
    } else {
        s1 = effective > 128 ? 1 : 0;
        // The bridge halves at most; the sizes below 320 x 240 need the rest done in
        // software, since the scaler only enlarges (a scale above 128 is refused).
        s2 = (effective >> s1) > 128 ? 1 : 0;
    }
    const int32_t t = (effective >> s1) >> s2;

    const int32_t cropW = base * wi / 128;
    const int32_t cropH = base * hi / 128;
    int32_t x0 = (w4 - cropW) >> 1;
    int32_t y0 = (h4 - cropH) >> 1;
    int32_t dx = (cropW - effective * wi / 128) / 2;
    int32_t dy = (cropH - effective * hi / 128) / 2;

    windowWidth = roundUp16(cropW >> s1);
    windowHeight = roundUp16(cropH >> s1);
    const int32_t winW = int32_t(windowWidth) << s1;
    const int32_t winH = int32_t(windowHeight) << s1;
    if (x0 + winW > w4) {
        dx += x0 + winW - w4;
        x0 = w4 - winW;
    }
    dx += x0 & 1;
    x0 &= ~1;
    if (y0 + winH > h4) {
        dy += y0 + winH - h4;
        y0 = h4 - winH;
    }
    dy += y0 & 1;
    dx >>= s1;
    dy >>= s1;

    if (!skipSensorWindow) {
        controller->ApplyWindow(winW, winH, std::max(x0, 0), std::max(y0, 0) & ~1, false, s1);
    }
    pixelOutput->SetGeometry(kMaxPlaneWidth, kMaxPlaneHeight, uint32_t(std::max(dx, 0)),
                             uint32_t(std::max(dy, 0)), windowWidth, windowHeight, uint32_t(wi),
                             uint32_t(hi), uint32_t(s2), uint32_t(t), scaler);
}

}  // namespace vxcam
