// The exposure loop of the IGT99268. The chip runs its own exposure and white balance; the
// loop writes its modes on the first frame after a configuration and then whenever the
// user's switches change, and hands the bridge the
// colour gains every frame. It never steps the exposure state or the white-balance engine and
// leaves the period counter, the luminance history and the frame-state block alone.
#include <cstddef>

#include "imaging/camera_controller.h"
#include "imaging/class_exposure_loops.h"
#include "sensors/igt99268_sensor.h"

namespace vxcam {

namespace {

using sensor_text::fieldOf;
using igt99268::kFields;

constexpr int32_t kColourOptions = 4;

struct Write {
    uint32_t field;
    uint16_t value;
};

// Automatic exposure on, and off (the chip's fixed exposure settings).
constexpr uint32_t kExposureMode = fieldOf(kFields, 0x8D, 5, 0);
constexpr Write kAutoExposureOn[] = {{kExposureMode, 7}};
constexpr Write kAutoExposureOff[] = {{kExposureMode, 4},
                                      {fieldOf(kFields, 0x9B, 7, 0), 18},
                                      {fieldOf(kFields, 0x9C, 7, 0), 2},
                                      {fieldOf(kFields, 0xA1, 6, 0), 58},
                                      {fieldOf(kFields, 0xA2, 7, 0), 64}};

// Low-light mode: written first, then the rows below in order, with the value for on or off.
// The frame lines (0x16/0x17) come from the frame length when low light is switched off.
constexpr Write kLowLightFirst = {fieldOf(kFields, 0x9D, 6, 0), 93};
struct LowLightRow {
    uint32_t field;
    uint16_t on;
    uint16_t off;
};
constexpr LowLightRow kLowLight[] = {
    {igt99268::kFrameLinesHigh, 4, 0},  // off: (frame lines - 1) >> 8
    {igt99268::kFrameLinesLow, 0, 0},   // off: (frame lines - 1) & 0xFF
    {fieldOf(kFields, 0x18, 7, 0), 1, 0},
    {fieldOf(kFields, 0x19, 7, 0), 48, 176},
    {fieldOf(kFields, 0x2A, 7, 0), 59, 61},
    {fieldOf(kFields, 0x2B, 1, 0), 0, 0},
    {fieldOf(kFields, 0x2C, 7, 0), 187, 191},
    {fieldOf(kFields, 0x2D, 1, 0), 2, 2},
    {fieldOf(kFields, 0x2E, 7, 0), 26, 20},
    {fieldOf(kFields, 0x2F, 3, 0), 0, 0},
    {fieldOf(kFields, 0x30, 7, 0), 220, 250},
    {fieldOf(kFields, 0x31, 3, 0), 3, 1},
    {fieldOf(kFields, 0x29, 5, 0), 1, 3},
    {fieldOf(kFields, 0xDB, 7, 0), 95, 0},
    {fieldOf(kFields, 0xDC, 1, 0), 0, 3},
    {fieldOf(kFields, 0xDD, 7, 0), 159, 39},
    {fieldOf(kFields, 0xE5, 7, 0), 158, 190},
    {fieldOf(kFields, 0xEF, 7, 0), 133, 36},
};

// The chip's automatic white balance on (0xA5) or off (0xA4).
constexpr uint32_t kWhiteBalanceMode = fieldOf(kFields, 0x65, 7, 0);
constexpr uint16_t kWhiteBalanceOn = 0xA5;
constexpr uint16_t kWhiteBalanceOff = 0xA4;

template <size_t N>
void writeAll(Sensor& sensor, const Write (&writes)[N]) {
    for (const Write& w : writes) {
        sensor.WriteField(w.field, w.value, serial_options::kNone);
    }
}

class IGT99268Loop final : public ExposureLoop {
public:
    void Run(CameraController& camera) const override {
        auto* sensor = dynamic_cast<SensorIGT99268*>(camera.GetSensor());
        if (sensor == nullptr) {
            return;  // a sensor of another class (a test double): left as configured
        }
        // The last switches seen are the controller's, not the driver's: a second camera
        // must neither see this one's switches as its own nor miss its own first change.
        CameraController::ModeSwitches& seen = camera.Loop().seenModes;
        const ExposureState::Members& ae = camera.Exposure().Values();
        const WhiteBalanceEngine::Members& wb = camera.Values();
        // After a configuration every mode is written, whatever was seen before it.
        const bool all = !seen.written;
        seen.written = true;

        if (all || ae.autoExposure != seen.autoExposure) {
            seen.autoExposure = ae.autoExposure;
            if (ae.autoExposure) {
                writeAll(*sensor, kAutoExposureOn);
            } else {
                writeAll(*sensor, kAutoExposureOff);
            }
        }

        if (all || ae.lowLight != seen.lowLight) {
            seen.lowLight = ae.lowLight;
            // A frame length of 0 (no frame rate chosen yet) counts as one line.
            const uint32_t frameLines = sensor->GetFrameLength();
            const uint32_t last = frameLines > 0 ? frameLines - 1 : 0;
            sensor->WriteField(kLowLightFirst.field, kLowLightFirst.value, serial_options::kNone);
            for (const LowLightRow& row : kLowLight) {
                uint16_t value = ae.lowLight ? row.on : row.off;
                if (!ae.lowLight && row.field == igt99268::kFrameLinesHigh) {
                    value = uint16_t((last >> 8) & 0x0F);
                } else if (!ae.lowLight && row.field == igt99268::kFrameLinesLow) {
                    value = uint16_t(last & 0xFF);
                }
                sensor->WriteField(row.field, value, serial_options::kNone);
            }
        }

        if (all || wb.enabled != seen.whiteBalance) {
            seen.whiteBalance = wb.enabled;
            sensor->WriteField(kWhiteBalanceMode, wb.enabled ? kWhiteBalanceOn : kWhiteBalanceOff,
                               serial_options::kNone);
        }

        if (wb.enabled) {
            sensor->SetColourGains(1.0, 1.0, 1.0, kColourOptions);
        } else {
            sensor->SetColourGains(wb.manualGain.r, wb.manualGain.g, wb.manualGain.b,
                                   kColourOptions);
        }
    }
};

const IGT99268Loop kIGT99268{};

}  // namespace

const ExposureLoop* IGT99268ExposureLoop() { return &kIGT99268; }

}  // namespace vxcam
