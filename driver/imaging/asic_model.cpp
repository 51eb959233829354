/*
 * Keeps a cached copy of the camera bridge's registers and turns picture settings into register
 * writes. Each field in fields_ owns some bits of one 16-bit shadow_ entry; a write updates the
 * field and its shadow, then sends the shadow's low bytes through device_.bridgeAccess in chunks,
 * and a refreshed read pulls bytes into buffer_ before fields take their bits. LoadTuning fills
 * settings_ from a tuning table without touching the device, and ApplyAll then sends them. After
 * that, most setters check their argument, store it in settings_ and write the affected registers.
 * Brightness, contrast, hue, saturation, gains and colour correction all feed one colour matrix,
 * which ComputeColourMatrix rebuilds and sends whole each time.
 */
#include "imaging/asic_model.h"

#include <algorithm>
#include <cmath>

namespace vxcam {

namespace {

// Passed as the first argument of bridgeAccess to pick the direction of a transfer.
constexpr uint8_t kReadCode = 0x00;
constexpr uint8_t kWriteCode = 0x01;

// Highest code SetChipVariant accepts; the code is only stored.
constexpr int32_t kMaxChipVariant = 6;
constexpr int32_t kMaxBandwidthIndex = 8;  // alternate settings 0..8

// 1008 is 63 × 16 and fills the 6-bit width field at 0x15; 496 is 31 × 16 and fills the 5-bit
// height field at 0x16.
constexpr int32_t kMaxWindowWidth = 1008;
constexpr int32_t kMaxWindowHeight = 496;

// Tuning values are fixed point with four decimals: 12500 gives 1.25.
constexpr double kFixedPoint = 0.0001;
constexpr double kInverse255 = 0.00392156862745098;
// Degrees to radians with the sign flipped, so the hue rotation in ComputeColourMatrix turns the
// chroma plane opposite to the sign of the hue.
constexpr double kHueToRadians = -0.017453292222222222;

// RGB to YCbCr.
constexpr double kRgbToYcc[3][3] = {
    {0.299, 0.587, 0.114},
    {-0.168736, -0.331264, 0.5},
    {0.5, -0.418688, -0.081312},
};

double fixedPoint(uint32_t v) { return static_cast<double>(v) * kFixedPoint; }

// Truncation toward zero of `x` limited to lo..hi; NaN counts as 0.
int32_t truncLimited(double x, double lo, double hi) {
    // std::clamp passes NaN through, and converting NaN to an integer is undefined, so NaN is
    // caught first.
    if (std::isnan(x)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(x, lo, hi));
}

// Low 8 bits and bits 11..8 of a 12-bit two's complement value.
uint16_t low12(int32_t v) { return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFF); }
// For -10, the 32-bit pattern 0xFFFFFFF6 gives a low byte of 0xF6 and bits 11..8 of 0xF.
uint16_t high12(int32_t v) { return static_cast<uint16_t>((static_cast<uint32_t>(v) >> 8) & 0x0F); }

// Both helpers are false for NaN, so every setter that checks with them refuses NaN.
bool inClosed(double x, double lo, double hi) { return lo <= x && x <= hi; }
bool inHalfOpen(double x, double lo, double hi) { return lo <= x && x < hi; }

}  // namespace

AsicModel::AsicModel(BridgeRegisterPort& device, AsicPowerHooks* hooks)
    : device_(device), hooks_(hooks) {
    // The shadow must match the cached field values before any write, because a write sends whole
    // register bytes taken from it.
    RebuildShadow();
}

// ---------------------------------------------------------------------------------------
// Register access

bool AsicModel::runFits(uint32_t first, uint32_t count) {
    // Written so that first + count is never formed and cannot overflow; first 384 with count 0
    // passes.
    return first <= kAsicRegisterCount && count <= kAsicRegisterCount - first;
}

bool AsicModel::transfer(bool write, uint32_t first, uint32_t count) {
    // Chunks are at most kMaxRegistersPerRequest registers, and buffer_ is indexed by offset from
    // first, so buffer_[i] always belongs to register first + i. A failure stops at once: chunks
    // already sent stay on the device, and failedTransfers_ grows by one, which ApplyAll watches.
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, kMaxRegistersPerRequest);
        if (!device_.bridgeAccess(write ? kWriteCode : kReadCode, n + 1,
                                  static_cast<uint16_t>(first + done), buffer_.data() + done)) {
            ++failedTransfers_;
            return false;
        }
        done += n;
    }
    return true;
}

