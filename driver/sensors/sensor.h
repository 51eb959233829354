#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "imaging/asic_model.h"
#include "imaging/eeprom_model.h"
#include "imaging/field_write_list.h"
#include "imaging/register_field.h"
#include "sensors/sensor_table_text.h"

namespace vxcam {

// Sensor types as device identification numbers them.
namespace sensor_type {
inline constexpr uint32_t kHV7131R = 0;
inline constexpr uint32_t kHV7131GP = 1;
inline constexpr uint32_t kMI0360 = 2;
inline constexpr uint32_t kMI0360B = 3;
inline constexpr uint32_t kMT9V111 = 4;
inline constexpr uint32_t kOV7648 = 5;
inline constexpr uint32_t kOV7630 = 6;
inline constexpr uint32_t kIGT99268 = 7;
inline constexpr uint32_t kOV7660 = 8;
inline constexpr uint32_t kICM105C = 9;
inline constexpr uint32_t kPAS202 = 10;
inline constexpr uint32_t kCount = 11;
}  // namespace sensor_type

// Serial-bus option bits the callers pass with a write (their effect is the bridge's).
namespace serial_options {
inline constexpr int32_t kNone = 0;         // set-up and settings
inline constexpr int32_t kColourGains = 1;  // colour gains from the exposure loops
inline constexpr int32_t kExposure = 2;     // exposure from the exposure loops
inline constexpr int32_t kGain = 5;         // global gain from the exposure loops
}  // namespace serial_options

enum Channel : uint32_t { kRed = 0, kGreen = 1, kBlue = 2 };

// The camera's image sensor, reached through the bridge's serial (two-wire) master.
//
// Like the bridge model it keeps a table of register fields with cached values and a shadow
// of every sensor register; fields, runs of registers and field lists are read and written
// as serial transfers composed on the bridge's serial-bus registers (0x08..0x0F). On top of
// that come the operations through which the camera controller and the exposure loops drive
// any sensor. A concrete class supplies its field table, its register count and the chip's
// own behaviour; the storage for table and shadow lives in the concrete object (see
// SensorStorage), so nothing is allocated after construction.
//
// One object per camera; no lock. Operations block on bridge transfers and sleeps, and must
// not be called on the same object from two threads at once.
class Sensor {
public:
    static constexpr uint32_t kSettingsWords = 14;
    static constexpr uint32_t kMaxRegisters = 256;

    virtual ~Sensor() = default;
    Sensor(const Sensor&) = delete;
    Sensor& operator=(const Sensor&) = delete;

    // --- Shapes of the per-class tables. ---

    // How ConfigureBridge programs the bridge's sensor interface for one class. Fields are
    // named by bridge field index; -1 leaves a field unwritten.
    struct BridgeProfile {
        uint8_t slaveAddress = 0;
        bool field2IsFlag34 = true;  // field 2 = tuning flag 34, or its negation
        uint8_t field6 = 1;
        int8_t field7 = 1;
        uint8_t field13 = 0;
        uint8_t field20 = 1;
        bool fixedWindow = false;  // fields 47, 48, 50, 51, 52 = 0, 0, 40, 30, 1
        uint8_t field54 = 0;
        bool clearField55 = false;
        uint8_t field56 = 0, field57 = 1, field58 = 0, field59 = 0;
        int8_t field69 = 0, field70 = 0;
        std::array<uint8_t, 5> fields177 = {64, 32, 0, 0, 0};
        bool mergeLastBlocks = false;  // blocks 6 and 7 as one transfer
    };

    // One step of a power sequence.
    struct PowerStep {
        enum class Kind : uint8_t { Sensor, Bridge, Sleep };
        Kind kind = Kind::Sensor;
        uint16_t target = 0;  // sensor or bridge field; unused for Sleep
        uint16_t value = 0;   // value, or milliseconds for Sleep
    };

    // An identification register and the values it may hold (none listed: any value).
    struct ChipIdCheck {
        uint16_t address = 0;
        uint8_t acceptedCount = 0;
        std::array<uint16_t, 3> accepted{};
    };

    // Where the class places the bridge window relative to the caller's start.
    struct WindowPlacement {
        int32_t h = 0;
        int32_t v = 0;
        bool fixedStart = false;  // the start is (h, v) whatever the caller asks
    };

    struct Range {
        double lo = 0.0;
        double hi = 0.0;
        bool hiOpen = false;  // lo <= x < hi instead of lo <= x <= hi
        constexpr bool Contains(double x) const { return lo <= x && (hiOpen ? x < hi : x <= hi); }
    };

