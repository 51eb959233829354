// The exposure loop of the OV7630: exposure in lines of a frame whose line count is fixed, so
// a longer exposure stretches the frame by lengthening the line (0x2A/0x2B, in steps of two
// clocks). No manual branch, no gain kept over a change of half-periods, no frame-rate floor.
#include <algorithm>

#include "imaging/class_exposure_loops.h"
#include "imaging/control_math.h"
#include "imaging/periodic_exposure_loop.h"
#include "imaging/prescaled_exposure_loop.h"
#include "sensors/ov7630_sensor.h"
#include "sensors/timing_arithmetic.h"

namespace vxcam {

namespace {

using control::truncToInt;
using timing::TruncClocks;

constexpr int32_t kExposureOptions = 2;
constexpr int32_t kGainOptions = 4;
constexpr uint32_t kShortestLine = 764;  // pixel clocks of a line without extra clocks

class OV7630Loop final : public PrescaledExposureLoop<SensorOV7630> {
public:
    constexpr OV7630Loop()
        : PrescaledExposureLoop({.unit = Unit::Lines,
                                 .dividerAt = DividerAt::Sensor,
                                 .dividerField = ov7630::kPrescaler,
                                 .dividerSteps = SensorOV7630::kPrescalerSettings,
                                 .refreshesApplied = true,
                                 .clearsSkipOutput = true,
                                 .exposureOptions = kExposureOptions,
                                 .gainOptions = kGainOptions,
                                 .colour = {.greyOptions = serial_options::kColourGains,
                                            .manualOptions = serial_options::kColourGains}}) {}

private:
    bool AutomaticBranch(Frame& f) const override {
        const ExposureState::Members& ae = f.exposure.Values();
        const double e = ae.egTarget;
        const int32_t n = ae.flickerRate;
        Timing t;
        if (n <= 0 || !ChooseTiming(f, e, t)) {
            return false;
        }
        const SensorOV7630& sensor = Of(f);
        // The line the frame-rate choice set holds for its own prescaler only.
        const uint32_t lineClocks = t.divider == sensor.FirstDivider()
                                        ? uint32_t(std::max(sensor.LineClocks(), 0))
                                        : kShortestLine;
        const uint32_t frameLines = sensor.FrameLengthValue();
        if (frameLines == 0) {
            return false;
        }
        const int32_t k = std::max({truncToInt(double(n) * e), 1, ae.minPeriods});
        const double time = ae.indoor ? double(k) / double(n) : e;
        // A frame of frameLines lines lasting the exposure time, when lines of lineClocks
        // clocks are too short for it.
        const uint32_t clocks = TruncClocks(time * double(t.clock));
        const uint32_t lineLength = std::max(
            clocks >= lineClocks * frameLines ? clocks / frameLines : lineClocks, kShortestLine);
        t.lineClocks = lineLength;
        t.lineTime = double(lineLength) / double(t.clock);
        const uint32_t exposure = std::max<uint32_t>(TruncClocks(time / t.lineTime), 1);
        f.state.unitsPerHalfPeriod = ae.indoor ? UnitsPerHalfPeriod(t, n) : 1;
        const double gain = e / (double(exposure) * t.lineTime);
        Record(f, exposure, gain);

        const uint32_t extra = lineLength - kShortestLine;
        FieldWriteList list;
        appendIfChanged(f, list, ov7630::kLineExtraHigh, uint16_t((extra >> 8) & 3));
        appendIfChanged(f, list, ov7630::kLineExtraLow, uint16_t(extra & 0xFE));
        if (list.Count() != 0) {
            f.sensor.WriteFields(list, serial_options::kNone);
        }
        WriteAutomatic(f, t, exposure, gain);
        FinishAutomatic(f);
        return true;
    }

    static void appendIfChanged(Frame& f, FieldWriteList& list, uint32_t field, uint16_t value) {
        uint16_t cached = 0;
        f.sensor.ReadField(field, cached, false);
        if (cached != value) {
            list.Append(field, value);
        }
    }
};

const OV7630Loop kOV7630{};

}  // namespace

const ExposureLoop* OV7630ExposureLoop() { return &kOV7630; }

}  // namespace vxcam
