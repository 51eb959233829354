#pragma once

#include <array>
#include <cstdint>

#include "imaging/asic_field_table.h"
#include "imaging/asic_power_hooks.h"
#include "imaging/asic_tuning.h"
#include "imaging/bridge_register_port.h"
#include "imaging/field_write_list.h"
#include "imaging/register_field.h"

namespace vxcam {

// Software model of the VX2540 bridge's 384 byte-wide registers. It keeps the bridge's
// field table with cached values and a shadow of every register, so that a field can be
// changed without reading its register back, and turns the bridge's image settings (gains,
// colour matrix, gamma, window, quantisation tables ...) into register values.
//
// Every transfer goes through the port; a run longer than one request can carry is sent as
// several requests. The model has no lock: calls must not overlap (the shadow runs and the
// one transfer buffer are shared by all operations). Nothing here allocates.
class AsicModel {
public:
    static constexpr uint32_t kMasterClockHz = 48'000'000;
    static constexpr uint32_t kHalfClockHz = 24'000'000;
    static constexpr uint32_t kBandwidthSettings = 9;
    // Isochronous packet size (bytes per 1 ms) of each alternate setting.
    static constexpr std::array<int32_t, kBandwidthSettings> kPacketSize = {
        1023, 128, 256, 384, 512, 680, 800, 900, 1023};

    // The stored settings, from the tuning table and later from the user's controls.
    struct Settings {
        int32_t bandwidthIndex = 0;  // USB alternate setting 0..8
        int32_t serialClock = 0;     // register 0x17 bit 7
        int32_t limitLow = 0;        // 0 <= limitLow <= limitHigh <= 31
        int32_t limitHigh = 0;
        double multR = 0.0;  // channel calibration of the digital gains
        double multG = 0.0;
        double multB = 0.0;
        int32_t reg14 = 0;
        double gamma = 0.0;
        int32_t gammaLow = 0;  // gamma curve end points
        int32_t gammaHigh = 0;
        int32_t brightness = 0;  // 0..63, added to the RGB offsets
        double contrast = 0.0;   // factor on the luma row
        double hue = 0.0;        // degrees
        double saturation = 0.0;  // factor on the chroma rows
        std::array<double, 9> ccm{};  // colour correction, row-major, R, G, B
        std::array<int32_t, 3> rgbOffset{};
        std::array<double, 3> userGain{};  // factors on the ccm diagonal
        double cbGain = 0.0;
        double crGain = 0.0;
        bool monochrome = false;
        bool flag34 = false;
        int32_t reg9A = 0;
        double sharpness = 0.0;
        int32_t clockMode = 0;
        bool falloffEnable = false;  // low-light saturation fall-off
        int32_t falloffStart = 0;
        int32_t falloffSlope = 0;
        int32_t falloffRef = 0;
        int32_t falloffSlope2 = 0;
        double falloffFloor = 0.0;
        std::array<double, 3> requestedGain{};  // white balance asked for, per multiplier
        std::array<double, 3> appliedGain{};    // after multiplication and clamping
        std::array<double, 3> dynamicGain{};    // from the exposure / white-balance loops
        // 1 until the saturation fall-off first lowers it: a camera whose fall-off is on
        // shows colours from its first frame, before the controller has measured one.
        double saturationFactor = 1.0;

        bool operator==(const Settings&) const = default;
    };

    static constexpr int32_t kDefaultChipVariant = 2;

    // `hooks` (optional, not owned) runs before `Wake` and after `Sleep`.
    explicit AsicModel(BridgeRegisterPort& device, AsicPowerHooks* hooks = nullptr);
    AsicModel(const AsicModel&) = delete;
    AsicModel& operator=(const AsicModel&) = delete;

    // --- Register access. Fields are named by their index into kAsicFieldTable. ---

    // The cached value of `field`; with `refresh` the field's register is read from the
    // device first and a readable field takes its bits from the byte read.
    bool ReadField(uint32_t field, uint16_t& value, bool refresh);
    // Caches `value` in a writable field, then sends the field's shadow register (a
    // read-only field's register goes out unchanged).
    bool WriteField(uint32_t field, uint16_t value);
    // Copies `count` shadow registers from `first` to `values` (may be null); with `refresh`
    // they are read from the device first and every readable field in the run is updated.
    bool ReadBlock(uint32_t first, uint16_t* values, uint32_t count, bool refresh);
    // Writable fields in the run take their bits from values[register - first]; then the
    // run's shadow registers are sent.
    bool WriteBlock(uint32_t first, const uint16_t* values, uint32_t count);
    // Applies every entry (whatever the field's access), then sends the shadow from the
    // lowest to the highest register touched in one run. An index out of range stops the
    // list: the entries before it stay in the cache and shadow, nothing is sent.
    bool WriteList(const FieldWriteList& list);
    // Register address of `field`, -1 for an index out of range.
    int32_t RegisterOf(uint32_t field) const;