bool AsicModel::sendShadow(uint32_t first, uint32_t count) {
    // The caller must already have checked that first..first+count fits; only the low 8 bits of
    // each shadow entry are sent.
    for (uint32_t i = 0; i < count; ++i) {
        buffer_[i] = static_cast<uint8_t>(shadow_[first + i] & 0xFF);
    }
    return transfer(true, first, count);
}

bool AsicModel::readDevice(uint32_t first, uint32_t count) { return transfer(false, first, count); }

bool AsicModel::ReadField(uint32_t field, uint16_t& value, bool refresh) {
    if (field >= kAsicFieldCount) {
        return false;
    }
    RegisterField& f = fields_[field];
    // Without refresh the cached value is returned. With refresh the register is read even for a
    // field that is not readable, but only a readable field takes the new bits.
    if (refresh) {
        if (!readDevice(f.address, 1)) {
            return false;
        }
        if (f.Readable()) {
            f.Refresh(buffer_[0], shadow_[f.address]);
        }
    }
    value = f.value;
    return true;
}

bool AsicModel::WriteField(uint32_t field, uint16_t value) {
    if (field >= kAsicFieldCount) {
        return false;
    }
    RegisterField& f = fields_[field];
    // A field that is not writable keeps its value, yet its register's current shadow byte is
    // still sent.
    if (f.Writable()) {
        f.Store(value, shadow_[f.address]);
    }
    return sendShadow(f.address, 1);
}

bool AsicModel::ReadBlock(uint32_t first, uint16_t* values, uint32_t count, bool refresh) {
    if (!runFits(first, count)) {
        return false;
    }
    // Every part of a split read must arrive before any field takes its bits.
    if (refresh) {
        if (!readDevice(first, count)) {
            return false;
        }
        for (RegisterField& f : fields_) {
            if (f.Used() && f.Readable() && f.address >= first && f.address < first + count) {
                f.Refresh(buffer_[f.address - first], shadow_[f.address]);
            }
        }
    }
    if (values != nullptr) {
        // Values come from shadow_, not buffer_, so they also hold the cached bits of fields that
        // were not read back.
        std::copy_n(shadow_.begin() + first, count, values);
    }
    return true;
}

// A count of 0 sends nothing and succeeds.
bool AsicModel::WriteBlock(uint32_t first, const uint16_t* values, uint32_t count) {
    if (!runFits(first, count) || (values == nullptr && count > 0)) {
        return false;
    }
    // Only used, writable fields take bits from values; read-only bits keep their shadow values,
    // such as the status bit in register 0x01. The whole range is then sent from the shadow.
    for (RegisterField& f : fields_) {
        if (f.Used() && f.Writable() && f.address >= first && f.address < first + count) {
            f.Refresh(values[f.address - first], shadow_[f.address]);
        }
    }
    return sendShadow(first, count);
}

// An empty list sends nothing and succeeds.
bool AsicModel::WriteList(const FieldWriteList& list) {
    // Store is called whatever the field's access. One send covers every register from the lowest
    // to the highest address touched, with the shadow bytes of the registers in between: the gamma
    // fields 71..87 give 0x20..0x30, 17 registers. A bad index returns false after earlier entries
    // were already stored, before anything is sent.
    uint32_t lowest = kAsicRegisterCount;
    uint32_t highest = 0;
    for (const FieldWriteList::Entry& entry : list) {
        if (entry.field >= kAsicFieldCount) {
            return false;
        }
        RegisterField& f = fields_[entry.field];
        f.Store(entry.value, shadow_[f.address]);
        lowest = std::min<uint32_t>(lowest, f.address);
        highest = std::max<uint32_t>(highest, f.address);
    }
    // Needed because an empty list leaves lowest at 384 and highest at 0, and highest - lowest + 1
    // would wrap to a huge count.
    if (list.Count() == 0) {
        return true;
    }
    return sendShadow(lowest, highest - lowest + 1);
}