    // Accepted values of the settings setters.
    struct SettingRanges {
        Range gainFactor{};
        Range gainProduct{};  // gainFactor * maxGain, from 0
        Range colourFactor{};
        std::array<Range, 6> colourLimits{};  // rMax, rMin, gMax, gMin, bMax, bMin
    };

    // --- Register model (the same for every class, except 16-bit register runs). ---

    // Pushes every stored setting to the sensor, the exposure and gains with forced writes,
    // then loads the defect pixels; the result is that of LoadDefectPixels.
    virtual bool ApplySettings();
    // The field's cached value; with `fromChip` its register is read from the chip first
    // (false when that read fails; `out` then holds the old cached value). False for an
    // unknown or unused field.
    virtual bool ReadField(uint32_t field, uint16_t& out, bool fromChip);
    // `count` registers from `start`: with `fromChip` read from the chip in chunks, and every
    // readable field in the run takes its bits from what arrived; then the shadow is copied
    // to `out` (may be null). Bits no readable field covers always come from the shadow.
    virtual bool ReadRegisters(uint32_t start, uint16_t* out, uint32_t count, bool fromChip);
    // Applies the list to a copy of the shadow and sends one run from the lowest to the
    // highest register touched (registers between carry their shadow values). An unknown or
    // unused field anywhere in the list sends nothing. An empty list sends nothing.
    virtual bool WriteFields(const FieldWriteList& list, int32_t options);
    // Caches the value in a writable field, then sends the field's whole shadow register
    // (also for a read-only field, whose bits stay as they were).
    virtual bool WriteField(uint32_t field, uint16_t value, int32_t options);
    // Writable fields in the run take their bits from `values`, then the caller's values are
    // sent: four registers per transfer. A count of 0 sends the register address alone
    // (sets the chip's register pointer).
    virtual bool WriteRegisters(uint32_t start, const uint16_t* values, uint32_t count,
                                int32_t options);
    // Polls the bridge's transfer-done bit for about one frame time.
    virtual bool WaitTransferDone();

    // --- Chip operations; the base does nothing and returns false / 0 / -1.0. ---

    virtual bool ConfigureBridge() { return false; }
    virtual bool PowerUp() { return false; }
    virtual bool PowerDown() { return false; }
    virtual bool InitRegisters() { return false; }
    virtual bool LoadDefectPixels() { return false; }
    virtual bool CheckChipId() { return false; }
    virtual bool GetWindow(int32_t& /*width*/, int32_t& /*height*/, int32_t& /*hStart*/,
                           int32_t& /*vStart*/, int32_t& /*scaleMode*/) {
        return false;
    }
    virtual bool SetWindow(int32_t /*width*/, int32_t /*height*/, int32_t /*hStart*/,
                           int32_t /*vStart*/, bool /*bypass*/, int32_t /*scaleMode*/) {
        return false;
    }
    virtual bool SetMirror(bool /*on*/) { return false; }
    virtual bool SetFlip(bool /*on*/) { return false; }
    virtual bool SetDefaultExposure(uint32_t /*value*/) { return false; }
    virtual bool SetExposure(uint32_t /*value*/, int32_t /*options*/) { return false; }
    virtual bool SetGainLimits(double /*factor*/, double /*max*/) { return false; }
    virtual bool SetGain(double /*gain*/, int32_t /*options*/) { return false; }
    virtual bool SetColourGainFactors(double /*r*/, double /*g*/, double /*b*/) { return false; }
    virtual bool SetColourGainLimits(double /*rMax*/, double /*rMin*/, double /*gMax*/,
                                     double /*gMin*/, double /*bMax*/, double /*bMin*/) {
        return false;
    }
    virtual bool SetColourGains(double /*r*/, double /*g*/, double /*b*/, int32_t /*options*/) {
        return false;
    }

    // Clock and frame timing. Queries read cached registers only. SetFrameRate picks the
    // clocks and blanking for the rate asked for and returns the rate reached; a rate that is
    // not a positive finite number is refused with -1.0 and changes nothing. The base answers
    // as a sensor without timing: 0, or -1.0 for the rates.
    virtual uint32_t GetPixelClock() { return 0; }
    virtual uint32_t GetLineLength() { return 0; }
    virtual uint32_t GetFrameLength() { return 0; }
    virtual double GetExposureTime() { return -1.0; }
    virtual double GetExposureGain() { return GetExposureTime() * achievedGain_; }
    virtual double GetFrameRateForExposure(uint32_t /*exposure*/, int32_t /*dividerStep*/) {
        return -1.0;
    }
    virtual double SetFrameRate(double /*fps*/) { return -1.0; }
    virtual double GetFrameRate() { return -1.0; }
    virtual void SetFlickerFrequency(int32_t /*hz*/) {}

    // --- Non-virtual. ---

