#pragma once

#include <array>
#include <cstdint>

#include "imaging/asic_model.h"
#include "imaging/bridge_register_port.h"
#include "imaging/eeprom_model.h"
#include "imaging/exposure_loop.h"
#include "imaging/exposure_state.h"
#include "imaging/frame_state.h"
#include "imaging/frame_statistics.h"
#include "imaging/white_balance_engine.h"
#include "kernel/pool.h"
#include "sensors/sensor.h"

namespace vxcam {

struct QuantBankTables;

// The per-camera object that ties the bridge, the sensor and the image-quality loops
// together. It owns the bridge model, the EEPROM model and the sensor object of the right
// class, is itself the white-balance engine and embeds the exposure state; all three read
// the one statistics record the frame-processing thread refills from each frame's trailer.
//
// Per frame (ProcessFrame) it keeps the compressed frames within the USB budget by moving
// between 30 levels of quantisation tables, loaded alternately into the bridge's two table
// banks, feeds the exposure and white-balance statistics, drives the auxiliary LED and the
// saturation fall-off, and runs the sensor's exposure loop; then it publishes the 28-word
// frame-state block.
//
// No lock: configuration (worker thread) and per-frame work (frame-processing thread) are
// kept apart by the caller. Nothing allocates after construction; nothing throws.
class CameraController : public WhiteBalanceEngine {
public:
    static constexpr uint32_t kAscWords = 10;
    static constexpr uint32_t kQualityLevels = 30;
    static constexpr uint32_t kTableSize = 64;
    static constexpr uint32_t kInitialQuality = 7;
    static constexpr uint32_t kRingSize = 20;
    static constexpr uint32_t kLumaHistory = 80;
    static constexpr uint32_t kLedPins = 4;
    static constexpr int32_t kMaxFrameRateStep = 8;
    static constexpr uint32_t kBandwidthSettings = AsicModel::kBandwidthSettings;
    // Isochronous packet size per alternate setting.
    static constexpr std::array<int32_t, kBandwidthSettings> kPacketSize = AsicModel::kPacketSize;

    using SensorFactory = kernel::PoolPtr<Sensor> (*)(uint32_t sensorType, AsicModel& bridge,
                                                      EepromModel& eeprom);

    enum AuxLedMode : int32_t { kLedNone = 0, kLedLow = 1, kLedHigh = 2, kLedAuto = 3 };

    struct LedPin {
        uint32_t dataField = 0;
        uint32_t enableField = 0;
    };

    // The user's switches as the IGT99268 loop last wrote them into the chip (it writes the
    // chip's modes when they change). Every configuration re-initialises the chip, whose
    // initial values are neither mode, so it clears `written` and the next frame writes all
    // three. Kept per camera, so that two cameras do not take each other's changes for their
    // own.
    struct ModeSwitches {
        bool written = false;
        bool autoExposure = false;
        bool lowLight = false;
        bool whiteBalance = false;
    };

    // State of the exposure loops carried from frame to frame.
    struct LoopState {
        uint32_t periodCounter = 0;  // frame within the exposure period
        // The exposure state's mean luminance of frame i of the period.
        std::array<double, kLumaHistory> lumaHistory{};
        bool exposureChanged = false;  // the last automatic step changed the exposure value
        ModeSwitches seenModes{};
    };

    // `factory` builds the sensor object (the driver's own by default). A failed allocation
    // leaves the member absent and the controller not valid; a type above 10 has no sensor.
    CameraController(BridgeRegisterPort& device, uint32_t sensorType,
                     const FrameStatistics& statistics, AsicPowerHooks* hooks = nullptr,
                     SensorFactory factory = nullptr);
    ~CameraController() override;
    CameraController(const CameraController&) = delete;
    CameraController& operator=(const CameraController&) = delete;

    // Bridge, EEPROM model and sensor all present. Every operation of an invalid controller
    // fails (or does nothing).
    bool IsValid() const { return bridge_ && eeprom_ && sensor_; }

    // --- Configuration (request worker thread). ---

    // The ten "ASC" words; null changes nothing. Only stores.
    void LoadAscSettings(const uint32_t* words);
    bool Initialise(bool& wakeResult);
    void ReadEeprom();
    bool Shutdown(bool sleep);
    bool SetExposurePeriod(int32_t n);  // n > 4
    bool ApplyWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart, bool bypass,
                     int32_t scaleMode);
    bool SetRegister18Bit7(bool on);
    bool SetLoopFraction(double f);  // 0..1
    // Limited to 5..30 frames per second; fails while the video output is on.
    bool ChooseFrameRate(double fps);
    bool SetAuxLedMode(int32_t mode);
    // Programs every stored setting; false only for an invalid controller (device write
    // failures are not reported, the models keep their values).
    bool ConfigureCamera();