int32_t AsicModel::RegisterOf(uint32_t field) const {
    // An index past the table gives -1 instead of an address.
    return field < kAsicFieldCount ? fields_[field].address : -1;
}

bool AsicModel::SerialWrite(uint32_t address, const uint8_t* data, uint32_t dataBytes,
                            const std::array<uint16_t, 4>& options) {
    using namespace asic_field;
    // The address byte goes in the first data register, which leaves room for four data bytes.
    if (dataBytes > 4 || (dataBytes > 0 && data == nullptr)) {
        return false;
    }
    // All entries share one list, so the set-up and the start bit leave in one send of registers
    // 0x08..0x0F. The count includes the address byte: two data bytes give 3.
    FieldWriteList list;
    list.Append(kSerialRead, 0);
    list.Append(kSerialCount, uint16_t(dataBytes + 1));
    list.Append(kSerialData, uint16_t(address & 0xFF));
    for (uint32_t i = 0; i < 4; ++i) {
        list.Append(kSerialData + 1 + i, i < dataBytes ? data[i] : 0);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        list.Append(kSerialOption0 + i, options[i]);
    }
    list.Append(kSerialStart, 1);
    return WriteList(list);
}

// The read-back of the five data registers happens only after the start write succeeded, because
// && short-circuits; window gets the refreshed shadow values of 0x0A..0x0E.
bool AsicModel::SerialRead(uint32_t byteCount, uint16_t (&window)[5]) {
    using namespace asic_field;
    FieldWriteList list;
    list.Append(kSerialRead, 1);
    list.Append(kSerialCount, uint16_t(byteCount));
    for (uint32_t i = 0; i < 5; ++i) {
        list.Append(kSerialData + i, 0);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        list.Append(kSerialOption0 + i, 0);
    }
    list.Append(kSerialStart, 1);
    return WriteList(list) && ReadBlock(uint32_t(RegisterOf(kSerialData)), window, 5, true);
}