    // Takes the sensor block of the parameter tables ("Sensor%04d", 14 words): channel
    // limits and factors, gain factor and maximum as value / 10000, default exposure,
    // mirror, flip. Only stores; null changes nothing.
    void LoadSettings(const uint32_t* block);
    // Clears the shadow, then ORs every used field's cached value into its register.
    void RebuildSensorShadow();

    uint32_t FieldCount() const { return uint32_t(fields_.size()); }
    uint32_t RegisterCount() const { return uint32_t(shadow_.size()); }
    const RegisterField& Field(uint32_t index) const { return fields_[index]; }
    uint16_t Shadow(uint32_t reg) const { return shadow_[reg]; }

    // Stored settings and what the last setters reached; read by the exposure loops.
    double ChannelGainMin(Channel c) const { return channel_[c].min; }
    double ChannelGainMax(Channel c) const { return channel_[c].max; }
    double ChannelGainFactor(Channel c) const { return channel_[c].factor; }
    double GainFactor() const { return gainFactor_; }
    double MaxGain() const { return maxGain_; }
    uint32_t DefaultExposure() const { return defaultExposure_; }
    bool Mirror() const { return mirror_; }
    bool Flip() const { return flip_; }
    double ColourGain(Channel c) const { return colourGain_[c]; }
    double ColourGainTotal(Channel c) const { return colourGainTotal_[c]; }
    uint32_t FrameLengthValue() const { return frameLength_; }
    uint32_t Exposure() const { return exposure_; }
    double AchievedGain() const { return achievedGain_; }
    int32_t FirstDivider() const { return firstDivider_; }
    uint32_t MclkDivider() const { return mclkDivider_; }
    bool ForceWrite() const { return forceWrite_; }

protected:
    Sensor(AsicModel& bridge, EepromModel& eeprom) : bridge_(bridge), eeprom_(eeprom) {}

    // Points the model at the concrete object's table, shadow and scratch.
    void AttachTables(std::span<RegisterField> fields, std::span<uint16_t> shadow,
                      std::span<uint16_t> scratch);

    // What the front common to every class's SetFrameRate settled.
    struct ClockChoice {
        bool usable = false;    // false: the rate asked for is refused, nothing was written
        double fps = 0.0;       // the rate asked for, after the bandwidth limit
        uint32_t masterHz = 0;  // the bridge's master clock, 48 or 24 MHz
        bool fast = false;      // 48 MHz
        uint16_t scale = 0;     // the bridge's scale mode
    };
    // For a class with `clocksPerFrame` pixel clocks per frame at minimum blanking and `fps`
    // after the class's own snapping: limits the rate to what the alternate setting's
    // packets carry, chooses the master clock from the bridge's clock-mode setting (48 MHz
    // with mode 2, or with mode 1 when the clocks needed pass 24 MHz; any other mode counts
    // as 0, 24 MHz) and writes the bridge's clock select.
    ClockChoice ChooseMasterClock(double fps, uint32_t clocksPerFrame);
    // Whether SetFrameRate can work with the rate.
    static bool UsableFrameRate(double fps) { return std::isfinite(fps) && fps > 0.0; }

    // For a sensor clocked at half the bridge-divided master clock, after ChooseMasterClock:
    // the rate held to what the first divider (2 on an unscaled bridge, else 1) allows for
    // `minFrameClocks`, the bridge divider the search settles on for it (written to the bridge
    // and kept as firstDivider), the pixel clock, and the clocks of one frame at the rate
    // rounded to whole frames a second.
    struct BridgeClockedFrame {
        uint32_t divider = 0;
        uint32_t pixelClock = 0;
        uint32_t frameClocks = 0;
    };
    BridgeClockedFrame ChooseBridgeDivider(const ClockChoice& clock, uint32_t minFrameClocks,
                                           double ratePerClock);

    // 16-bit register runs: two registers per transfer, high byte first.
    bool ReadWordRegisters(uint32_t start, uint16_t* out, uint32_t count, bool fromChip);
    bool WriteWordRegisters(uint32_t start, const uint16_t* values, uint32_t count,
                            int32_t options);

