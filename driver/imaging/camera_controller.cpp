/*
 * Runs one camera: it builds the bridge model, the EEPROM model on top of it and the sensor on top
 * of both, then drives them through the power and configuration sequences. Initialise powers the
 * chip up, LoadAscSettings stores the registry words, and ConfigureCamera pushes the stored
 * settings out and resets the per-run state. Each compressed frame then passes through
 * ProcessFrame, which adjusts the JPEG quality level, the exposure mean, the white-balance ratios,
 * the auxiliary LED, the saturation fall-off and the exposure loop. Quality changes use the
 * bridge's two quantisation-table banks: new tables are loaded into the bank not in use and then
 * selected. Each change is published as a bank record, which CopyBankTables turns back into the
 * tables the decoder needs.
 */
#include "imaging/camera_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/driver_memory.h"
#include "imaging/frame_pipeline.h"
#include "imaging/saturation_falloff.h"
#include "sensors/sensor_factory.h"

namespace vxcam {

namespace {

// The example tables of the JPEG standard (Annex K) at 20 %, in zigzag order.
constexpr std::array<uint8_t, CameraController::kTableSize> kBaseLuma = {
    3,  2,  2,  3,  2,  2,  3,  3,  3,  3,  4,  3,  3,  4,  5,  8,  5,  5,  4,  4,  5,  10,
    7,  7,  6,  8,  12, 10, 12, 12, 11, 10, 11, 11, 13, 14, 18, 16, 13, 14, 17, 14, 11, 11,
    16, 22, 16, 17, 19, 20, 21, 21, 21, 12, 15, 23, 24, 22, 20, 24, 18, 20, 21, 20};

// Only the first 16 chroma entries differ; every later position is filled with 20.
constexpr std::array<uint8_t, CameraController::kTableSize> kBaseChroma = [] {
    std::array<uint8_t, CameraController::kTableSize> t{3, 4, 4,  5,  4,  5,  9,  5,
                                                        5, 9, 20, 13, 11, 13, 20, 20};
    for (size_t k = 16; k < t.size(); ++k) {
        t[k] = 20;
    }
    return t;
}();

// Levels count up from 0; a higher level scales the tables by a larger factor, giving coarser
// quantisation and smaller frames.
constexpr uint32_t kMaxLevel = CameraController::kQualityLevels - 1;
// ChooseFrameRate clamps requests to this range.
constexpr double kMinFrameRate = 5.0;
constexpr double kMaxFrameRate = 30.0;
// Bounds of overflowCount_, which counts up on overflows at the top level and down on calm frames;
// the two ends trigger frame-rate steps up and down.
constexpr int32_t kMinOverflowCount = -20;
constexpr int32_t kMaxOverflowCount = 5;
// Underuse means the ring sum stays below 85 % of a ring full of budget-sized frames for 10 frames
// in a row.
constexpr int32_t kUnderuseFrames = 10;
constexpr double kUnderuseFraction = 0.85;

// 10000 / value. A value of 0 is taken as the limit of the quotient, +infinity: an on-level
// that is never reached, an off-level that always is. With both 0 the automatic LED stays off.
double ledLevel(uint32_t value) {
    // Registry values are in ten-thousandths, so the level is their reciprocal: a value of 5000
    // gives a gain level of 2.0.
    return value == 0 ? std::numeric_limits<double>::infinity()
                      : 10000.0 / static_cast<double>(value);
}

// Adds `by` and caps the result at the top level: with kMaxLevel 19, raise(18, 3) gives 19.
uint32_t raise(uint32_t level, uint32_t by) { return std::min(level + by, kMaxLevel); }

}  // namespace

// Each part needs the one before it: the EEPROM model only exists with a bridge, and the sensor
// only with both. When no factory is given, createSensor is used.
CameraController::CameraController(BridgeRegisterPort& device, uint32_t sensorType,
                                   const FrameStatistics& statistics, AsicPowerHooks* hooks,
                                   SensorFactory factory)
    : WhiteBalanceEngine(statistics),
      frameStats_(statistics),
      sensorType_(sensorType),
      exposureLoop_(ExposureLoopFor(sensorType)),
      bridge_(makePooled<AsicModel>(device, hooks)),
      exposure_(statistics) {
    if (bridge_) {
        eeprom_ = makePooled<EepromModel>(*bridge_);
    }
    if (bridge_ && eeprom_) {
        sensor_ = (factory != nullptr ? factory : &createSensor)(sensorType, *bridge_, *eeprom_);
    }
    // Built before the first publishBank, so the published record always refers to filled tables.
    buildQualityTables();
    // Entry 0 pairs the idle and chip-id fields; entries 1..3 pair consecutive GPIO data and
    // enable fields. Each pin is written as data field, then enable field.
    ledPins_ = {{{asic_field::kIdle, asic_field::kChipId},
                 {asic_field::kGpioData1, asic_field::kGpioEnable1},
                 {asic_field::kGpioData1 + 1, asic_field::kGpioEnable1 + 1},
                 {asic_field::kGpioData1 + 2, asic_field::kGpioEnable1 + 2}}};
    publishBank();
}

CameraController::~CameraController() = default;

void CameraController::buildQualityTables() {
    for (uint32_t level = 0; level < kQualityLevels; ++level) {
        // Level n multiplies each base entry by 1.1^n and rounds it. For example, a base of 3 at
        // level 5 gives 3 × 1.61051 = 4.83, which rounds to 5. Results are clamped to 1..255, so
        // no entry is ever 0.
        const double scale = std::pow(1.1, static_cast<double>(level));
        for (uint32_t k = 0; k < kTableSize; ++k) {
            const auto entry = [scale](uint8_t base) {
                const double v = std::trunc(static_cast<double>(base) * scale + 0.5);
                return static_cast<uint8_t>(std::clamp(v, 1.0, 255.0));
            };
            qualityLuma_[level][k] = entry(kBaseLuma[k]);
            qualityChroma_[level][k] = entry(kBaseChroma[k]);
        }
    }
}

void CameraController::LoadAscSettings(const uint32_t* words) {
    if (words == nullptr) {
        return;
    }
    // Stored as read (unsigned); the setters check them when ConfigureCamera applies them.
    const auto i32 = [](uint32_t v) {
        // Words above INT32_MAX saturate instead of turning negative.
        return static_cast<int32_t>(std::min<uint32_t>(v, std::numeric_limits<int32_t>::max()));
    };
    exposurePeriod_ = i32(words[0]);
    // Fixed point in units of 1/10000: a word of 150000 is 15.0 fps.
    frameRate_ = static_cast<double>(words[1]) * 0.0001;
    loopFraction_ = static_cast<double>(words[2]) * 0.0001;
    auxLedMode_ = i32(words[3]);
    ledPinA_ = i32(words[4]);
    ledOffLevel_ = ledLevel(words[5]);
    ledOnLevel_ = ledLevel(words[6]);
    holdAfterOff_ = i32(words[7]);
    holdAfterOn_ = i32(words[8]);
    ledPinB_ = i32(words[9]);
}

bool CameraController::Initialise(bool& wakeResult) {
    wakeResult = false;
    if (!IsValid()) {
        return false;
    }
    // The wake result is handed back separately and does not stop initialisation; only a failed
    // bridge configuration or register initialisation does.
    wakeResult = bridge_->Wake();
    if (!sensor_->ConfigureBridge()) {
        return false;
    }
    sensor_->PowerUp();
    if (!sensor_->InitRegisters()) {
        return false;
    }
    if (auxLedMode_ != kLedNone) {
        LedOff();
    }
    return true;
}

void CameraController::ReadEeprom() {
    if (eeprom_) {
        eeprom_->Load();
    }
}

bool CameraController::Shutdown(bool sleep) {
    if (!IsValid()) {
        return false;
    }
    // The LED is switched off while the bridge is still awake, before the sensor powers down.
    if (auxLedMode_ != kLedNone) {
        LedOff();
    }
    sensor_->PowerDown();
    return bridge_->Sleep(sleep);
}

bool CameraController::SetExposurePeriod(int32_t n) {
    // Periods of 4 frames or fewer are refused and the stored period stays as it was.
    if (n <= 4) {
        return false;
    }
    exposurePeriod_ = n;
    return true;
}

bool CameraController::SetLoopFraction(double f) {
    // Written as a negated range test so that NaN is refused as well.
    if (!(f >= 0.0 && f <= 1.0)) {
        return false;
    }
    loopFraction_ = f;
    return true;
}

bool CameraController::SetRegister18Bit7(bool on) {
    return bridge_ && bridge_->SetRegister18Bit7(on ? 1 : 0);
}

bool CameraController::ApplyWindow(int32_t width, int32_t height, int32_t hStart,
                                   int32_t vStart, bool bypass, int32_t scaleMode) {
    if (!IsValid() || !sensor_->SetWindow(width, height, hStart, vStart, bypass, scaleMode)) {
        return false;
    }
    uint16_t w16 = 0;
    uint16_t h16 = 0;
    bridge_->ReadField(asic_field::kWindowWidth16, w16, false);
    bridge_->ReadField(asic_field::kWindowHeight16, h16, false);
    // The window fields count 16-pixel units: w16 = 40 and h16 = 30 give 640 × 480 = 307200
    // pixels.
    exposure_.SetWindowPixels(int32_t{h16} * 16 * (int32_t{w16} * 16));
    return true;
}

bool CameraController::ChooseFrameRate(double fps) {
    if (!IsValid() || std::isnan(fps)) {
        return false;
    }
    fps = std::clamp(fps, kMinFrameRate, kMaxFrameRate);
    uint16_t videoOn = 0;
    bridge_->ReadField(asic_field::kVideoOn, videoOn, false);
    // The rate cannot change while video is on; nothing is stored in that case.
    if (videoOn == 1) {
        return false;
    }
    const double reached = sensor_->SetFrameRate(fps);
    // A sensor that reports no usable rate leaves the budget at the rate asked for, so that
    // it is never divided by zero or a negative rate; the call then reports failure.
    const bool usable = std::isfinite(reached) && reached > 0.0;
    frameRate_ = usable ? reached : fps;

    // PacketSize is bytes per millisecond, so this is bytes per frame: 1023 bytes at 30 fps gives
    // 34100.
    const double budget = static_cast<double>(bridge_->PacketSize()) / frameRate_ * 1000.0;
    state_.frameBudget = static_cast<int32_t>(budget);

    uint16_t w16 = 0;
    uint16_t h16 = 0;
    uint16_t scale = 0;
    bridge_->ReadField(asic_field::kWindowWidth16, w16, false);
    bridge_->ReadField(asic_field::kWindowHeight16, h16, false);
    bridge_->ReadField(asic_field::kScaleMode, scale, false);
    // About 3/70 of a byte per pixel of the scaled window. A 640 × 480 window at scale 0 gives
    // 307200 × 3 / 70 = 13165, which is then limited to the budget.
    const int32_t target = ((int32_t{w16} * 16) >> scale) * ((int32_t{h16} * 16) >> scale) * 3 / 70;
    state_.frameTarget = std::min(target, state_.frameBudget);
    return usable;
}

bool CameraController::SetAuxLedMode(int32_t mode) {
    auxLedMode_ = mode;
    return true;
}

bool CameraController::ConfigureCamera() {
    if (!IsValid()) {
        return false;
    }
    // The setter results below are ignored; these calls re-send the stored values and run each
    // setter's check, and ChooseFrameRate also recomputes the byte budget and target.
    bridge_->ApplyAll();
    sensor_->ApplySettings();
    exposure_.Configure();
    WhiteBalanceEngine::Configure();
    SetExposurePeriod(exposurePeriod_);
    sensor_->SetFlickerFrequency(exposure_.Values().flickerRate);
    ChooseFrameRate(frameRate_);
    SetLoopFraction(loopFraction_);

    // A period of 0 (never configured) would leave the counter without a period to count in.
    loop_.periodCounter = exposurePeriod_ > 0 ? static_cast<uint32_t>(exposurePeriod_ - 1) : 0;
    loop_.seenModes = ModeSwitches{};  // the chip was initialised again: its modes are unknown
    state_.skipOutput = 0;
    state_.word15 = 0;
    state_.frameRateStep = 0;
    state_.frameRateChanged = 0;

    // Only the first configuration seeds the applied values: gain 1.0, the sensor's default
    // exposure and the manual white-balance gains. Later configurations re-send the values the
    // loops reached in the previous run.
    if (firstConfigure_) {
        state_.appliedGain = 1.0;
        state_.appliedExposure = sensor_->DefaultExposure();
        const Gains& manual = Values().manualGain;
        state_.colourGains = {manual.r, manual.g, manual.b};
        firstConfigure_ = false;
    }
    sensor_->SetExposure(state_.appliedExposure, serial_options::kNone);
    sensor_->SetGain(state_.appliedGain, serial_options::kNone);
    sensor_->SetColourGains(state_.colourGains[kRed], state_.colourGains[kGreen],
                            state_.colourGains[kBlue], serial_options::kNone);
    if (sensorType_ == sensor_type::kMI0360) {
        sensor_->WriteField(7, 0, serial_options::kNone);
    }

    // What the bridge's banks hold after a sleep is not known: both count as not loaded, so
    // that no frame is decoded with tables of an earlier run.
    bank_ = BankRecord{};
    // With bank 1 marked current, the initial SelectQuality loads into bank 0 and selects it,
    // unless bank 1 is already recorded at that level.
    bank_.currentBank = 1;
    bridge_->SetQuantTableBank(1);
    SelectQuality(kInitialQuality);
    publishBank();

    holdCount_ = 0;
    overflowCount_ = 0;
    // The next frame refills the size ring with the new budget instead of averaging in sizes from
    // the previous run.
    ringReset_ = true;
    if (auxLedMode_ != kLedNone) {
        LedOff();
    }
    return true;
}

bool CameraController::SelectQuality(uint32_t level) {
    if (!bridge_ || level > kMaxLevel) {
        return false;
    }
    // The bridge's selected bank is first forced back to the recorded one, because tables are
    // loaded into whichever bank is not selected.
    const uint32_t cur = bank_.currentBank & 1u;
    const uint32_t other = 1 - cur;
    uint16_t selected = 0;
    bridge_->ReadField(asic_field::kQuantBank, selected, false);
    if (selected != cur) {
        bridge_->SetQuantTableBank(cur);
    }
    // The level is already in use, so no tables are sent.
    if (bank_.level[cur] == level) {
        return true;
    }
    // Written while `cur` is selected, the tables land in the other bank.
    if (!bridge_->LoadQuantTables(qualityLuma_[level].data(), qualityChroma_[level].data())) {
        // On a failed load the record keeps its old bank and level; ControlFrameSize retries the
        // load if the current bank has no tables.
        return false;
    }
    bridge_->SetQuantTableBank(other);
    bank_.level[other] = level;
    bank_.lumaTable[other] = level;
    bank_.chromaTable[other] = level;
    // Size control waits until the frame statistics report the new bank before judging frame sizes
    // again.
    bank_.bankConfirmed = 0;
    bank_.currentBank = other;
    publishBank();
    return true;
}

void CameraController::ProcessFrame(int32_t compressedSize) {
    if (!IsValid()) {
        return;
    }
    // Quality is decided first, from the size of this frame; publishBank at the end makes the
    // decision visible.
    ControlFrameSize(compressedSize);
    exposure_.UpdateMean();
    UpdateRatios();
    ControlAuxLed();
    SaturationFalloff::Apply(exposure_, *bridge_);
    if (exposureLoop_ != nullptr) {
        exposureLoop_->Run(*this);
    }
    publishBank();
}

void CameraController::ControlFrameSize(int32_t size) {
    const FrameStatistics& stats = frameStats_;
    if (stats.noCompression != 0) {
        return;
    }
    const bool overflow = stats.overflow != 0;
    // The ring holds the last kRingSize sizes of non-overflow frames, and ringSum_ their total;
    // overflowing frames are left out of it.
    if (ringReset_) {
        ring_.fill(state_.frameBudget);
        ringSum_ = static_cast<int32_t>(kRingSize) * state_.frameBudget;
        ringIndex_ = 0;
        ringReset_ = false;
    } else if (!overflow) {
        ringSum_ += size - ring_[ringIndex_];
        ring_[ringIndex_] = size;
        ringIndex_ = (ringIndex_ + 1) % kRingSize;
    }

    // Without tables in the current bank (their load failed at configuration) no frame can
    // be decoded: the load is tried again with every frame until it succeeds. Before the
    // first configuration there is nothing to load.
    if (!bank_.Loaded(bank_.currentBank) && !firstConfigure_) {
        SelectQuality(kInitialQuality);
        return;
    }
    if (bank_.bankConfirmed == 0) {
        if (stats.bank == bank_.currentBank) {
            bank_.bankConfirmed = 1;
        }
        return;
    }
    if (!bank_.Loaded(bank_.currentBank)) {
        return;
    }
    const uint32_t level = bank_.level[bank_.currentBank];
    const uint32_t step = stats.qualityStep;

    // On overflow the level rises by the statistics' quality step, up to the top level. Once at
    // the top, more than 5 further overflows raise frameRateStep by 2 and restart the count. When
    // frameRateStep is already at its maximum, the count is held at 5.
    if (overflow) {
        overflowCount_ = std::max(overflowCount_, 0);
        if (level < kMaxLevel) {
            SelectQuality(raise(level, step));
        } else {
            ++overflowCount_;
            if (overflowCount_ > kMaxOverflowCount) {
                if (state_.frameRateStep < kMaxFrameRateStep) {
                    state_.frameRateStep += 2;
                    state_.frameRateChanged = 1;
                    overflowCount_ = 0;
                } else {
                    overflowCount_ = kMaxOverflowCount;
                }
            }
        }
        holdCount_ = 0;
        return;
    }

    // A calm frame with a quality step of 0 lowers the count. Starting from 0, 20 such frames
    // reach -20, and at that point one frame-rate step is given back.
    if (step == 0) {
        --overflowCount_;
    }
    overflowCount_ = std::max(overflowCount_, kMinOverflowCount);
    if (state_.frameRateStep > 0) {
        if (overflowCount_ <= kMinOverflowCount) {
            --state_.frameRateStep;
            overflowCount_ = 0;
            state_.frameRateChanged = 1;
        }
        return;
    }
    // With a nonzero step the level only moves up, and only for frames of at least the target
    // size.
    if (step >= 1) {
        if (size >= state_.frameTarget) {
            SelectQuality(raise(level, 1));
        }
        holdCount_ = 0;
        return;
    }
    // For example, with a budget of 34100 this is 0.85 × 34100 = 28985 bytes per frame on average
    // over the ring.
    const double underuse = kUnderuseFraction * static_cast<double>(kRingSize) *
                            static_cast<double>(state_.frameBudget);
    if (static_cast<double>(ringSum_) < underuse && level > 0) {
        // holdCount_ counts consecutive underused frames. After 10, the level drops by one and the
        // tables become finer.
        if (++holdCount_ >= kUnderuseFrames) {
            SelectQuality(level - 1);
            holdCount_ = 0;
        }
    } else if (size > state_.frameBudget) {
        SelectQuality(raise(level, 1));
        holdCount_ = 0;
    }
}

const CameraController::LedPin* CameraController::ledPin() const {
    const int32_t variant = bridge_->GetChipVariant();
    // Variants 1 and 3 take pin B and all others take pin A; an index outside 0..kLedPins-1,
    // including a negative one, means there is no LED.
    const int32_t index = (variant == 1 || variant == 3) ? ledPinB_ : ledPinA_;
    if (index < 0 || index >= static_cast<int32_t>(kLedPins)) {
        return nullptr;
    }
    return &ledPins_[static_cast<size_t>(index)];
}

void CameraController::driveLed(const LedPin& pin, uint16_t on) {
    // The pin is enabled before its data level is written.
    bridge_->WriteField(pin.enableField, 1);
    bridge_->WriteField(pin.dataField, on);
}

void CameraController::LedOff() {
    if (!bridge_) {
        return;
    }
    if (const LedPin* pin = ledPin()) {
        driveLed(*pin, 0);
    }
    ledHold_ = 0;
}

void CameraController::ControlAuxLed() {
    const LedPin* pin = ledPin();
    if (pin == nullptr) {
        return;
    }
    uint16_t d = 0;
    bridge_->ReadField(pin->dataField, d, false);
    switch (auxLedMode_) {
    case kLedLow:
        if (d == 1) {
            driveLed(*pin, 0);
        }
        break;
    case kLedHigh:
        if (d == 0) {
            driveLed(*pin, 1);
        }
        break;
    // The LED switches on when the exposure gain is at or above the on-level and the picture is
    // still darker than highRatio × target. It switches off when the gain is at or below the
    // off-level and the picture is brighter than lowRatio × target. Nothing happens while the
    // exposure is adjusting.
    case kLedAuto: {
        const ExposureState::Members& e = exposure_.Values();
        if (e.adjusting) {
            break;
        }
        const double x = sensor_->GetExposureGain();
        if (x >= ledOnLevel_) {
            if (ledHold_ == 0 && e.meanY < e.highRatio * e.target && d == 0) {
                driveLed(*pin, 1);
                ledHold_ = holdAfterOn_;
            }
        } else if (x <= ledOffLevel_) {
            if (ledHold_ == 0 && e.meanY > e.lowRatio * e.target && d == 1) {
                driveLed(*pin, 0);
                ledHold_ = holdAfterOff_;
            }
        }
        // A hold set in this frame is already reduced by one: holdAfterOn_ = 3 blocks the next two
        // auto frames.
        ledHold_ = std::max(ledHold_ - 1, 0);
        break;
    }
    default:
        break;
    }
}

bool CameraController::SetGamma(double gamma) { return bridge_ && bridge_->SetGamma(gamma); }

bool CameraController::SetContrast(double contrast) {
    return bridge_ && bridge_->SetContrast(contrast);
}

bool CameraController::SetHue(double hue) { return bridge_ && bridge_->SetHue(hue); }

bool CameraController::SetSaturation(double saturation) {
    return bridge_ && bridge_->SetSaturation(saturation);
}

bool CameraController::SetSharpness(double sharpness) {
    return bridge_ && bridge_->SetSharpness(sharpness);
}

bool CameraController::SetUserGains(double r, double g, double b) {
    // While white balance is disabled, the gains go to the engine's manual gains instead of the
    // bridge.
    if (!Values().enabled) {
        return SetManualGains(r, g, b);
    }
    return bridge_ && bridge_->SetUserGains(r, g, b);
}

bool CameraController::SetWhiteRegion(double angle, int32_t a, int32_t b, int32_t c,
                                      int32_t d) {
    return bridge_ && ProgramWhiteRegion(*bridge_, angle, a, b, c, d);
}

bool CameraController::SetWhiteLimits1(int32_t p, int32_t q, int32_t r, int32_t s) {
    return bridge_ && ProgramWhiteLimits1(*bridge_, p, q, r, s);
}

bool CameraController::SetWhiteLimits2(int32_t p, int32_t q, int32_t r, int32_t s) {
    return bridge_ && ProgramWhiteLimits2(*bridge_, p, q, r, s);
}

const uint8_t* CameraController::LumaTable(uint32_t level) const {
    return level < kQualityLevels ? qualityLuma_[level].data() : nullptr;
}

const uint8_t* CameraController::ChromaTable(uint32_t level) const {
    return level < kQualityLevels ? qualityChroma_[level].data() : nullptr;
}

void CameraController::CopyBankTables(uint32_t packedRecord, QuantBankTables& out) const {
    // A table index outside 0..kQualityLevels-1 marks that bank as not loaded and leaves its
    // output arrays untouched.
    const BankRecord record = BankRecord::Unpack(packedRecord);
    for (uint32_t bank = 0; bank < 2; ++bank) {
        const uint8_t* luma = LumaTable(record.lumaTable[bank]);
        const uint8_t* chroma = ChromaTable(record.chromaTable[bank]);
        out.loaded[bank] = luma != nullptr && chroma != nullptr;
        if (out.loaded[bank]) {
            std::copy_n(luma, kTableSize, out.luma[bank].begin());
            std::copy_n(chroma, kTableSize, out.chroma[bank].begin());
        }
    }
}

}  // namespace vxcam