void AsicModel::RebuildShadow() {
    shadow_.fill(0);
    for (const RegisterField& f : fields_) {
        if (f.Used()) {
            // Fields that share a register are ORed together at their shifts; register 0x01, for
            // one, is built from eight one-bit fields.
            shadow_[f.address] = static_cast<uint16_t>(shadow_[f.address] | (f.value << f.shift));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Tuning and sequences

bool AsicModel::LoadTuning(const AsicTuning* tuning) {
    // Only settings_ changes here; ApplyAll sends the values. The result is true for any non-null
    // table.
    if (tuning == nullptr) {
        return false;
    }
    const auto& v = tuning->values;
    const auto i32 = [&](uint32_t n) { return static_cast<int32_t>(v[n]); };
    const auto fixed = [&](uint32_t n) { return fixedPoint(v[n]); };
    Settings& s = settings_;
    // The bandwidth index selects an alternate setting; a value beyond them is not taken.
    if (v[0] <= static_cast<uint32_t>(kMaxBandwidthIndex)) {
        s.bandwidthIndex = i32(0);
    }
    s.serialClock = i32(1);
    s.limitLow = i32(2);
    s.limitHigh = i32(3);
    s.multR = fixed(4);
    s.multG = fixed(5);
    s.multB = fixed(6);
    s.reg14 = i32(7);
    s.gamma = fixed(8);
    s.brightness = i32(9);
    s.contrast = fixed(10);
    // The stored value is offset by 180 degrees: 1800000 gives 180.0 and then a hue of 0.
    s.hue = fixed(11) - 180.0;
    s.saturation = fixed(12);
    for (uint32_t k = 0; k < 9; ++k) {
        s.ccm[k] = fixed(13 + k);
    }
    for (uint32_t k = 0; k < 3; ++k) {
        s.rgbOffset[k] = i32(22 + k);
        s.userGain[k] = fixed(25 + k);
    }
    s.cbGain = fixed(28);
    s.crGain = fixed(29);
    s.reg9A = i32(30);
    s.sharpness = fixed(31);
    s.clockMode = i32(32);
    // Any nonzero entry counts as on.
    s.monochrome = v[33] != 0;
    s.flag34 = v[34] != 0;
    s.gammaLow = i32(35);
    s.gammaHigh = i32(36);
    s.falloffEnable = v[37] != 0;
    s.falloffStart = i32(38);
    s.falloffSlope = i32(39);
    s.falloffRef = i32(40);
    s.falloffSlope2 = i32(41);
    s.falloffFloor = fixed(42);
    return true;
}

// Settings whose stored value fails its own check are skipped; the colour matrix goes out
// several times and the last write is the one that counts.
bool AsicModel::ApplyAll() {
    // Success is judged by counting failed transfers, because a setter's false result also covers
    // arguments it refused without sending anything.
    const uint32_t failedBefore = failedTransfers_;
    Settings& s = settings_;
    SetSerialClock(s.serialClock != 0 ? 1 : 0);
    // Reapplies the earlier requested gains with the new multipliers; SetWhiteBalanceGains(1, 1,
    // 1) further down then resets them, so the final gains equal the multipliers.
    SetChannelMultipliers(s.multR, s.multG, s.multB);
    SetLimitPair(s.limitHigh, s.limitLow);
    SetRegister14(s.reg14);
    SetGamma(s.gamma);
    SetBrightness(s.brightness);
    SetContrast(s.contrast);
    SetSaturationFalloff(s.falloffEnable, s.falloffStart, s.falloffSlope, s.falloffRef,
                         s.falloffSlope2, s.falloffFloor);
    SetHue(s.hue);
    SetSaturation(s.saturation);
    std::array<uint32_t, 3> offsets{};
    // A negative offset becomes a large unsigned value and fails the limit of 63 in
    // SetColourCorrection, so that call is refused.
    std::transform(s.rgbOffset.begin(), s.rgbOffset.end(), offsets.begin(),
                   [](int32_t o) { return static_cast<uint32_t>(o); });
    const std::array<double, 9> ccm = s.ccm;
    SetColourCorrection(ccm, offsets);
    SetUserGains(s.userGain[0], s.userGain[1], s.userGain[2]);
    SetChromaGains(s.cbGain, s.crGain);
    // Dynamic gains are reset to 1 and enter the matrix from here on.
    SetDynamicGains(1.0, 1.0, 1.0);
    SetRegister9A(s.reg9A);
    SetSharpness(s.sharpness);
    SetMonochrome(s.monochrome ? 1 : 0);
    SetWhiteBalanceGains(1.0, 1.0, 1.0);
    // SetGammaRange rewrites the curve with the stored gamma and the new end points; SetGamma
    // above sent it with the previous ones.
    const bool rangeTaken = SetGammaRange(s.gammaLow, s.gammaHigh);
    return rangeTaken && failedTransfers_ == failedBefore;
}

// Both writes are attempted; a failed one makes the wake-up fail.
bool AsicModel::Wake() {
    // The hook runs before any write; a refusal leaves the registers untouched.
    if (hooks_ != nullptr && !hooks_->BeforeWake()) {
        return false;
    }
    const bool power = WriteField(asic_field::kPowerState, 0);
    const bool idle = WriteField(asic_field::kIdle, 0);
    return power && idle;
}

// Every step is attempted; the result is the hook's, and false when a write failed.
bool AsicModel::Sleep(bool on) {
    // The idle bit is written twice, and each write is attempted whatever the earlier results.
    const bool idle1 = WriteField(asic_field::kIdle, 1);
    const bool idle2 = WriteField(asic_field::kIdle, 1);
    const bool power = WriteField(asic_field::kPowerState, on ? 1 : 0);
    // AfterSleep runs even when the writes before it failed.
    const bool hook = hooks_ == nullptr || hooks_->AfterSleep();
    return hook && idle1 && idle2 && power;
}

bool AsicModel::StreamOn() { return WriteField(asic_field::kVideoOn, 1); }

bool AsicModel::StreamOff() { return WriteField(asic_field::kVideoOn, 0); }

bool AsicModel::SetSerialClock(uint8_t on) {
    // The raw argument is stored, while the field gets only 0 or 1.
    settings_.serialClock = on;
    return WriteField(asic_field::kSerialClock, on != 0 ? 1 : 0);
}

// Arguments are limited, not refused (NaN aside). A multiplier of 0 (not calibrated yet)
// counts as 1.0, so that requestedGain stays finite.
bool AsicModel::SetWhiteBalanceGains(double r, double g, double b) {
    if (std::isnan(r) || std::isnan(g) || std::isnan(b)) {
        return false;
    }
    const std::array<double, 3> in{r, g, b};
    const std::array<double, 3> mult{settings_.multR, settings_.multG, settings_.multB};
    std::array<uint16_t, 3> code{};
    for (uint32_t i = 0; i < 3; ++i) {
        const double m = mult[i] != 0.0 ? mult[i] : 1.0;
        // With multiplier 2 and r = 1.5 the product 3.0 is limited to 2.5, so appliedGain is 2.5,
        // requestedGain 1.25, and the code (2.5 - 0.5) × 64 = 128 is cut to 127, the largest a
        // 7-bit gain field holds. r = 1 with multiplier 1 gives code 32.
        const double x = std::clamp(in[i] * m, 0.5, 2.5);
        settings_.appliedGain[i] = x;
        settings_.requestedGain[i] = x / m;
        code[i] = static_cast<uint16_t>(truncLimited((x - 0.5) * 64.0, 0.0, 127.0));
    }
    const bool red = WriteField(asic_field::kGainRed, code[0]);
    const bool green = WriteField(asic_field::kGainGreen, code[1]);
    const bool blue = WriteField(asic_field::kGainBlue, code[2]);
    return red && green && blue;
}

bool AsicModel::SetChannelMultipliers(double r, double g, double b) {
    if (!inClosed(r, 0.5, 2.5) || !inClosed(g, 0.5, 2.5) || !inClosed(b, 0.5, 2.5)) {
        return false;
    }
    settings_.multR = r;
    settings_.multG = g;
    settings_.multB = b;
    // Copied because SetWhiteBalanceGains overwrites requestedGain while it reads it.
    const std::array<double, 3> requested = settings_.requestedGain;
    return SetWhiteBalanceGains(requested[0], requested[1], requested[2]);
}

bool AsicModel::SetLimitPair(int32_t high, int32_t low) {
    // Only stored; no register is written.
    if (!(0 <= low && low <= high && high <= 31)) {
        return false;
    }
    settings_.limitHigh = high;
    settings_.limitLow = low;
    return true;
}

bool AsicModel::SetRegister14(int32_t v) {
    if (v < 0 || v > 255) {
        return false;
    }
    settings_.reg14 = v;
    return WriteField(asic_field::kRegister14, static_cast<uint16_t>(v));
}

bool AsicModel::SetClockMode(int32_t v) {
    // Refused while the cached video-on bit is set; the mode is only stored.
    if (fields_[asic_field::kVideoOn].value != 0) {
        return false;
    }
    settings_.clockMode = v;
    return true;
}

bool AsicModel::writeSaturated(uint32_t field, int32_t value) {
    // The value is limited to the largest the field holds, so a derived value saturates instead of
    // losing its high bits.
    const int32_t largest = fields_[field].Mask();
    return WriteField(field, static_cast<uint16_t>(std::clamp(value, 0, largest)));
}

// The derived window registers are limited to their fields instead of wrapping: a window
// wider than 762 pixels would otherwise give a centre window (width / 6) of a few pixels.
bool AsicModel::SetWindow(int32_t width, int32_t height, int32_t hStart, int32_t vStart,
                          int32_t scale) {
    if (scale < 0 || scale > 2 || hStart < 0 || hStart > 255 || vStart < 0 || vStart > 255) {
        return false;
    }
    // Width and height are limited, not refused, and rounded down to multiples of 16. Width 640
    // and height 480 give 40 and 30, centre 106 × 80 and statistics 80 × 60.
    width = std::clamp(width, 0, kMaxWindowWidth);
    height = std::clamp(height, 0, kMaxWindowHeight);
    const int32_t w16 = width >> 4;
    const int32_t h16 = height >> 4;
    const int32_t W = w16 * 16;
    const int32_t H = h16 * 16;
    // A braced list evaluates its elements in order, so every write is attempted even after one
    // fails.
    const bool results[] = {
        WriteField(asic_field::kWindowWidth16, static_cast<uint16_t>(w16)),
        WriteField(asic_field::kWindowHeight16, static_cast<uint16_t>(h16)),
        WriteField(asic_field::kWindowHStart, static_cast<uint16_t>(hStart)),
        WriteField(asic_field::kWindowVStart, static_cast<uint16_t>(vStart)),
        WriteField(asic_field::kScaleMode, static_cast<uint16_t>(scale)),
        writeSaturated(asic_field::kCentreWidth6, (W / 3) >> 1),
        writeSaturated(asic_field::kCentreHeight6, (H / 3) >> 1),
        WriteField(asic_field::kStatLeft, 0),
        WriteField(asic_field::kStatTop, 0),
        writeSaturated(asic_field::kStatWidth8, W >> 3),
        writeSaturated(asic_field::kStatHeight8, H >> 3),
    };
    return std::all_of(std::begin(results), std::end(results), [](bool ok) { return ok; });
}

bool AsicModel::SetRegister18Bit7(uint8_t on) {
    // Inverted: an argument of 0 writes 1.
    return WriteField(asic_field::kRegister18Bit7, on == 0 ? 1 : 0);
}

bool AsicModel::SetQuantTableBank(uint32_t bank) {
    if (bank > 1) {
        return false;
    }
    return WriteField(asic_field::kQuantBank, static_cast<uint16_t>(bank));
}

uint32_t AsicModel::SensorClockHz() const {
    const uint32_t divider = fields_[asic_field::kClockDivider].value;
    // A divider of 0 yields the master clock instead of dividing by zero.
    if (divider == 0) {
        return kMasterClockHz;
    }
    const bool fast = fields_[asic_field::kClockSelect48].value == 1;
    return (fast ? kMasterClockHz : kHalfClockHz) / divider;
}

int32_t AsicModel::PacketSize() const {
    const int32_t index = settings_.bandwidthIndex;
    // An index outside the table falls back to entry 0.
    return kPacketSize[index >= 0 && index < int32_t(kBandwidthSettings) ? size_t(index) : 0];
}

bool AsicModel::SetRegister9A(int32_t v) {
    if (v < 0 || v > 31) {
        return false;
    }
    settings_.reg9A = v;
    return WriteField(asic_field::kRegister9A, static_cast<uint16_t>(v));
}

bool AsicModel::SetSharpness(double s) {
    if (!inHalfOpen(s, 0.0, 8.0)) {
        return false;
    }
    settings_.sharpness = s;
    // Scaled by 32: 1.5 gives 48, and anything below 8 stays within 255.
    return WriteField(asic_field::kSharpness, static_cast<uint16_t>(s * 32.0));
}

// The chroma table is not sent when the luma table could not be.
bool AsicModel::LoadQuantTables(const uint8_t* luma, const uint8_t* chroma) {
    if (luma == nullptr || chroma == nullptr) {
        return false;
    }
    // Each table gives kCapacity consecutive fields from its first one, so each pointer must hold
    // that many bytes.
    for (const auto& [table, firstField] :
         {std::pair{luma, asic_field::kLumaQuant0}, std::pair{chroma, asic_field::kChromaQuant0}}) {
        FieldWriteList list;
        for (uint32_t k = 0; k < FieldWriteList::kCapacity; ++k) {
            list.Append(firstField + k, table[k]);
        }
        if (!WriteList(list)) {
            return false;
        }
    }
    return true;
}

bool AsicModel::SetGamma(double gamma) {
    if (!inClosed(gamma, 0.0, 1.0)) {
        return false;
    }
    settings_.gamma = gamma;
    return setGammaCurve();
}

// Points are limited to 0..255: end points from the tuning table are not checked before
// the curve is first written, and a register must not wrap.
bool AsicModel::setGammaCurve() {
    const double low = settings_.gammaLow;
    const double high = settings_.gammaHigh;
    const double range = high - low;
    FieldWriteList list;
    // Seventeen points: k = 16 would give an input of 256/255, above 1, so the last point is set
    // to high instead. With low 0, high 255 and gamma 0.5, k = 4 gives √(64/255) × 255 = 127.75,
    // truncated to 127.
    for (uint32_t k = 0; k <= 16; ++k) {
        double point = low;
        if (k == 16) {
            point = high;
        } else if (k > 0) {
            const double input = 16.0 * k * kInverse255;
            point = std::trunc(std::pow(input, settings_.gamma) * range) + low;
        }
        list.Append(asic_field::kGamma0 + k, static_cast<uint16_t>(truncLimited(point, 0.0, 255.0)));
    }
    return WriteList(list);
}

bool AsicModel::SetGammaRange(int32_t low, int32_t high) {
    if (!(0 <= low && low < high && high <= 255)) {
        return false;
    }
    settings_.gammaLow = low;
    settings_.gammaHigh = high;
    // Uses the stored gamma; if that fails its check, the new range stays stored but no curve is
    // sent.
    return SetGamma(settings_.gamma);
}

bool AsicModel::SetBrightness(int32_t v) {
    if (v < 0 || v > 63) {
        return false;
    }
    settings_.brightness = v;
    // Every colour setter stores its value and then rebuilds and sends the whole matrix.
    return ComputeColourMatrix();
}

bool AsicModel::SetContrast(double c) {
    if (!inClosed(c, 1.0, 2.0)) {
        return false;
    }
    settings_.contrast = c;
    return ComputeColourMatrix();
}

bool AsicModel::SetHue(double h) {
    if (!inClosed(h, -180.0, 180.0)) {
        return false;
    }
    settings_.hue = h;
    return ComputeColourMatrix();
}

bool AsicModel::SetSaturation(double s) {
    if (!inHalfOpen(s, 0.0, 3.0)) {
        return false;
    }
    settings_.saturation = s;
    return ComputeColourMatrix();
}

bool AsicModel::SetColourCorrection(const std::array<double, 9>& m,
                                    const std::array<uint32_t, 3>& offsets) {
    for (uint32_t k = 0; k < 9; ++k) {
        const bool diagonal = k % 4 == 0;
        const bool ok = diagonal ? inHalfOpen(m[k], 0.0, 2.0) : (-0.5 < m[k] && m[k] < 0.5);
        if (!ok) {
            return false;
        }
    }
    for (uint32_t o : offsets) {
        if (o > 63) {
            return false;
        }
    }
    settings_.ccm = m;
    for (uint32_t i = 0; i < 3; ++i) {
        settings_.rgbOffset[i] = static_cast<int32_t>(offsets[i]);
    }
    return ComputeColourMatrix();
}

bool AsicModel::SetUserGains(double r, double g, double b) {
    if (!inHalfOpen(r, 0.5, 2.0) || !inHalfOpen(g, 0.5, 2.0) || !inHalfOpen(b, 0.5, 2.0)) {
        return false;
    }
    settings_.userGain = {r, g, b};
    return ComputeColourMatrix();
}

bool AsicModel::SetChromaGains(double cb, double cr) {
    if (!inHalfOpen(cb, 0.5, 2.0) || !inHalfOpen(cr, 0.5, 2.0)) {
        return false;
    }
    settings_.cbGain = cb;
    settings_.crGain = cr;
    return ComputeColourMatrix();
}

bool AsicModel::SetDynamicGains(double r, double g, double b) {
    if (!inHalfOpen(r, 0.5, 2.0) || !inHalfOpen(g, 0.5, 2.0) || !inHalfOpen(b, 0.5, 2.0)) {
        return false;
    }
    settings_.dynamicGain = {r, g, b};
    return ComputeColourMatrix();
}

bool AsicModel::SetMonochrome(uint8_t on) {
    settings_.monochrome = on != 0;
    return ComputeColourMatrix();
}

bool AsicModel::SetSaturationFalloff(bool enable, int32_t start, int32_t slope, int32_t ref,
                                     int32_t slope2, double floor) {
    // Written as a negation so that NaN is refused too.
    if (!(floor >= 0.0)) {
        return false;
    }
    Settings& s = settings_;
    s.falloffEnable = enable;
    s.falloffStart = start;
    s.falloffSlope = slope;
    s.falloffRef = ref;
    s.falloffSlope2 = slope2;
    s.falloffFloor = floor;
    // Disabling resets the factor to 1; the falloff values themselves are only stored here.
    if (!enable) {
        s.saturationFactor = 1.0;
    }
    return ComputeColourMatrix();
}

// A non-finite factor is refused: NaN never equals the stored value and would reach the
// matrix on every frame.
bool AsicModel::SetSaturationFactor(double f) {
    // An unchanged value also returns false and sends nothing.
    if (!std::isfinite(f) || f == settings_.saturationFactor) {
        return false;
    }
    settings_.saturationFactor = f;
    return ComputeColourMatrix();
}

// (Y, Cb, Cr) = Q (R, G, B) + q with Q = rowFactors * H(hue, saturation) * C * U and
// q = H * C * o. Coefficients are sent as 12-bit two's complement times 64, limited to
// -2048..2047 so that a large product saturates instead of changing sign.
bool AsicModel::ComputeColourMatrix() {
    const Settings& s = settings_;

    std::array<double, 3> o{};
    for (uint32_t i = 0; i < 3; ++i) {
        // Each offset plus brightness is capped at 31: brightness 40 with offset 0 gives 31.
        o[i] = std::min(static_cast<double>(s.rgbOffset[i]) + s.brightness, 31.0);
    }
    std::array<double, 9> u = s.ccm;
    for (uint32_t i = 0; i < 3; ++i) {
        // Only the diagonal entries 0, 4 and 8 take the dynamic and user gains.
        u[4 * i] = s.ccm[4 * i] * s.dynamicGain[i] * s.userGain[i];
    }

    std::array<double, 9> p{};  // C * U
    std::array<double, 3> po{};  // C * o
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 3; ++c) {
            // Row r of C times column c of U, with u stored row by row.
            p[3 * r + c] = kRgbToYcc[r][0] * u[c] + kRgbToYcc[r][1] * u[3 + c] +
                           kRgbToYcc[r][2] * u[6 + c];
        }
        po[r] = kRgbToYcc[r][0] * o[0] + kRgbToYcc[r][1] * o[1] + kRgbToYcc[r][2] * o[2];
    }

    // Saturation scales and hue rotates only the Cb and Cr rows; the Y row of H stays 1, 0, 0.
    const double sat = s.saturation * s.saturationFactor;
    const double theta = s.hue * kHueToRadians;
    const double h11 = sat * std::cos(theta);
    const double h12 = sat * std::sin(theta);
    const std::array<double, 9> h{1.0, 0.0, 0.0, 0.0, h11, h12, 0.0, -h12, h11};
    const std::array<double, 3> rowFactor{s.contrast, s.cbGain, s.crGain};

    std::array<double, 9> q{};
    std::array<double, 3> qo{};
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 3; ++c) {
            q[3 * r + c] =
                (h[3 * r] * p[c] + h[3 * r + 1] * p[3 + c] + h[3 * r + 2] * p[6 + c]) * rowFactor[r];
        }
        // The offsets pass through H but not through rowFactor.
        qo[r] = std::clamp(h[3 * r] * po[0] + h[3 * r + 1] * po[1] + h[3 * r + 2] * po[2], -32.0, 31.0);
    }

    FieldWriteList list;
    for (uint32_t k = 0; k < 9; ++k) {
        const bool chroma = k >= 3;
        // With the identity matrix and unity settings, the Y row becomes 0.299, 0.587 and 0.114
        // times 64, truncated to 19, 37 and 7. Monochrome zeroes the six chroma coefficients.
        const int32_t c = s.monochrome && chroma ? 0 : truncLimited(q[k] * 64.0, -2048.0, 2047.0);
        list.Append(asic_field::kMatrix0 + 2 * k, low12(c));
        list.Append(asic_field::kMatrix0 + 2 * k + 1, high12(c));
    }
    for (uint32_t r = 0; r < 3; ++r) {
        const int32_t offset = s.monochrome && r > 0 ? 0 : truncLimited(qo[r], -32.0, 31.0);
        // Six bits of two's complement: -5 is sent as 0x3B.
        list.Append(asic_field::kMatrixOffset0 + r,
                    static_cast<uint16_t>(static_cast<uint32_t>(offset) & 0x3F));
    }
    return WriteList(list);
}

bool AsicModel::SetChipVariant(int32_t code) {
    // Only stored; no register is written.
    if (code < 0 || code > kMaxChipVariant) {
        return false;
    }
    chipVariant_ = code;
    return true;
}

bool AsicModel::SetBandwidthIndex(int32_t index) {
    if (index < 0 || index > kMaxBandwidthIndex) {
        return false;
    }
    settings_.bandwidthIndex = index;
    return true;
}

}  // namespace vxcam