    bool ConfigureBridgeWith(const BridgeProfile& profile);
    // The bridge writes every power-up begins with.
    bool PowerUpBridge();
    bool RunPowerSteps(std::span<const PowerStep> steps);
    // `first` (checked when `checkFirst`), then the bridge lines released.
    bool PowerDownWith(std::span<const PowerStep> first, bool checkFirst);
    // Runs the initial sequence; false at the first failed transfer, or when the chip did not
    // acknowledge the last transfer.
    bool RunInitSequence(const sensor_text::InitSequence& sequence);
    // The defect list into the bridge's correction table, with the chip's window origin.
    bool LoadDefectList(uint16_t col0, uint16_t row0);
    bool CheckIdRegisters(std::span<const ChipIdCheck> checks);
    bool SetWindowAt(const WindowPlacement& at, int32_t width, int32_t height, int32_t hStart,
                     int32_t vStart, bool bypass, int32_t scaleMode);
    bool GetWindowAt(const WindowPlacement& at, int32_t& width, int32_t& height,
                     int32_t& hStart, int32_t& vStart, int32_t& scaleMode);
    bool SetGainLimitsIn(const SettingRanges& ranges, double factor, double max);
    bool SetColourGainFactorsIn(const SettingRanges& ranges, double r, double g, double b);
    bool SetColourGainLimitsIn(const SettingRanges& ranges, double rMax, double rMin,
                               double gMax, double gMin, double bMax, double bMin);

    // The global-gain request limited to 1.0 .. maxGain (NaN counts as 1.0).
    double LimitedGain(double gain) const;
    // The request limited to the channel's stored limits.
    double LimitedToChannel(Channel c, double request) const;
    // Whether the stored factors can serve as divisors (false until settings are loaded);
    // the gain setters refuse to run without them.
    bool GainFactorUsable() const { return gainFactor_ > 0.0; }
    bool ColourFactorsUsable() const;
    // Hands the bridge its digital part of the colour gains; returns the gains the bridge
    // then holds per channel (its requestedGain).
    std::array<double, 3> SetBridgeGains(double r, double g, double b);
    // What is left of product `p` for the bridge once the sensor applies `s` (all of it when
    // the sensor part is not a usable divisor).
    static double Remainder(double p, double s) { return s > 0.0 ? p / s : p; }
    // For the "write only what changed" setters: appends (field, value) unless the field
    // already caches the value and no write is forced.
    void AppendIfChanged(FieldWriteList& list, uint32_t field, uint16_t value) const;
    // Whether the last serial transfer was acknowledged by the chip.
    bool LastTransferAcknowledged();

    uint16_t Cached(uint32_t field) const { return fields_[field].value; }
    uint16_t BridgeCached(uint32_t field);

    AsicModel& bridge_;
    EepromModel& eeprom_;
    bool forceWrite_ = false;

    struct ChannelSetting {
        double min = 0.0;
        double max = 0.0;
        double factor = 0.0;
    };
    std::array<ChannelSetting, 3> channel_{};
    double gainFactor_ = 0.0;
    double maxGain_ = 0.0;
    uint32_t defaultExposure_ = 0;
    bool mirror_ = false;
    bool flip_ = false;
    std::array<double, 3> colourGain_{};       // reached, divided by the channel factor
    std::array<double, 3> colourGainTotal_{};  // reached, sensor part times bridge part
    uint32_t frameLength_ = 0;
    uint32_t exposure_ = 0;
    double achievedGain_ = 0.0;
    int32_t firstDivider_ = 0;
    uint32_t mclkDivider_ = 0;

private:
    bool validField(uint32_t field) const;
    bool runFits(uint32_t start, uint32_t count) const;
    void storeWritable(uint32_t start, const uint16_t* values, uint32_t count);
    void refreshReadable(uint32_t start, uint32_t count);
    bool sendWrite(uint32_t address, const uint8_t* data, uint32_t dataBytes, int32_t options);
    bool receive(uint32_t byteCount, uint16_t (&window)[5]);
    bool readByteRegisters(uint32_t start, uint32_t count);
    bool writeByteRegisters(uint32_t start, const uint16_t* values, uint32_t count,
                            int32_t options);

    std::span<RegisterField> fields_;
    std::span<uint16_t> shadow_;
    std::span<uint16_t> scratch_;
};

// Storage of a concrete sensor: its field table (copied from the class's constant table),
// the shadow and the receive buffer, all inside the object. `Base` is Sensor or a family
// class that shares operations between chips; extra constructor arguments go to it.
template <typename Base, size_t FieldCount, size_t RegisterCount>
class SensorStorage : public Base {
    static_assert(RegisterCount <= Sensor::kMaxRegisters);

protected:
    template <typename... Args>
    SensorStorage(AsicModel& bridge, EepromModel& eeprom,
                  const std::array<RegisterField, FieldCount>& table, const Args&... args)
        : Base(bridge, eeprom, args...), fieldTable_(table) {
        this->AttachTables(fieldTable_, shadowTable_, scratchTable_);
        this->RebuildSensorShadow();
    }

private:
    std::array<RegisterField, FieldCount> fieldTable_;
    std::array<uint16_t, RegisterCount> shadowTable_{};
    std::array<uint16_t, RegisterCount> scratchTable_{};
};

}  // namespace vxcam
