#include "effects/effect_tables.h"

#include <algorithm>
#include <cstddef>

namespace vxcam::effects {
namespace {

// ---------------------------------------------------------------------------------------
// Curves: monotone cubic interpolation through a few knots, evaluated at compile time.

struct Knot {
    int32_t x;
    int32_t y;
};

// Piecewise cubic Hermite curve through `knots` (x from 0 to 255, y non-decreasing) whose
// tangents are limited so that no segment overshoots: the result is non-decreasing, passes
// exactly through every knot and is flat wherever two neighbouring knots are equal.
template <size_t N>
constexpr Curve MonotoneCurve(const std::array<Knot, N>& knots) {
    std::array<double, N - 1> secant{};
    std::array<double, N> slope{};
    for (size_t i = 0; i + 1 < N; ++i) {
        secant[i] = double(knots[i + 1].y - knots[i].y) / double(knots[i + 1].x - knots[i].x);
    }
    slope[0] = secant[0];
    slope[N - 1] = secant[N - 2];
    for (size_t i = 1; i + 1 < N; ++i) {
        // A flat neighbour gives a flat tangent, so plateaus stay exactly flat.
        slope[i] =
            (secant[i - 1] <= 0.0 || secant[i] <= 0.0) ? 0.0 : (secant[i - 1] + secant[i]) / 2.0;
    }
    // Tangents of at most three times the segment's secant keep the segment monotone.
    for (size_t i = 0; i + 1 < N; ++i) {
        slope[i] = std::min(slope[i], 3.0 * secant[i]);
        slope[i + 1] = std::min(slope[i + 1], 3.0 * secant[i]);
    }

    Curve curve{};
    size_t seg = 0;
    for (int32_t x = 0; x < 256; ++x) {
        while (seg + 2 < N && x > knots[seg + 1].x) ++seg;
        const Knot a = knots[seg];
        const Knot b = knots[seg + 1];
        const double h = double(b.x - a.x);
        const double t = double(x - a.x) / h;
        const double t2 = t * t;
        const double t3 = t2 * t;
        const double v = (2.0 * t3 - 3.0 * t2 + 1.0) * a.y + (t3 - 2.0 * t2 + t) * h * slope[seg] +
                         (-2.0 * t3 + 3.0 * t2) * b.y + (t3 - t2) * h * slope[seg + 1];
        curve[size_t(x)] = uint8_t(std::clamp(int32_t(v + 0.5), 0, 255));
    }
    return curve;
}

// Knots every 16 entries plus the last entry, and a few extra ones where a curve must be
// flat up to or from a given entry.
constexpr std::array<Knot, 19> kEdgeKnots{{{0, 0},
                                           {3, 0},
                                           {16, 7},
                                           {32, 18},
                                           {48, 33},
                                           {64, 50},
                                           {80, 69},
                                           {96, 89},
                                           {112, 110},
                                           {128, 135},
                                           {144, 159},
                                           {160, 185},
                                           {176, 212},
                                           {192, 239},
                                           {200, 255},
                                           {208, 255},
                                           {224, 255},
                                           {240, 255},
                                           {255, 255}}};

constexpr std::array<Knot, 17> kRedToneKnots{{{0, 0},
                                              {16, 25},
                                              {32, 48},
                                              {48, 71},
                                              {64, 92},
                                              {80, 112},
                                              {96, 130},
                                              {112, 147},
                                              {128, 163},
                                              {144, 178},
                                              {160, 191},
                                              {176, 204},
                                              {192, 216},
                                              {208, 227},
                                              {224, 237},
                                              {240, 246},
                                              {255, 254}}};

constexpr std::array<Knot, 17> kGreenToneKnots{{{0, 0},
                                                {16, 19},
                                                {32, 34},
                                                {48, 49},
                                                {64, 64},
                                                {80, 79},
                                                {96, 94},
                                                {112, 110},
                                                {128, 126},
                                                {144, 142},
                                                {160, 159},
                                                {176, 176},
                                                {192, 193},
                                                {208, 212},
                                                {224, 230},
                                                {240, 249},
                                                {255, 255}}};

constexpr std::array<Knot, 18> kBlueToneKnots{{{0, 0},
                                               {16, 0},
                                               {32, 0},
                                               {48, 0},
                                               {64, 0},
                                               {65, 0},
                                               {80, 5},
                                               {96, 11},
                                               {112, 19},
                                               {128, 28},
                                               {144, 39},
                                               {160, 52},
                                               {176, 69},
                                               {192, 87},
                                               {208, 108},
                                               {224, 136},
                                               {240, 174},
                                               {255, 245}}};

// ---------------------------------------------------------------------------------------
// Wave curve.

constexpr double kPi = 3.14159265358979323846;

// sin(x) for x in [-pi, pi] by its Taylor series (far more terms than a byte needs).
constexpr double Sine(double x) {
    double term = x;
    double sum = x;
    for (int32_t n = 1; n < 24; ++n) {
        term *= -x * x / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

constexpr Curve MakeWaveCurve() {
    Curve curve{};
    for (int32_t v = 0; v < 256; ++v) {
        double angle = 2.0 * kPi * double(v) / 256.0;
        if (angle > kPi) angle -= 2.0 * kPi;
        curve[size_t(v)] = uint8_t(int32_t(128.0 - 127.0 * Sine(angle) + 0.5));
    }
    // The trough and the crest are widened to plateaus of 11 entries.
    for (size_t v = 59; v <= 69; ++v) curve[v] = 1;
    for (size_t v = 187; v <= 197; ++v) curve[v] = 255;
    return curve;
}

// ---------------------------------------------------------------------------------------
// Grain tile: each value is the sum of twelve 16-bit uniform draws of a fixed-seed linear
// congruential generator (a close approximation of a normal distribution with standard
// deviation 65,536 around 393,210), scaled to a standard deviation of 29 and limited to
// -74..+71.

constexpr GrainTile MakeGrainTile() {
    uint64_t state = 0x5DEECE66D2B7E151ull;
    GrainTile tile{};
    for (auto& row : tile) {
        for (auto& cell : row) {
            int32_t sum = 0;
            for (int32_t i = 0; i < 12; ++i) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                sum += int32_t(state >> 48);
            }
            const int32_t value = ((sum - 393210) * 29 + 32768) >> 16;
            cell = int8_t(std::clamp(value, -74, 71));
        }
    }
    return tile;
}

// ---------------------------------------------------------------------------------------
// Per-width constants.

struct WidthConstants {
    int32_t width;
    int32_t brushThreshold;
    int32_t breathingStep;
    int32_t mosaicBlock;
};

constexpr WidthConstants kWidthConstants[] = {
    {80, 3, 2, 2},   {160, 4, 4, 4},   {176, 10, 4, 4}, {320, 6, 6, 8},
    {352, 10, 4, 4}, {640, 10, 8, 16}, {800, 10, 4, 4},
};
constexpr WidthConstants kOtherWidths = {0, 10, 4, 4};

constexpr const WidthConstants& ConstantsFor(int32_t w) {
    for (const WidthConstants& c : kWidthConstants) {
        if (c.width == w) return c;
    }
    return kOtherWidths;
}

struct GridEntry {
    int32_t width;
    GridLayout layout;
};

constexpr GridEntry kGridLayouts[] = {
    {160, {51, 38, 2, 2}},  {176, {56, 45, 2, 2}},   {320, {101, 76, 4, 3}},
    {352, {112, 92, 4, 3}}, {640, {207, 154, 5, 4}}, {800, {258, 192, 6, 5}},
};

}  // namespace

constexpr Curve kEdgeCurveValues = MonotoneCurve(kEdgeKnots);
constexpr Curve kBlueToneValues = MonotoneCurve(kBlueToneKnots);
constexpr Curve kGreenToneValues = MonotoneCurve(kGreenToneKnots);
constexpr Curve kRedToneValues = MonotoneCurve(kRedToneKnots);
constexpr Curve kWaveValues = MakeWaveCurve();
constexpr GrainTile kGrainValues = MakeGrainTile();

static_assert(kEdgeCurveValues[3] == 0 && kEdgeCurveValues[200] == 255);
static_assert(kBlueToneValues[65] == 0 && kBlueToneValues[255] == 245);
static_assert(kRedToneValues[255] == 254);
static_assert(kWaveValues[0] == 128 && kWaveValues[255] == 131);

const Curve kEdgeCurve = kEdgeCurveValues;
const Curve kBlueToneCurve = kBlueToneValues;
const Curve kGreenToneCurve = kGreenToneValues;
const Curve kRedToneCurve = kRedToneValues;
const Curve kWaveCurve = kWaveValues;
const GrainTile kGrainTile = kGrainValues;

GridLayout SnapshotGridLayout(int32_t w, int32_t h) {
    for (const GridEntry& e : kGridLayouts) {
        if (e.width != w) continue;
        GridLayout layout = e.layout;
        // The table's tiles fit the usual height of each width; for any other height shrink
        // them so that three tiles and their gaps still fit.
        if (3 * (layout.gapX + layout.tileWidth) > w) layout.tileWidth = (w - 4 * layout.gapX) / 3;
        if (3 * (layout.gapY + layout.tileHeight) > h) {
            layout.tileHeight = (h - 4 * layout.gapY) / 3;
        }
        return layout;
    }
    GridLayout layout;
    layout.gapX = std::max(2, w / 128);
    layout.gapY = std::max(2, h / 128);
    layout.tileWidth = (w - 4 * layout.gapX) / 3;
    layout.tileHeight = (h - 4 * layout.gapY) / 3;
    return layout;
}

int32_t BrushThreshold(int32_t w) { return ConstantsFor(w).brushThreshold; }
int32_t BreathingStep(int32_t w) { return ConstantsFor(w).breathingStep; }
int32_t MosaicBlock(int32_t w) { return ConstantsFor(w).mosaicBlock; }

}  // namespace vxcam::effects
