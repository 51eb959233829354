#pragma once

#include <cstdint>
#include <span>

#include "imaging/camera_controller.h"
#include "imaging/exposure_loop.h"

namespace vxcam {

// The exposure loop most sensor classes share. Every frame it records the mean luminance of
// the frame's place in the exposure period; once a period (or at once after a frame-rate
// change) it steps the exposure state and turns its exposure-gain product into a clock
// divider, an exposure and a gain for the sensor; around that it paces the white-balance
// engine and applies its colour gains, and marks transition frames whose picture is not
// delivered.
//
// A class loop derives from it with its Profile and overrides the hooks where its sensor
// differs (clock per divider step, units per flicker half-period, the register writes). The
// loop object is constant and shared by every camera of its class: all state is in the
// controller.
class PeriodicExposureLoop : public ExposureLoop {
public:
    void Run(CameraController& camera) const final;

    // How the sensor counts its exposure.
    enum class Unit : uint8_t { PixelClocks, Lines };

    // Where the divider the search picks is written.
    enum class DividerAt : uint8_t {
        None,    // the class has no divider to move
        Sensor,  // a sensor field, with options 0
        Bridge,  // the bridge's clock divider (field 52)
    };

    // A luminance the transition check compares.
    struct LumaRef {
        bool predicted = false;  // predictedY rather than lumaHistory[index]
        uint32_t index = 0;
    };
    static constexpr LumaRef History(uint32_t i) { return {false, i}; }
    static constexpr LumaRef Predicted() { return {true, 0}; }

    // At period counter `counter`, after an exposure change: the picture of the frame before
    // (lumaHistory[counter - 1]) is a transition frame when a and b differ and it lies more
    // than 5 % below the lower or above the higher of them.
    struct TransitionRule {
        uint32_t counter = 0;
        LumaRef a;
        LumaRef b;
    };

    struct ColourRules {
        // The white-balance step runs with the exposure state's step and its gains are
        // applied at counter 0 after the exposure branches, every period (Micron chips, whose
        // global gain reaches the chip only with the colour gains). Otherwise the step runs
        // at counter 0 and the gains are applied at counter 1.
        bool withExposureStep = false;
        // Step and apply wait until the exposure has settled (not adjusting; for the apply
        // also no dark frames counted).
        bool waitForSettled = true;
        // The automatic branch's frames apply the colour gains as well (its global gain
        // reaches the chip with them).
        bool applyAfterAutomatic = false;
        // The grey-world gains are written only when the last step took that branch.
        bool greyOnlyWhenActive = true;
        int32_t greyOptions = 1;
        int32_t manualOptions = 1;
    };

    struct Profile {
        Unit unit = Unit::Lines;
        DividerAt dividerAt = DividerAt::None;
        uint32_t dividerField = 0;  // sensor field, for DividerAt::Sensor
        uint32_t dividerSteps = 0;  // entries of the sensor's longest-exposure table
        // The divider the search keeps when it tries none: the sensor's first divider rather
        // than step 0.
        bool searchKeepsFirstDivider = false;
        bool hasManualBranch = false;
        // The manual branch also publishes the units of one flicker half-period.
        bool manualSetsUnits = false;
        // Indoors, the automatic branch notes whether the exposure value changed (for the
        // transition check).
        bool tracksExposureChange = false;
        // Without a change to make, the period start still records the gain and exposure
        // the sensor holds.
        bool refreshesApplied = false;
        // skipOutput is cleared every frame (the other classes leave it as configured).
        bool clearsSkipOutput = false;
        int32_t exposureOptions = 0;
        int32_t gainOptions = 0;
        std::span<const TransitionRule> transitions{};
        ColourRules colour{};
    };

    // The clocks an exposure time is counted in, for a divider step.
    struct Timing {
        int32_t divider = 0;     // the step the search chose
        int32_t rateStep = 0;    // the step GetFrameRateForExposure is given
        uint32_t clock = 0;      // pixel clock at that step, Hz
        uint32_t lineClocks = 0; // pixel clocks per line (line classes)
        double lineTime = 0.0;   // seconds per line (line classes)
    };

