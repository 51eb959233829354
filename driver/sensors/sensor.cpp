/*
 * Shared machinery for every sensor: a field table and one shadow word per register, both views
 * attached by AttachTables, mirror the chip, and all register traffic passes as block writes over
 * the bridge's serial channel. Field writes merge into the shadow and go out as whole register
 * runs, 8-bit or 16-bit, in transfers of four data bytes. Reads first send an address-only write,
 * then take up to five bytes from the bridge window into scratch_ and refresh the readable fields.
 * Built on this are clock and divider choice for frame rates, the settings block and its setters,
 * and procedures the sensors share for bridge setup, power, init sequences, defect lists, chip id
 * and windows.
 */
#include "sensors/sensor.h"

#include <algorithm>
#include <cmath>

#include "core/driver_memory.h"
#include "imaging/asic_field_table.h"
#include "sensors/timing_arithmetic.h"

namespace vxcam {

namespace {

using namespace asic_field;

constexpr uint32_t kWindowBytes = 5;    // the bridge's serial data window, 0x0A..0x0E
constexpr uint32_t kGroupBytes = 4;     // data bytes of one write transfer
constexpr uint32_t kReadRun = 32;       // registers per ReadRegisters of an initial refresh
constexpr uint32_t kNoAcknowledge = 23; // 0x08 bit 3: the last transfer went unanswered
// Settings-block words are fixed point in ten-thousandths: a word of 15000 loads as 1.5.
constexpr double kFixedPoint = 0.0001;

// Bridge fields of ConfigureBridge, PowerUp, PowerDown and the defect table.
constexpr uint32_t kBridgeOn = 1;          // 0x01 bit 0
constexpr uint32_t kSyncPolarity = 2;      // 0x01 bit 1
constexpr uint32_t kVideoOutput = 3;       // 0x01 bit 2
constexpr uint32_t kSensorLines = 6;       // 0x01 bit 5
constexpr uint32_t kSensorEnable = 53;     // 0x17 bit 5
constexpr uint32_t kDefectPort = 88;       // 0x3F
constexpr uint32_t kDefectLow = 89;        // 0x40
constexpr uint32_t kDefectHigh = 90;       // 0x41 bits 1..0

// Poll count, at 1 ms apart, used when the frame rate is 1 fps or less; the loop reads once more
// than the count.
constexpr uint32_t kMaxTransferPolls = 1000;

// NaN passes through unchanged because both comparisons are false; callers replace NaN before
// clamping.
double limit(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Tables

void Sensor::AttachTables(std::span<RegisterField> fields, std::span<uint16_t> shadow,
                          std::span<uint16_t> scratch) {
    // Only the views are kept: the arrays stay the caller's and must outlive every later register
    // call. Before this runs the spans are empty, so validField rejects every field.
    fields_ = fields;
    shadow_ = shadow;
    scratch_ = scratch;
}

// Each shadow word becomes the OR of its used fields' values, each shifted into place. Bits that
// no field covers end up 0, and fields addressed past the shadow are skipped.
void Sensor::RebuildSensorShadow() {
    std::fill(shadow_.begin(), shadow_.end(), uint16_t{0});
    for (const RegisterField& f : fields_) {
        if (f.Used() && f.address < shadow_.size()) {
            shadow_[f.address] = uint16_t(shadow_[f.address] | (f.value << f.shift));
        }
    }
}

bool Sensor::validField(uint32_t field) const {
    return field < fields_.size() && fields_[field].Used() &&
           fields_[field].address < shadow_.size();
}

// Written as count <= size - start so that a huge count cannot wrap start + count past the size;
// start == size with a count of 0 is an empty run and fits.
bool Sensor::runFits(uint32_t start, uint32_t count) const {
    return start <= shadow_.size() && count <= shadow_.size() - start;
}

// Runs before any transfer is sent: each used, writable field inside the run is refreshed from the
// caller's word at its address together with its shadow word, so the table matches the bytes about
// to go out.
void Sensor::storeWritable(uint32_t start, const uint16_t* values, uint32_t count) {
    for (RegisterField& f : fields_) {
        if (f.Used() && f.Writable() && f.address >= start && f.address - start < count) {
            f.Refresh(values[f.address - start], shadow_[f.address]);
        }
    }
}

// Works like storeWritable, but for readable fields and from scratch_, which is indexed from 0 at
// the run start, so scratch_[i] is register start + i.
void Sensor::refreshReadable(uint32_t start, uint32_t count) {
    for (RegisterField& f : fields_) {
        if (f.Used() && f.Readable() && f.address >= start && f.address - start < count) {
            f.Refresh(scratch_[f.address - start], shadow_[f.address]);
        }
    }
}

// The false argument asks the bridge for its cached value without a transfer; if that read fails
// the result is 0.
uint16_t Sensor::BridgeCached(uint32_t field) {
    uint16_t v = 0;
    bridge_.ReadField(field, v, false);  // cached: no transfer
    return v;
}

Sensor::ClockChoice Sensor::ChooseMasterClock(double fps, uint32_t clocksPerFrame) {
    ClockChoice c;
    // An unusable rate or a zero-clock frame returns the default choice, with usable still false
    // and nothing written to the bridge.
    if (!UsableFrameRate(fps) || clocksPerFrame == 0) {
        return c;
    }
    c.usable = true;
    c.scale = BridgeCached(asic_field::kScaleMode);
    const double p = double(clocksPerFrame);
    // Pixel clocks a second at this rate, capped, times the bridge clocks per pixel clock.
    const double perSecond = std::min(std::trunc(p * fps), 12'000'000.0);
    // Bridge clocks needed: 4 per pixel clock without scaling, 2 with it.
    const uint32_t need = uint32_t(perSecond) * (c.scale == 0 ? 4u : 2u);
    // A frame compresses to about a sixteenth of its pixel clocks in bytes; the packets of the
    // alternate setting carry packetSize bytes a millisecond.
    const double carried = double(bridge_.PacketSize()) * 1000.0 / (p * 0.0625);
    // Example with the PAS202's minimum frame of 376736 clocks at 30 fps: that is 11,302,080 pixel
    // clocks and 45,208,320 bridge clocks unscaled; with 1023-byte packets, carried is 1,023,000 /
    // 23546 ≈ 43.4, so 30 is kept.
    c.fps = fps >= carried ? carried : fps;
    // clockMode 1 picks the full master clock only when the half clock cannot supply the needed
    // rate; clockMode 2 always picks it.
    switch (bridge_.GetSettings().clockMode) {
        case 1:
            c.fast = need > AsicModel::kHalfClockHz;
            break;
        case 2:
            c.fast = true;
            break;
        default:  // 0, and any value the tuning should not hold
            c.fast = false;
            break;
    }
    c.masterHz = c.fast ? AsicModel::kMasterClockHz : AsicModel::kHalfClockHz;
    // The clock select is written on every usable call, before the caller picks any divider.
    bridge_.WriteField(asic_field::kClockSelect48, c.fast ? 1 : 0);
    return c;
}

Sensor::BridgeClockedFrame Sensor::ChooseBridgeDivider(const ClockChoice& clock,
                                                       uint32_t minFrameClocks,
                                                       double ratePerClock) {
    // Without scaling the divider search starts at 2, with scaling at 1. The target is capped at
    // the rate of the shortest frame at that first divider, where the pixel clock is half the
    // divided master clock.
    const uint32_t first = clock.scale == 0 ? 2 : 1;
    const double target =
        std::min(clock.fps, double((clock.masterHz / first) >> 1) / double(minFrameClocks));
    BridgeClockedFrame f;
    f.divider = timing::BridgeDivider(clock.masterHz, first, ratePerClock, target);
    // Example: were masterHz 12,000,000 and the divider 3, the pixel clock would be 2,000,000, and
    // a target of 25 fps would give frameClocks of 80,000.
    f.pixelClock = (clock.masterHz / f.divider) / 2;
    firstDivider_ = int32_t(f.divider);
    bridge_.WriteField(asic_field::kClockDivider, uint16_t(f.divider));
    // The target is at least the bandwidth-limited rate, some 5 frames a second; the guard
    // is for form.
    f.frameClocks = f.pixelClock / std::max<uint32_t>(timing::TruncClocks(target + 0.5), 1);
    return f;
}

// ---------------------------------------------------------------------------------------
// Serial transfers. Each is one block write of bridge registers 0x08..0x0F; fields 20, 25
// and the slave address keep what ConfigureBridge set.

bool Sensor::sendWrite(uint32_t address, const uint8_t* data, uint32_t dataBytes,
                       int32_t options) {
    // The class's option word spread over the bridge's four option fields.
    const auto bit = [&](uint32_t n) { return uint16_t((uint32_t(options) >> n) & 1); };
    // Option bits map to the bridge's four option fields as {bit 2, bit 1, bit 1 or bit 2, bit 0};
    // for example, options of 6 give {1, 1, 1, 0}.
    return bridge_.SerialWrite(address, data, dataBytes,
                               {bit(2), bit(1), uint16_t(bit(1) | bit(2)), bit(0)});
}

bool Sensor::receive(uint32_t byteCount, uint16_t (&window)[5]) {
    return bridge_.SerialRead(byteCount, window);
}

bool Sensor::LastTransferAcknowledged() {
    // Starts at 1 so that a failed status read also reports the transfer as unanswered.
    uint16_t unanswered = 1;
    return bridge_.ReadField(kNoAcknowledge, unanswered, true) && unanswered == 0;
}

// ---------------------------------------------------------------------------------------
// Register runs, 8-bit form

bool Sensor::writeByteRegisters(uint32_t start, const uint16_t* values, uint32_t count,
                                int32_t options) {
    // values may be null only for an empty run. An empty run still sends one transfer with no data
    // at start, which the reads use to set the register address.
    if (!runFits(start, count) || (count > 0 && values == nullptr)) {
        return false;
    }
    storeWritable(start, values, count);
    uint8_t bytes[kGroupBytes] = {};
    // Example with a count of 10: two 4-byte transfers, at start and start + 4, then a 2-byte
    // transfer at start + 8.
    const uint32_t groups = count / kGroupBytes;
    for (uint32_t i = 0; i < groups; ++i) {
        for (uint32_t j = 0; j < kGroupBytes; ++j) {
            bytes[j] = uint8_t(values[kGroupBytes * i + j]);
        }
        if (!sendWrite(start + kGroupBytes * i, bytes, kGroupBytes, options)) {
            return false;
        }
    }
    const uint32_t rest = count % kGroupBytes;
    // A run that is an exact multiple of four ends here; an empty run falls through and sends its
    // zero-byte transfer below.
    if (groups > 0 && rest == 0) {
        return true;
    }
    for (uint32_t j = 0; j < rest; ++j) {
        bytes[j] = uint8_t(values[kGroupBytes * groups + j]);
    }
    return sendWrite(start + kGroupBytes * groups, bytes, rest, options);
}

// Every chunk lands in a local window first, so the receive buffer is written only at the
// run's own offsets (never past `count`, whatever the register count).
bool Sensor::readByteRegisters(uint32_t start, uint32_t count) {
    // Runs are read five registers at a time: a count of 12 reads 5, 5 and 2, and a count of 0
    // reads nothing and returns true.
    const uint32_t chunks = (count + kWindowBytes - 1) / kWindowBytes;
    for (uint32_t i = 0; i < chunks; ++i) {
        const uint32_t n = i + 1 < chunks ? kWindowBytes : count - kWindowBytes * i;
        uint16_t window[kWindowBytes] = {};
        // Each chunk first sends an address-only write, then receives n bytes.
        if (!writeByteRegisters(start + kWindowBytes * i, nullptr, 0, serial_options::kNone) ||
            !receive(n, window)) {
            return false;
        }
        for (uint32_t j = 0; j < n; ++j) {
            // Bytes are taken from the last n window slots, so a 2-byte chunk comes from window[3]
            // and window[4]; only the low 8 bits are kept.
            scratch_[kWindowBytes * i + j] = uint16_t(window[kWindowBytes - n + j] & 0xFF);
        }
    }
    return true;
}

bool Sensor::WriteRegisters(uint32_t start, const uint16_t* values, uint32_t count,
                            int32_t options) {
    return writeByteRegisters(start, values, count, options);
}

bool Sensor::ReadRegisters(uint32_t start, uint16_t* out, uint32_t count, bool fromChip) {
    if (!runFits(start, count)) {
        return false;
    }
    // Without fromChip, or for an empty run, nothing is transferred and out is filled from the
    // shadow alone.
    if (fromChip && count > 0) {
        if (!readByteRegisters(start, count)) {
            return false;
        }
        refreshReadable(start, count);
    }
    // out receives the shadow after the refresh, so readable fields show the chip's values and all
    // other bits keep their cached state.
    if (out != nullptr) {
        std::copy_n(shadow_.begin() + start, count, out);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Register runs, 16-bit form

bool Sensor::WriteWordRegisters(uint32_t start, const uint16_t* values, uint32_t count,
                                int32_t options) {
    if (!runFits(start, count) || (count > 0 && values == nullptr)) {
        return false;
    }
    storeWritable(start, values, count);
    uint8_t bytes[kGroupBytes] = {};
    // Each 16-bit register goes out high byte first, two registers per transfer; addresses step by
    // one per register, so pair i starts at start + 2i.
    const auto put = [&](uint32_t slot, uint16_t v) {
        bytes[2 * slot] = uint8_t(v >> 8);
        bytes[2 * slot + 1] = uint8_t(v & 0xFF);
    };
    const uint32_t pairs = count / 2;
    for (uint32_t i = 0; i < pairs; ++i) {
        put(0, values[2 * i]);
        put(1, values[2 * i + 1]);
        if (!sendWrite(start + 2 * i, bytes, kGroupBytes, options)) {
            return false;
        }
    }
    // Example with a count of 5: pairs at start and start + 2, then a 2-byte transfer for start +
    // 4. A count of 0 sends a zero-byte transfer at start.
    const uint32_t rest = count % 2;
    if (pairs > 0 && rest == 0) {
        return true;
    }
    if (rest > 0) {
        put(0, values[2 * pairs]);
    }
    return sendWrite(start + 2 * pairs, bytes, 2 * rest, options);
}

bool Sensor::ReadWordRegisters(uint32_t start, uint16_t* out, uint32_t count, bool fromChip) {
    if (!runFits(start, count)) {
        return false;
    }
    if (fromChip && count > 0) {
        const uint32_t chunks = (count + 1) / 2;
        for (uint32_t i = 0; i < chunks; ++i) {
            // Two registers per chunk fit the five-byte window: a count of 3 reads 2 registers,
            // then 1.
            const uint32_t n = i + 1 < chunks ? 2 : count - 2 * i;  // registers
            uint16_t window[kWindowBytes] = {};
            if (!WriteWordRegisters(start + 2 * i, nullptr, 0, serial_options::kNone) ||
                !receive(2 * n, window)) {
                return false;
            }
            // Data sits at the end of the window: two registers use slots 1..4 and one register
            // uses slots 3 and 4, each high byte first.
            const uint32_t first = kWindowBytes - 2 * n;
            for (uint32_t k = 0; k < n; ++k) {
                scratch_[2 * i + k] = uint16_t((window[first + 2 * k] & 0xFF) << 8 |
                                               (window[first + 2 * k + 1] & 0xFF));
            }
        }
        refreshReadable(start, count);
    }
    if (out != nullptr) {
        std::copy_n(shadow_.begin() + start, count, out);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Fields

bool Sensor::ReadField(uint32_t field, uint16_t& out, bool fromChip) {
    if (!validField(field)) {
        return false;
    }
    // With fromChip, the field's whole register is read and refreshed. out is taken from the table
    // either way, so on false it holds the cached value.
    const bool ok = !fromChip || ReadRegisters(fields_[field].address, nullptr, 1, true);
    out = fields_[field].value;
    return ok;
}

bool Sensor::WriteField(uint32_t field, uint16_t value, int32_t options) {
    if (!validField(field)) {
        return false;
    }
    RegisterField& f = fields_[field];
    // A read-only field keeps its cached value, but its register is still rewritten with the
    // current shadow word.
    if (f.Writable()) {
        f.Store(value, shadow_[f.address]);
    }
    const uint16_t word = shadow_[f.address];
    return WriteRegisters(f.address, &word, 1, options);
}

// The run is built on the stack (at most 256 registers), so the per-frame setters that
// come through here never allocate.
bool Sensor::WriteFields(const FieldWriteList& list, int32_t options) {
    // An empty list succeeds without any transfer.
    if (list.Count() == 0) {
        return true;
    }
    // The run spans the lowest to the highest address named, and registers in between are resent
    // with their shadow words: fields in 0x03 and 0x05 send 0x03..0x05. Any invalid field fails
    // the call before anything is sent.
    uint32_t lowest = kMaxRegisters;
    uint32_t highest = 0;
    for (const FieldWriteList::Entry& e : list) {
        if (!validField(e.field)) {
            return false;
        }
        lowest = std::min<uint32_t>(lowest, fields_[e.field].address);
        highest = std::max<uint32_t>(highest, fields_[e.field].address);
    }
    std::array<uint16_t, kMaxRegisters> run;
    const uint32_t count = highest - lowest + 1;
    std::copy_n(shadow_.begin() + lowest, count, run.begin());
    // Entries are merged in list order, so a field listed twice is sent with its last value; each
    // value is masked to its field's width.
    for (const FieldWriteList::Entry& e : list) {
        const RegisterField& f = fields_[e.field];
        const uint16_t mask = uint16_t(f.Mask() << f.shift);
        uint16_t& word = run[f.address - lowest];
        word = uint16_t((word & ~mask) | ((e.value << f.shift) & mask));
    }
    return WriteRegisters(lowest, run.data(), count, options);
}

bool Sensor::WaitTransferDone() {
    // One frame time in milliseconds; without a known frame rate, at most one second.
    const double fps = GetFrameRate();
    uint32_t polls = kMaxTransferPolls;
    // Example: at 30 fps this gives 33 polls, so up to 34 status reads about 1 ms apart. The
    // method returns false on a failed read or a timeout.
    if (fps > 1.0) {
        polls = uint32_t(1000.0 / fps);
    }
    for (uint32_t i = 0; i <= polls; ++i) {
        uint16_t done = 0;
        if (!bridge_.ReadField(kSerialDone, done, true)) {
            return false;
        }
        if (done == 1) {
            return true;
        }
        sleepMilliseconds(1);
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Settings

void Sensor::LoadSettings(const uint32_t* block) {
    if (block == nullptr) {
        return;
    }
    // Block layout: words 0..8 hold three fixed-point values per channel in channel order, word 9
    // the gain factor, word 10 the maximum gain, word 11 the default exposure as is, and words 12
    // and 13 mirror and flip as nonzero flags. The block must hold at least 14 words; a null block
    // changes nothing.
    const auto fixed = [&](uint32_t i) { return double(block[i]) * kFixedPoint; };
    for (uint32_t c = 0; c < 3; ++c) {
        channel_[c] = ChannelSetting{fixed(3 * c), fixed(3 * c + 1), fixed(3 * c + 2)};
    }
    gainFactor_ = fixed(9);
    maxGain_ = fixed(10);
    defaultExposure_ = block[11];
    mirror_ = block[12] != 0;
    flip_ = block[13] != 0;
}

bool Sensor::ApplySettings() {
    // Factors and limits are set first because the gain setters clamp against them. The setters'
    // results are not checked; only the defect upload decides the return value.
    SetColourGainFactors(channel_[kRed].factor, channel_[kGreen].factor, channel_[kBlue].factor);
    SetColourGainLimits(channel_[kRed].max, channel_[kRed].min, channel_[kGreen].max,
                        channel_[kGreen].min, channel_[kBlue].max, channel_[kBlue].min);
    SetGainLimits(gainFactor_, maxGain_);
    SetDefaultExposure(defaultExposure_);
    SetMirror(mirror_);
    SetFlip(flip_);
    // forceWrite_ makes AppendIfChanged queue even values the cache already holds, so the first
    // exposure and gains reach the chip; it is cleared before the defect upload.
    forceWrite_ = true;
    SetExposure(defaultExposure_, serial_options::kNone);
    SetGain(1.0, serial_options::kNone);
    SetColourGains(1.0, 1.0, 1.0, serial_options::kNone);
    forceWrite_ = false;
    return LoadDefectPixels();
}

bool Sensor::SetGainLimitsIn(const SettingRanges& ranges, double factor, double max) {
    // max must be at least 2 (a NaN max fails), and factor × max must lie in gainProduct. For the
    // PAS202, factor 1.5 with max 3 gives 4.5 and passes, while max 4 gives 6 and fails. Nothing
    // is stored on failure.
    if (!ranges.gainFactor.Contains(factor) || !(max >= 2.0) ||
        !ranges.gainProduct.Contains(factor * max)) {
        return false;
    }
    gainFactor_ = factor;
    maxGain_ = max;
    return true;
}

bool Sensor::SetColourGainFactorsIn(const SettingRanges& ranges, double r, double g, double b) {
    if (!ranges.colourFactor.Contains(r) || !ranges.colourFactor.Contains(g) ||
        !ranges.colourFactor.Contains(b)) {
        return false;
    }
    channel_[kRed].factor = r;
    channel_[kGreen].factor = g;
    channel_[kBlue].factor = b;
    return true;
}

bool Sensor::SetColourGainLimitsIn(const SettingRanges& ranges, double rMax, double rMin,
                                   double gMax, double gMin, double bMax, double bMin) {
    // All six values must be in range and each channel's max must be at least its min; nothing is
    // stored unless every check passes.
    const double v[6] = {rMax, rMin, gMax, gMin, bMax, bMin};
    for (uint32_t i = 0; i < 6; ++i) {
        if (!ranges.colourLimits[i].Contains(v[i])) {
            return false;
        }
    }
    if (rMax < rMin || gMax < gMin || bMax < bMin) {
        return false;
    }
    channel_[kRed].max = rMax;
    channel_[kRed].min = rMin;
    channel_[kGreen].max = gMax;
    channel_[kGreen].min = gMin;
    channel_[kBlue].max = bMax;
    channel_[kBlue].min = bMin;
    return true;
}

double Sensor::LimitedGain(double gain) const {
    if (std::isnan(gain)) {
        return 1.0;
    }
    // Example with maxGain_ of 3: 7.0 gives 3 and 0.5 gives 1.
    return gain > maxGain_ ? maxGain_ : (gain < 1.0 ? 1.0 : gain);
}

double Sensor::LimitedToChannel(Channel c, double request) const {
    if (std::isnan(request)) {
        request = 1.0;
    }
    // Unlike LimitedGain, the range here is the channel's own min..max, with no floor at 1.
    return limit(request, channel_[c].min, channel_[c].max);
}

bool Sensor::ColourFactorsUsable() const {
    // A NaN or zero factor fails this check, so the colour setters refuse to run until all three
    // factors are set.
    return channel_[kRed].factor > 0.0 && channel_[kGreen].factor > 0.0 &&
           channel_[kBlue].factor > 0.0;
}

std::array<double, 3> Sensor::SetBridgeGains(double r, double g, double b) {
    bridge_.SetWhiteBalanceGains(r, g, b);
    // Returns the requested gains the bridge's settings hold after the call; the PAS202 multiplies
    // these into its colour gain totals.
    return bridge_.GetSettings().requestedGain;
}

void Sensor::AppendIfChanged(FieldWriteList& list, uint32_t field, uint16_t value) const {
    // The cached value is compared with the new value cut to the field's width: for a 4-bit field,
    // 0x13 compares as 0x03. The unmasked value is queued, and WriteFields masks it when merging.
    if (forceWrite_ || Cached(field) != (value & fields_[field].Mask())) {
        list.Append(field, value);
    }
}

// ---------------------------------------------------------------------------------------
// Shared chip procedures

bool Sensor::ConfigureBridgeWith(const BridgeProfile& p) {
    uint16_t unused = 0;
    // Chip id and status are read from the bridge before anything is written; if either read
    // fails, the bridge is left untouched.
    if (!bridge_.ReadField(kChipId, unused, true) || !bridge_.ReadField(kStatus, unused, true)) {
        return false;
    }
    const bool flag34 = bridge_.GetSettings().flag34;
    const int32_t variant = bridge_.GetChipVariant();

    FieldWriteList interface;
    interface.Append(kBridgeOn, 1);
    // field2IsFlag34 decides whether sync polarity follows the bridge's flag34 setting or its
    // inverse.
    interface.Append(kSyncPolarity, (p.field2IsFlag34 ? flag34 : !flag34) ? 1 : 0);
    interface.Append(kVideoOutput, 0);
    interface.Append(kSensorLines, p.field6);
    // A negative field7, field69 or field70 leaves that bridge field out of the lists.
    if (p.field7 >= 0) {
        interface.Append(kClockSelect48, uint16_t(p.field7));
    }
    for (uint32_t f : {8u, 9u, 10u, 12u}) {
        interface.Append(f, 0);
    }
    // Set only for chip variants 1 and 3.
    interface.Append(11, (variant == 1 || variant == 3) ? 1 : 0);
    interface.Append(13, p.field13);
    interface.Append(14, 1);

    FieldWriteList serial;
    serial.Append(20, p.field20);
    serial.Append(25, 1);
    serial.Append(kSerialSlave, p.slaveAddress);

    FieldWriteList timing;
    if (p.fixedWindow) {
        timing.Append(kWindowHStart, 0);
        timing.Append(kWindowVStart, 0);
        // Width and height are in units of 16, so 40 × 30 is 640 × 480, as GetWindowAt reads them
        // back.
        timing.Append(kWindowWidth16, 40);
        timing.Append(kWindowHeight16, 30);
        timing.Append(kClockDivider, 1);
    }
    timing.Append(kSensorEnable, 0);
    timing.Append(54, p.field54);
    if (p.clearField55) {
        timing.Append(kSerialClock, 0);
    }
    timing.Append(56, p.field56);
    timing.Append(57, p.field57);
    timing.Append(58, p.field58);
    timing.Append(59, p.field59);
    timing.Append(61, 0);
    for (uint32_t f = 63; f <= 68; ++f) {
        timing.Append(f, 0);
    }
    if (p.field69 >= 0) {
        timing.Append(69, uint16_t(p.field69));
    }
    if (p.field70 >= 0) {
        timing.Append(70, uint16_t(p.field70));
    }

    FieldWriteList levels;
    levels.Append(176, 0);
    for (uint32_t i = 0; i < 5; ++i) {
        levels.Append(177 + i, p.fields177[i]);
    }

    FieldWriteList limits;
    limits.Append(202, 96);
    limits.Append(203, 0);
    limits.Append(204, 0);

    FieldWriteList block6;
    block6.Append(15, 0);
    block6.Append(16, 26);
    FieldWriteList block7;
    block7.Append(38, 3);
    for (uint32_t f = 39; f <= 42; ++f) {
        block7.Append(f, 0);
    }

    // Blocks go to the bridge in this order, and the first failed list stops the rest.
    for (const FieldWriteList* block : {&interface, &serial, &timing, &levels, &limits}) {
        if (!bridge_.WriteList(*block)) {
            return false;
        }
    }
    // With mergeLastBlocks, block7's entries are appended to block6 and sent as one list;
    // otherwise the two blocks are sent as two lists.
    if (p.mergeLastBlocks) {
        for (const FieldWriteList::Entry& e : block7) {
            block6.Append(e.field, e.value);
        }
        return bridge_.WriteList(block6);
    }
    return bridge_.WriteList(block6) && bridge_.WriteList(block7);
}

bool Sensor::PowerUpBridge() {
    // Any nonzero clockMode selects the 48 clock; the four writes run in order and stop at the
    // first failure.
    const uint16_t clock48 = bridge_.GetSettings().clockMode != 0 ? 1 : 0;
    return bridge_.WriteField(kClockSelect48, clock48) && bridge_.WriteField(kSensorEnable, 1) &&
           bridge_.WriteField(kBridgeOn, 0) && bridge_.WriteField(kSensorLines, 0);
}

bool Sensor::RunPowerSteps(std::span<const PowerStep> steps) {
    // Steps run in order and the first failed write stops the list; sleeps cannot fail.
    for (const PowerStep& s : steps) {
        switch (s.kind) {
        case PowerStep::Kind::Sensor:
            if (!WriteField(s.target, s.value, serial_options::kNone)) {
                return false;
            }
            break;
        case PowerStep::Kind::Bridge:
            if (!bridge_.WriteField(s.target, s.value)) {
                return false;
            }
            break;
        case PowerStep::Kind::Sleep:
            sleepMilliseconds(s.value);
            break;
        }
    }
    return true;
}

bool Sensor::PowerDownWith(std::span<const PowerStep> first, bool checkFirst) {
    // With checkFirst false, the bridge writes run even when the sensor's own steps failed. They
    // set the same four bridge fields as PowerUpBridge, in reverse order and to the opposite
    // values.
    if (!RunPowerSteps(first) && checkFirst) {
        return false;
    }
    return bridge_.WriteField(kSensorLines, 1) && bridge_.WriteField(kBridgeOn, 1) &&
           bridge_.WriteField(kSensorEnable, 0) && bridge_.WriteField(kClockSelect48, 0);
}

bool Sensor::RunInitSequence(const sensor_text::InitSequence& seq) {
    using Kind = sensor_text::InitStep::Kind;
    for (uint32_t s = 0; s < seq.stepCount; ++s) {
        const sensor_text::InitStep& step = seq.steps[s];
        bool ok = true;
        switch (step.kind) {
        case Kind::ReadChip:
            // Chip reads go in runs of at most 32 registers: a count of 25 (the PAS202's refresh
            // of 0x00..0x18) is one read, and 70 would be 32, 32 and 6.
            for (uint32_t done = 0; ok && done < step.count; done += kReadRun) {
                ok = ReadRegisters(step.first + done, nullptr,
                                   std::min<uint32_t>(kReadRun, step.count - done), true);
            }
            break;
        case Kind::Run: {
            FieldWriteList list;
            // A run step's items are consecutive in seq.items from step.first and go out as one
            // WriteFields call, so they form a single register run.
            for (uint32_t i = 0; i < step.count; ++i) {
                const sensor_text::InitItem& item = seq.items[step.first + i];
                list.Append(item.field, item.value);
            }
            ok = WriteFields(list, serial_options::kNone);
            break;
        }
        case Kind::Single: {
            const sensor_text::InitItem& item = seq.items[step.first];
            ok = WriteField(item.field, item.value, serial_options::kNone);
            break;
        }
        }
        if (!ok) {
            return false;
        }
    }
    // A bus without a sensor completes every transfer unanswered; the bridge reports that
    // for the last one.
    return LastTransferAcknowledged();
}

bool Sensor::LoadDefectList(uint16_t col0, uint16_t row0) {
    int32_t n = 0;
    const uint16_t* xs = nullptr;
    const uint16_t* ys = nullptr;
    eeprom_.GetDefectList(n, xs, ys);
    // A zero serial clock setting or an empty list counts as success, with nothing written.
    if (bridge_.GetSettings().serialClock == 0 || n <= 0 || xs == nullptr || ys == nullptr) {
        return true;
    }
    const uint16_t hStart = BridgeCached(kWindowHStart);
    const uint16_t vStart = BridgeCached(kWindowVStart);
    // Reads kDefectLow and kDefectHigh twice per entry, discarding the values; a failed read stops
    // the pass.
    const auto readBack = [&] {
        for (int32_t i = 0; i < n; ++i) {
            uint16_t v = 0;
            for (uint32_t f : {kDefectLow, kDefectHigh, kDefectLow, kDefectHigh}) {
                if (!bridge_.ReadField(f, v, true)) {
                    return false;
                }
            }
        }
        return true;
    };
    const auto writeCoordinate = [&](uint16_t c) {
        FieldWriteList list;
        list.Append(kDefectLow, uint16_t(c & 0xFF));
        list.Append(kDefectHigh, uint16_t(c >> 8));
        return bridge_.WriteList(list);
    };
    // The order is: video output on and serial clock off, a port reset, a read-back pass, another
    // reset, then each entry's x and y as a low byte and high bits, then a final reset and
    // read-back.
    bool ok = bridge_.WriteField(kVideoOutput, 1) && bridge_.WriteField(kSerialClock, 0) &&
              bridge_.WriteField(kDefectPort, 0) && readBack() &&
              bridge_.WriteField(kDefectPort, 0);
    // Example: a defect at column 100, with col0 of 2 and hStart of 6, is sent as 100 - 2 - 6 + 1
    // = 93.
    for (int32_t i = 0; ok && i < n; ++i) {
        // Coordinates relative to the window origin; they wrap below 0 as 16-bit values.
        const uint16_t x = uint16_t(xs[i] - col0 - hStart + 1);
        const uint16_t y = uint16_t(ys[i] - row0 - vStart + 1);
        ok = writeCoordinate(x) && writeCoordinate(y);
    }
    ok = ok && bridge_.WriteField(kDefectPort, 0) && readBack();
    // The bridge goes back to streaming with the serial clock on, also after a failure.
    const bool restored = bridge_.WriteField(kVideoOutput, 0) && bridge_.WriteField(kSerialClock, 1);
    return ok && restored;
}

bool Sensor::CheckIdRegisters(std::span<const ChipIdCheck> checks) {
    // Every check's register is read even after a mismatch. A failed read returns false at once,
    // and an acceptedCount of 0 accepts any value. For the PAS202, 0x00 must read 1 and 0x01 must
    // read 0x70.
    bool match = true;
    for (const ChipIdCheck& c : checks) {
        uint16_t v = 0;
        if (!ReadRegisters(c.address, &v, 1, true)) {
            return false;
        }
        if (c.acceptedCount > 0 &&
            std::find(c.accepted.begin(), c.accepted.begin() + c.acceptedCount, v) ==
                c.accepted.begin() + c.acceptedCount) {
            match = false;
        }
    }
    return match;
}

bool Sensor::SetWindowAt(const WindowPlacement& at, int32_t width, int32_t height,
                         int32_t hStart, int32_t vStart, bool bypass, int32_t scaleMode) {
    // A bypass request is refused with no bridge write.
    if (bypass) {
        return false;
    }
    // A fixed start places the window at the profile's (h, v) whatever the caller asks (the PAS202
    // always at (6, 3)); otherwise the caller's start is offset by it. The size is capped at 640 ×
    // 480.
    const int32_t h = at.fixedStart ? at.h : hStart + at.h;
    const int32_t v = at.fixedStart ? at.v : vStart + at.v;
    return bridge_.SetWindow(std::min(width, 640), std::min(height, 480), h, v, scaleMode);
}

bool Sensor::GetWindowAt(const WindowPlacement& at, int32_t& width, int32_t& height,
                         int32_t& hStart, int32_t& vStart, int32_t& scaleMode) {
    // Reverses SetWindowAt: sizes come back in units of 16 and starts less the profile offsets,
    // floored at 0, so a bridge h start of 6 reads as 0 for the PAS202. The method always returns
    // true.
    width = BridgeCached(kWindowWidth16) * 16;
    height = BridgeCached(kWindowHeight16) * 16;
    scaleMode = BridgeCached(kScaleMode);
    hStart = std::max(int32_t(BridgeCached(kWindowHStart)) - at.h, 0);
    vStart = std::max(int32_t(BridgeCached(kWindowVStart)) - at.v, 0);
    return true;
}

}  // namespace vxcam