    // --- Serial bus (registers 0x08..0x0F). Each transfer is one list write; the slave
    // address and the bus set-up fields keep what they hold. ---

    // Sends `address` and up to four data bytes; `options` are the four option fields.
    bool SerialWrite(uint32_t address, const uint8_t* data, uint32_t dataBytes,
                     const std::array<uint16_t, 4>& options = {});
    // Reads `byteCount` (1..5) bytes; they arrive right-aligned in the five-byte `window`.
    bool SerialRead(uint32_t byteCount, uint16_t (&window)[5]);
    void RebuildShadow();

    // --- Settings and sequences. Setters refuse out-of-range values: false, nothing kept,
    // nothing sent. ---

    // Takes the tuning table over; nothing is sent. False when `tuning` is absent.
    bool LoadTuning(const AsicTuning* tuning);
    // Programs the bridge from the stored settings. False when the gamma range is refused
    // or a transfer failed.
    bool ApplyAll();
    bool Wake();
    bool Sleep(bool on);
    bool StreamOn();
    bool StreamOff();
    bool SetSerialClock(uint8_t on);
    bool SetWhiteBalanceGains(double r, double g, double b);
    bool SetChannelMultipliers(double r, double g, double b);
    bool SetLimitPair(int32_t high, int32_t low);
    bool SetRegister14(int32_t v);
    // Stored only while the video output is off.
    bool SetClockMode(int32_t v);
    bool SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart, int32_t scale);
    bool SetRegister18Bit7(uint8_t on);
    bool SetQuantTableBank(uint32_t bank);
    // Sensor master clock from the cached clock-select and divider fields.
    uint32_t SensorClockHz() const;
    // Packet size of the stored bandwidth index (that of index 0 when it is out of range).
    int32_t PacketSize() const;
    bool SetRegister9A(int32_t v);
    bool SetSharpness(double s);
    // 64 luma and 64 chroma entries in zigzag order, both required.
    bool LoadQuantTables(const uint8_t* luma, const uint8_t* chroma);
    bool SetGamma(double gamma);
    bool SetGammaRange(int32_t low, int32_t high);
    bool SetBrightness(int32_t v);
    bool SetContrast(double c);
    bool SetHue(double h);
    bool SetSaturation(double s);
    bool SetColourCorrection(const std::array<double, 9>& m, const std::array<uint32_t, 3>& offsets);
    bool SetUserGains(double r, double g, double b);
    bool SetChromaGains(double cb, double cr);
    bool SetDynamicGains(double r, double g, double b);
    bool SetMonochrome(uint8_t on);
    bool SetSaturationFalloff(bool enable, int32_t start, int32_t slope, int32_t ref,
                              int32_t slope2, double floor);
    // False, and nothing sent, when `f` equals the stored factor.
    bool SetSaturationFactor(double f);
    // Writes the RGB-to-YCbCr matrix and offsets (registers 0x84..0x98) from the settings.
    bool ComputeColourMatrix();
    int32_t GetChipVariant() const { return chipVariant_; }
    bool SetChipVariant(int32_t code);
    bool SetBandwidthIndex(int32_t index);

    const Settings& GetSettings() const { return settings_; }

private:
    static bool runFits(uint32_t first, uint32_t count);
    // Sends the low bytes of `count` shadow registers from `first`, split into requests of
    // at most kMaxRegistersPerRequest registers; stops at the first failed request.
    bool sendShadow(uint32_t first, uint32_t count);
    // Reads `count` registers from `first` into the transfer buffer, split likewise.
    bool readDevice(uint32_t first, uint32_t count);
    bool transfer(bool write, uint32_t first, uint32_t count);
    // WriteField with the value limited to the field's largest value instead of wrapping.
    bool writeSaturated(uint32_t field, int32_t value);
    bool setGammaCurve();

    BridgeRegisterPort& device_;
    AsicPowerHooks* hooks_;
    std::array<RegisterField, kAsicFieldCount> fields_ = kAsicFieldTable;
    std::array<uint16_t, kAsicRegisterCount> shadow_{};
    std::array<uint8_t, kAsicRegisterCount> buffer_{};
    int32_t chipVariant_ = kDefaultChipVariant;
    uint32_t failedTransfers_ = 0;  // lets ApplyAll tell a failed transfer from a refusal
    Settings settings_;
};

}  // namespace vxcam