    // What one frame of the loop works on.
    struct Frame {
        CameraController& camera;
        Sensor& sensor;
        CameraController::LoopState& loop;
        FrameState& state;
        ExposureState& exposure;
        uint32_t counter = 0;
        bool automaticRan = false;
    };

protected:
    explicit constexpr PeriodicExposureLoop(const Profile& profile) : profile_(profile) {}

    const Profile& profile() const { return profile_; }

    // --- Hooks. ---

    // The camera's sensor when it is of the loop's class, else null: a sensor of another
    // class (a test double) is left as configured.
    virtual Sensor* ClassSensor(CameraController& camera) const = 0;
    // The longest exposure, in seconds, divider step i allows.
    virtual double MaxExposureTime(const Frame& f, uint32_t i) const = 0;
    // Pixel clock at divider step d; 0 when the step gives none.
    virtual uint32_t ClockAt(Frame& f, int32_t d) const = 0;
    // Units of exposure in one flicker half-period (1/n seconds).
    virtual int32_t UnitsPerHalfPeriod(const Timing& t, int32_t n) const = 0;
    // The exposure for j flicker half-periods.
    virtual uint32_t ExposureForHalfPeriods(const Timing& t, int32_t j, int32_t n) const;
    // The step GetFrameRateForExposure is given for divider step d.
    virtual int32_t RateStep(int32_t d) const { return d; }
    // The writes of the automatic branch, after the step's values are recorded: by default
    // the divider, SetExposure, SetGain.
    virtual void WriteAutomatic(Frame& f, const Timing& t, uint32_t exposure, double gain) const;
    // The automatic branch; false when it could not run (a clock, line or frame of 0).
    virtual bool AutomaticBranch(Frame& f) const;
    // Around the period start (the MI0360 marks it on the chip).
    virtual void BeginPeriod(Frame& /*f*/) const {}
    virtual void EndPeriod(Frame& /*f*/) const {}
    // Every frame, after the exposure step (the two-step gain of the OV7660 and ICM105C).
    virtual void EveryFrame(Frame& /*f*/) const {}
    // After the grey-world gains were written (the PAS202 latches them).
    virtual void AfterGreyGains(Frame& /*f*/) const {}

    // --- Steps the hooks build on. ---

    // Divider search for exposure time t, clock, line length and line time; false when a
    // clock or line of 0 would be divided by.
    bool ChooseTiming(Frame& f, double t, Timing& out) const;
    // The first divider step whose longest exposure exceeds t, moved on by the frame-rate
    // step's further steps that also fit; the last step when none fits.
    int32_t SearchDivider(const Frame& f, double t) const;
    // Writes divider step d where the class keeps it, when it differs from the cached value.
    void WriteDivider(Frame& f, int32_t d) const;
    // Step 7 of the automatic branch: what the sensor holds and what the step asks for.
    static void Record(Frame& f, uint32_t exposure, double gain);
    // After an exposure write: the rate reached, the frame-rate change taken.
    static void FinishExposureWrite(Frame& f);
    // The end of the automatic branch: FinishExposureWrite and the luminance expected.
    static void FinishAutomatic(Frame& f);

private:
    void ExposureStep(Frame& f) const;
    void ManualBranch(Frame& f) const;
    void TransitionCheck(Frame& f) const;
    void ColourStep(Frame& f) const;
    void ApplyColourGains(Frame& f) const;
    double Luma(const Frame& f, const LumaRef& ref) const;

    Profile profile_;
};

// The part of a class loop that names its sensor class: the downcast and the sensor's table
// of longest exposures per divider step.
template <typename SensorClass>
class ExposureLoopOf : public PeriodicExposureLoop {
protected:
    explicit constexpr ExposureLoopOf(const Profile& profile) : PeriodicExposureLoop(profile) {}

    Sensor* ClassSensor(CameraController& camera) const override {
        return dynamic_cast<SensorClass*>(camera.GetSensor());
    }
    double MaxExposureTime(const Frame& f, uint32_t i) const override {
        if constexpr (requires(const SensorClass& s) { s.MaxExposureTime(i); }) {
            return Of(f).MaxExposureTime(i);
        } else {
            return 0.0;
        }
    }
    static SensorClass& Of(const Frame& f) { return static_cast<SensorClass&>(f.sensor); }
};

}  // namespace vxcam