    // --- Per frame (frame-processing thread). ---

    // compressedSize is the frame's byte count plus 2.
    void ProcessFrame(int32_t compressedSize);
    // Loads `level` (0..29) into the bank the bridge is not compressing with and switches to
    // it. False for a level out of range, or when the tables could not be sent (the bank
    // stays as it was).
    bool SelectQuality(uint32_t level);

    // --- Forwarders of the user's image controls to the bridge. ---
    bool SetGamma(double gamma);
    bool SetContrast(double contrast);
    bool SetHue(double hue);
    bool SetSaturation(double saturation);
    bool SetSharpness(double sharpness);
    // With automatic white balance on the gains go to the bridge, otherwise they become the
    // white-balance engine's manual gains.
    bool SetUserGains(double r, double g, double b);

    // --- White-region detector slots. ---
    bool SetWhiteRegion(double angle, int32_t a, int32_t b, int32_t c, int32_t d) override;
    bool SetWhiteLimits1(int32_t p, int32_t q, int32_t r, int32_t s) override;
    bool SetWhiteLimits2(int32_t p, int32_t q, int32_t r, int32_t s) override;

    // --- Read path. ---

    // Luma or chroma table of a level (64 entries, zigzag order); null out of range.
    const uint8_t* LumaTable(uint32_t level) const;
    const uint8_t* ChromaTable(uint32_t level) const;
    // The tables a (packed) bank record names, by value; a bank never loaded is marked so.
    void CopyBankTables(uint32_t packedRecord, QuantBankTables& out) const;

    // --- State, for the frame-processing thread and the exposure loops. ---

    const FrameState& State() const { return state_; }
    FrameState& MutableState() { return state_; }
    const BankRecord& Bank() const { return bank_; }
    LoopState& Loop() { return loop_; }
    ExposureState& Exposure() { return exposure_; }
    const ExposureState& Exposure() const { return exposure_; }
    AsicModel* Bridge() { return bridge_.get(); }
    EepromModel* Eeprom() { return eeprom_.get(); }
    Sensor* GetSensor() { return sensor_.get(); }
    uint32_t SensorType() const { return sensorType_; }
    int32_t ExposurePeriod() const { return exposurePeriod_; }
    double FrameRate() const { return frameRate_; }
    double LoopFraction() const { return loopFraction_; }
    int32_t AuxLed() const { return auxLedMode_; }
    double LedOffLevel() const { return ledOffLevel_; }
    double LedOnLevel() const { return ledOnLevel_; }
    int32_t LedHold() const { return ledHold_; }
    int32_t OverflowCount() const { return overflowCount_; }
    int32_t HoldCount() const { return holdCount_; }
    int32_t RingSum() const { return ringSum_; }

private:
    void buildQualityTables();
    void ControlFrameSize(int32_t size);
    void ControlAuxLed();
    // The LED pin in use (ledPinB on chip variants 1 and 3), null for an index out of the
    // table.
    const LedPin* ledPin() const;
    // Drives the pin: enable field 1, data field `on`.
    void driveLed(const LedPin& pin, uint16_t on);
    void LedOff();
    void publishBank() { state_.bankRecord = bank_.Pack(); }

    const FrameStatistics& frameStats_;
    uint32_t sensorType_;
    const ExposureLoop* exposureLoop_;
    // Declared in this order so that the sensor goes first, then the EEPROM model, and the
    // bridge model they both refer to last.
    kernel::PoolPtr<AsicModel> bridge_;
    kernel::PoolPtr<EepromModel> eeprom_;
    kernel::PoolPtr<Sensor> sensor_;
    ExposureState exposure_;

    int32_t exposurePeriod_ = 0;
    double frameRate_ = 0.0;
    double loopFraction_ = 0.0;
    int32_t auxLedMode_ = kLedNone;
    int32_t ledPinA_ = 0;
    int32_t ledPinB_ = 0;
    double ledOffLevel_ = 0.0;
    double ledOnLevel_ = 0.0;
    int32_t holdAfterOff_ = 0;
    int32_t holdAfterOn_ = 0;

    FrameState state_{};
    LoopState loop_{};
    std::array<std::array<uint8_t, kTableSize>, kQualityLevels> qualityLuma_{};
    std::array<std::array<uint8_t, kTableSize>, kQualityLevels> qualityChroma_{};
    BankRecord bank_{};
    std::array<int32_t, kRingSize> ring_{};
    uint32_t ringIndex_ = 0;
    int32_t ringSum_ = 0;
    bool ringReset_ = false;
    int32_t holdCount_ = 0;
    int32_t overflowCount_ = 0;
    std::array<LedPin, kLedPins> ledPins_{};
    int32_t ledHold_ = 0;
    bool firstConfigure_ = true;
};

}  // namespace vxcam
