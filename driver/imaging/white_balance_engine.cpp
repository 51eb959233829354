/*
 * Turns frame colour sums into white-balance proposals. LoadAwbSettings keeps the 26 tuning words
 * in table_. Configure later passes most of them through the checking setters and the three
 * virtual detector slots; derived classes route those slots to ProgramWhiteRegion or
 * ProgramWhiteLimits1/2, which write bridge field lists. Each frame, UpdateRatios makes G/R and
 * G/B ratios from the statistics record. Step then uses those ratios either to move the
 * white-region targets or to make a grey-world gain correction.
 */
#include "imaging/white_balance_engine.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "imaging/asic_model.h"
#include "imaging/control_math.h"
#include "imaging/field_write_list.h"

namespace vxcam {

using control::fixedPoint;
using control::inClosed;
using control::limit;
using control::signedWord;
using control::truncToInt;

namespace {

// Tuning-word positions.
enum Word : uint32_t {
    kEnabled = 0,
    kSpeed = 1,
    kManualGain = 2,  // 2..4, R, G, B
    kWhiteLimits = 5,  // 5..8: R max, R min, B max, B min
    kRegionAngle = 9,
    kRegion = 10,  // 10..13: a, b, c, d
    kLimits1 = 14,  // 14..17
    kLimits2 = 18,  // 18..21
    kGreyWindow = 22,  // 22..25: R high, R low, B high, B low
};

// Bridge fields of the white-region detector.
constexpr uint32_t kSineField = 182;
// Each limits group fills four consecutive fields from here, 192..195 and 196..199; the region
// uses six fields from 182.
constexpr uint32_t kLimits1Field = 192;
constexpr uint32_t kLimits2Field = 196;

constexpr double kDegreesToRadians = 0.017453292222222222;
constexpr double kMaxManualGain = 4.0;

// Quotient clamped to [lo, hi]; callers first check through allNonZero that the denominator is not
// zero. Example: 200 / 100 with 0.5..2.0 gives 2.0, and 900 / 100 also gives 2.0.
double ratio(uint32_t numerator, uint32_t denominator, double lo, double hi) {
    return limit(static_cast<double>(numerator) / static_cast<double>(denominator), lo, hi);
}

bool allNonZero(const uint32_t (&sum)[3]) { return sum[0] != 0 && sum[1] != 0 && sum[2] != 0; }

bool inOpen(double x, double lo, double hi) { return lo < x && x < hi; }

// A limits word: value - 128; every word above 255 gives 128, which the range check refuses.
int32_t limitWord(uint32_t word) { return static_cast<int32_t>(std::min<uint32_t>(word, 256)) - 128; }

// A group is accepted only if every bound lies in -128..127 and the first of each pair is not
// below the second: {10, -5, 0, 0} passes, {-5, 10, 0, 0} is refused.
bool validLimits(const WhiteBalanceEngine::Limits& l) {
    const bool inRange =
        std::all_of(l.begin(), l.end(), [](int32_t v) { return -128 <= v && v <= 127; });
    return inRange && l[0] >= l[1] && l[2] >= l[3];
}

}  // namespace

// All 26 words are kept, including the ones used at once, so Configure can later read every
// position from table_. A refused manual gain leaves the previous gains in force.
void WhiteBalanceEngine::LoadAwbSettings(const uint32_t (&words)[kTuningWords]) {
    std::copy(std::begin(words), std::end(words), table_.begin());
    SetEnabled(words[kEnabled] != 0);
    SetManualGains(fixedPoint(words[kManualGain]), fixedPoint(words[kManualGain + 1]),
                   fixedPoint(words[kManualGain + 2]));
}

// ---------------------------------------------------------------------------------------
// Setters

bool WhiteBalanceEngine::SetEnabled(bool on) {
    m_.enabled = on;
    return true;
}

bool WhiteBalanceEngine::SetSpeed(double speed) {
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too; 0 is
    // refused and 1.0 is accepted.
    if (!(speed > 0.0 && speed <= 1.0)) {
        return false;
    }
    m_.speed = speed;
    return true;
}

bool WhiteBalanceEngine::SetManualGains(double r, double g, double b) {
    // Zero, negatives and NaN fail. One bad channel refuses all three, so the old gains stay.
    const auto valid = [](double x) { return x > 0.0 && x <= kMaxManualGain; };
    if (!valid(r) || !valid(g) || !valid(b)) {
        return false;
    }
    m_.manualGain = {r, g, b};
    return true;
}

bool WhiteBalanceEngine::SetWhiteLimits(double rMax, double rMin, double bMax, double bMin) {
    const double all[] = {rMax, rMin, bMax, bMin};
    // The bounds are open, so exactly 0.5 or 2.0 is refused. Equal max and min pass and pin that
    // correction to one value.
    if (!std::all_of(std::begin(all), std::end(all), [](double x) { return inOpen(x, 0.5, 2.0); }) ||
        rMax < rMin || bMax < bMin) {
        return false;
    }
    m_.whiteRMax = rMax;
    m_.whiteRMin = rMin;
    m_.whiteBMax = bMax;
    m_.whiteBMin = bMin;
    return true;
}

bool WhiteBalanceEngine::SetGreyWindow(double rHigh, double rLow, double bHigh, double bLow) {
    // All four must pass before any is stored, so a refused call changes nothing.
    if (!inClosed(rHigh, 1.0, 1.5) || !inClosed(rLow, 0.5, 1.0) || !inClosed(bHigh, 1.0, 1.5) ||
        !inClosed(bLow, 0.5, 1.0)) {
        return false;
    }
    m_.greyRHigh = rHigh;
    m_.greyRLow = rLow;
    m_.greyBHigh = bHigh;
    m_.greyBLow = bLow;
    return true;
}

// ---------------------------------------------------------------------------------------
// Detector slots

bool WhiteBalanceEngine::SetWhiteRegion(double, int32_t, int32_t, int32_t, int32_t) {
    // The base refuses, so on a plain engine Configure's detector set-up has no effect; derived
    // classes override this slot and the two below.
    return false;
}

bool WhiteBalanceEngine::SetWhiteLimits1(int32_t, int32_t, int32_t, int32_t) { return false; }

bool WhiteBalanceEngine::SetWhiteLimits2(int32_t, int32_t, int32_t, int32_t) { return false; }

bool WhiteBalanceEngine::ProgramWhiteRegion(AsicModel& bridge, double angle, int32_t a, int32_t b,
                                            int32_t c, int32_t d) {
    // Requires b < a, both within 0..252, c within 0..124 and d within 0..252; after >> 2 these
    // give at most 63, 63, 31 and 63.
    if (!inOpen(angle, 0.0, 90.0) || !(0 <= b && b < a && a <= 252) || !(0 <= c && c <= 124) ||
        !(0 <= d && d <= 252)) {
        return false;
    }
    m_.regionAngle = angle;
    m_.regionA = a;
    m_.regionB = b;
    m_.regionC = c;
    m_.regionD = d;
    // 0 < angle < 90: both are 0..64 and fit the 6-bit fields.
    const double radians = angle * kDegreesToRadians;
    // Six consecutive fields from kSineField: sine, cosine, then a..d in quarters. Example: 30
    // degrees gives 0.5 x 64 = 32 and 0.866 x 64 = 55.4, cut to 55; a = 200 gives 50.
    const uint16_t values[] = {
        static_cast<uint16_t>(truncToInt(std::sin(radians) * 64.0)),
        static_cast<uint16_t>(truncToInt(std::cos(radians) * 64.0)),
        static_cast<uint16_t>(a >> 2),
        static_cast<uint16_t>(b >> 2),
        static_cast<uint16_t>(c >> 2),
        static_cast<uint16_t>(d >> 2),
    };
    // One list, so the whole region reaches the bridge in a single WriteList call.
    FieldWriteList list;
    for (uint32_t i = 0; i < std::size(values); ++i) {
        list.Append(kSineField + i, values[i]);
    }
    return bridge.WriteList(list);
}

bool WhiteBalanceEngine::programLimits(AsicModel& bridge, uint32_t firstField, Limits& stored,
                                       const Limits& l) {
    if (!validLimits(l)) {
        return false;
    }
    stored = l;
    FieldWriteList list;
    // Example: -3 goes out as 0xFD and 127 as 0x7F.
    for (uint32_t i = 0; i < l.size(); ++i) {
        // Two's complement in the 8-bit field.
        list.Append(firstField + i, static_cast<uint16_t>(static_cast<uint32_t>(l[i]) & 0xFFU));
    }
    return bridge.WriteList(list);
}

bool WhiteBalanceEngine::ProgramWhiteLimits1(AsicModel& bridge, int32_t p, int32_t q, int32_t r,
                                             int32_t s) {
    return programLimits(bridge, kLimits1Field, m_.limits1, {p, q, r, s});
}

bool WhiteBalanceEngine::ProgramWhiteLimits2(AsicModel& bridge, int32_t p, int32_t q, int32_t r,
                                             int32_t s) {
    return programLimits(bridge, kLimits2Field, m_.limits2, {p, q, r, s});
}

// ---------------------------------------------------------------------------------------
// Configuration and per frame

bool WhiteBalanceEngine::Configure() {
    // Only the grey window's result is returned. The other setters' and slots' results are
    // dropped, so a refused speed or white limit goes unreported.
    const auto& t = table_;
    SetSpeed(fixedPoint(t[kSpeed]));
    SetWhiteLimits(fixedPoint(t[kWhiteLimits]), fixedPoint(t[kWhiteLimits + 1]),
                   fixedPoint(t[kWhiteLimits + 2]), fixedPoint(t[kWhiteLimits + 3]));
    SetWhiteRegion(fixedPoint(t[kRegionAngle]), signedWord(t[kRegion]), signedWord(t[kRegion + 1]),
                   signedWord(t[kRegion + 2]), signedWord(t[kRegion + 3]));
    // limitWord maps each word to -128..127 (0 gives -128, 200 gives 72); the slot decides whether
    // to program it.
    SetWhiteLimits1(limitWord(t[kLimits1]), limitWord(t[kLimits1 + 1]), limitWord(t[kLimits1 + 2]),
                    limitWord(t[kLimits1 + 3]));
    SetWhiteLimits2(limitWord(t[kLimits2]), limitWord(t[kLimits2 + 1]), limitWord(t[kLimits2 + 2]),
                    limitWord(t[kLimits2 + 3]));
    const bool result =
        SetGreyWindow(fixedPoint(t[kGreyWindow]), fixedPoint(t[kGreyWindow + 1]),
                      fixedPoint(t[kGreyWindow + 2]), fixedPoint(t[kGreyWindow + 3]));

    // The ratios restart neutral on each Configure. greyGain and whiteTarget are reset only the
    // first time, so reconfiguring keeps the corrections already learnt.
    m_.pictureRatioR = 1.0;
    m_.pictureRatioB = 1.0;
    m_.whiteRatioR = 1.0;
    m_.whiteRatioB = 1.0;
    if (m_.firstConfigure) {
        m_.greyGain = {1.0, 1.0, 1.0};
        m_.whiteTarget = {1.0, 1.0, 1.0};
        m_.firstConfigure = false;
    }
    return result;
}

void WhiteBalanceEngine::UpdateRatios() {
    const FrameStatistics& s = statistics_;
    // A zero channel would divide by zero, so if any sum is zero the last ratios stay for that
    // frame. Example: sums {100, 200, 400} give G/R 2.0 and G/B 0.5.
    if (allNonZero(s.pictureSum)) {
        m_.pictureRatioR = ratio(s.pictureSum[1], s.pictureSum[0], 0.5, 2.0);
        m_.pictureRatioB = ratio(s.pictureSum[1], s.pictureSum[2], 0.5, 2.0);
    }
    if (allNonZero(s.whiteSum)) {
        // White ratios are averaged half-and-half with the previous value, within a wider clamp of
        // 0.4..2.5. A previous 1.0 and a measured 2.0 give 1.5, then 1.75 if the next frame
        // measures 2.0 again.
        m_.whiteRatioR = 0.5 * (ratio(s.whiteSum[1], s.whiteSum[0], 0.4, 2.5) + m_.whiteRatioR);
        m_.whiteRatioB = 0.5 * (ratio(s.whiteSum[1], s.whiteSum[2], 0.4, 2.5) + m_.whiteRatioB);
    }
}

WhiteBalanceEngine::Result WhiteBalanceEngine::Step(double r, double g, double b) {
    // Gains that are not finite numbers cannot be corrected; such a step proposes nothing.
    if (!m_.enabled || !std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) {
        return {};
    }
    // The flags are cleared so that the result names only this step's branch.
    m_.currentGain = {r, g, b};
    m_.greyActive = false;
    m_.whiteActive = false;
    const bool nearGrey = inClosed(m_.pictureRatioR, m_.greyRLow, m_.greyRHigh) &&
                          inClosed(m_.pictureRatioB, m_.greyBLow, m_.greyBHigh);
    // Targets are clamped to the white limits, then averaged with the previous target; G keeps its
    // value, 1.0 after the first Configure.
    if (nearGrey) {
        m_.whiteActive = true;
        m_.whiteTarget.r = 0.5 * (limit(m_.whiteRatioR, m_.whiteRMin, m_.whiteRMax) + m_.whiteTarget.r);
        m_.whiteTarget.b = 0.5 * (limit(m_.whiteRatioB, m_.whiteBMin, m_.whiteBMax) + m_.whiteTarget.b);
    } else {
        m_.greyActive = true;
        // Moves the gain a fraction `speed` of the way toward the picture ratio. With speed 0.25,
        // ratio 2.0 and r 1.0 the result is 1.0 x (0.75 + 0.5) = 1.25; speed 1.0 applies the full
        // ratio. G passes through.
        m_.greyGain.r = r * (1.0 - m_.speed + m_.speed * m_.pictureRatioR);
        m_.greyGain.g = g;
        m_.greyGain.b = b * (1.0 - m_.speed + m_.speed * m_.pictureRatioB);
    }
    return {m_.greyActive, m_.whiteActive, m_.greyGain, m_.whiteTarget};
}

}  // namespace vxcam
