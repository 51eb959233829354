#include "effects/picture_effects.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "effects/effect_tables.h"
#include "effects/resample_inset.h"

namespace vxcam::effects {
namespace {

constexpr size_t RowBytes(int32_t w) { return size_t(w) * 3; }

uint8_t* RowOf(uint8_t* picture, int32_t w, int32_t r) { return picture + size_t(r) * RowBytes(w); }
const uint8_t* RowOf(const uint8_t* picture, int32_t w, int32_t r) {
    return picture + size_t(r) * RowBytes(w);
}

uint8_t Clamp255(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// Per-byte work runs in blocks of a fixed length through small functions whose pointer
// parameters do not alias: the compiler turns such a loop into vector code even at
// optimisation levels that leave loops of unknown length, or with possibly overlapping
// operands, scalar. What is left over (less than a block) runs bytewise.
constexpr size_t kBlock = 64;

template <typename Op>
inline void MapBlock(uint8_t* p, Op op) {
    for (size_t j = 0; j < kBlock; ++j) p[j] = op(p[j]);
}

// p[i] = op(p[i]) for n bytes.
template <typename Op>
inline void MapBytes(uint8_t* p, size_t n, Op op) {
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) MapBlock(p + i, op);
    for (; i < n; ++i) p[i] = op(p[i]);
}

// Integer square root rounded down, for the few values per call that need one.
constexpr uint32_t FloorSqrt(uint32_t a) {
    uint32_t root = 0;
    for (uint32_t bit = 1u << 15; bit != 0; bit >>= 1) {
        const uint32_t trial = root | bit;
        if (trial * trial <= a) root = trial;
    }
    return root;
}

// The smallest integer whose square is at least a.
constexpr int32_t CeilSqrt(int32_t a) {
    const uint32_t root = FloorSqrt(uint32_t(a));
    return int32_t(root * root < uint32_t(a) ? root + 1 : root);
}

// 2^32 / d rounded up: for n * (d - 1) < 2^32, (n * result) >> 32 equals n / d.
constexpr uint64_t Inverse(uint32_t d) { return ((uint64_t(1) << 32) + d - 1) / d; }

// ---------------------------------------------------------------------------------------
// Relief: square roots of f^2 + g^2 + 5,776 (5,776 .. 1,176,226) from a table of every 64th
// value (one step of correction suffices there, since the root exceeds 75), and quotients by
// those roots through their inverses.

constexpr uint32_t kReliefMaxSquare = 2 * 765 * 765 + 5776;
constexpr uint32_t kReliefMaxRoot = 1085;

constexpr auto kReliefRoots = [] {
    std::array<uint16_t, (kReliefMaxSquare >> 6) + 1> roots{};
    uint32_t root = 0;
    for (uint32_t i = 0; i < roots.size(); ++i) {
        while ((root + 1) * (root + 1) <= (i << 6)) ++root;
        roots[i] = uint16_t(root);
    }
    return roots;
}();

// Per column of a block: the sum of the three rows, and the lower row less the upper.
inline void ReliefColumnBlock(const uint8_t* __restrict up, const uint8_t* __restrict mid,
                              const uint8_t* __restrict down, int16_t* __restrict sums,
                              int16_t* __restrict rises) {
    for (size_t c = 0; c < kBlock; ++c) {
        sums[c] = int16_t(up[c] + mid[c] + down[c]);
        rises[c] = int16_t(down[c] - up[c]);
    }
}

// For the columns c of a block: f, from the sums of the three rows in columns c - 1 and
// c + 1, and g, from the lower row less the upper in columns c - 1 .. c + 1; then the light
// 16 f + 90 g + 13,752 (at least 0), f^2 + g^2 + 5,776, and whether f and g are both 0.
inline void ReliefBlock(const int16_t* __restrict sums, const int16_t* __restrict rises,
                        int32_t* __restrict light, int32_t* __restrict square,
                        uint8_t* __restrict flat) {
    for (size_t c = 0; c < kBlock; ++c) {
        const int32_t f = sums[c - 1] - sums[c + 1];
        const int32_t g = rises[c - 1] + rises[c] + rises[c + 1];
        light[c] = std::max(16 * f + 90 * g + 13752, 0);
        square[c] = f * f + g * g + 5776;
        flat[c] = uint8_t(-int32_t((f | g) == 0));
    }
}

constexpr auto kReliefInverses = [] {
    std::array<uint32_t, kReliefMaxRoot + 1> inverses{};
    for (uint32_t d = 76; d <= kReliefMaxRoot; ++d) inverses[d] = uint32_t(Inverse(d));
    return inverses;
}();

// ---------------------------------------------------------------------------------------
// Soft white border.

// Fades a byte towards white with level g (0: white, 255: unchanged).
inline uint8_t Fade(uint8_t v, uint32_t g) { return uint8_t(g * v / 255 - g + 255); }

// Fades the picture's outer n rows and columns towards white, the outermost most strongly.
void SoftWhiteBorder(int32_t w, int32_t h, uint8_t* picture) {
    const int32_t n =
        std::max(std::min(std::max(w / 10, 6), 60), std::min(std::max(h / 10, 6), 60));
    const int32_t step = 255 / n + 1;
    auto level = [step](int32_t i) { return uint32_t(std::min(i * step, 255)); };
    // Rows i and h - 1 - i, columns i .. w - 1 - i, at level g(i).
    for (int32_t i = 0; i < n && i < w - i; ++i) {
        // A picture of fewer than n rows has no row i.
        if (i >= h) break;
        const uint32_t g = level(i);
        auto fade = [g](uint8_t v) { return Fade(v, g); };
        const size_t first = size_t(i) * 3;
        const size_t count = RowBytes(w - 2 * i);
        MapBytes(RowOf(picture, w, i) + first, count, fade);
        MapBytes(RowOf(picture, w, h - 1 - i) + first, count, fade);
    }
    // Then columns i - 1 and w - i, rows i .. h - 1 - i, at level g(i), for i from 1: one
    // step further out than the rows of the same level, so the outermost columns get g(1).
    // Row by row, each row's pixels in the same order.
    for (int32_t r = 1; r < h - 1; ++r) {
        const int32_t last = std::min({n - 1, r, h - 1 - r, w});
        uint8_t* row = RowOf(picture, w, r);
        for (int32_t i = 1; i <= last; ++i) {
            const uint32_t g = level(i);
            uint8_t* left = row + size_t(i - 1) * 3;
            uint8_t* right = row + size_t(w - i) * 3;
            for (size_t ch = 0; ch < 3; ++ch) left[ch] = Fade(left[ch], g);
            for (size_t ch = 0; ch < 3; ++ch) right[ch] = Fade(right[ch], g);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Film grain: 64 pixels of one tile row at a time.

constexpr size_t kGrainPeriod = size_t(kGrainTileSize) * 3;

inline uint8_t GrainByte(uint8_t v, int8_t t) { return uint8_t(std::min(std::max(v + t, 0), 255)); }

inline void GrainBlock(uint8_t* __restrict p, const int8_t* __restrict grain) {
    for (size_t i = 0; i < kGrainPeriod; ++i) p[i] = GrainByte(p[i], grain[i]);
}

// ---------------------------------------------------------------------------------------
// Edges: gradient strength of a block of bytes, from the rows above, at and below.

// From the same byte of the eight neighbours: top left, top, top right, left, right, bottom
// left, bottom, bottom right.
inline uint8_t EdgeStrength(int32_t tl, int32_t t, int32_t tr, int32_t l, int32_t r, int32_t bl,
                            int32_t b, int32_t br) {
    const int32_t gx = 2 * (r - l) + br - tl;
    const int32_t gy = 2 * (b - t) + bl + br - tl - tr;
    // Either gradient above 255 makes the sum above 255 as well.
    return uint8_t(std::min(std::abs(gx) + std::abs(gy), 255));
}

// Byte i of a row.
inline uint8_t EdgeStrengthAt(const uint8_t* top, const uint8_t* mid, const uint8_t* bottom,
                              size_t i) {
    return EdgeStrength(top[i - 3], top[i], top[i + 3], mid[i - 3], mid[i + 3], bottom[i - 3],
                        bottom[i], bottom[i + 3]);
}

inline void EdgeBlock(const uint8_t* __restrict top, const uint8_t* __restrict mid,
                      const uint8_t* __restrict bottom, uint8_t* __restrict strength) {
    for (size_t j = 0; j < kBlock; ++j) {
        strength[j] = EdgeStrength(top[j - 3], top[j], top[j + 3], mid[j - 3], mid[j + 3],
                                   bottom[j - 3], bottom[j], bottom[j + 3]);
    }
}

// ---------------------------------------------------------------------------------------
// Mosaic: column sums over the rows of a block.

inline void SumBlock(uint16_t* __restrict sums, const uint8_t* __restrict bytes) {
    for (size_t j = 0; j < kBlock; ++j) sums[j] = uint16_t(sums[j] + bytes[j]);
}

// ---------------------------------------------------------------------------------------
// Colour screen: the channel doubled for (row mod 6, column mod 2), spread over 48 bytes
// (16 pixels) so that a row is processed in whole vectors.

constexpr size_t kScreenPeriod = 48;

inline uint8_t ScreenByte(uint8_t v, uint8_t mask) {
    return uint8_t(std::min(v + (v & mask), 255));
}

inline void ScreenBlock(const uint8_t* __restrict src, uint8_t* __restrict dst,
                        const uint8_t* __restrict mask) {
    for (size_t i = 0; i < kScreenPeriod; ++i) dst[i] = ScreenByte(src[i], mask[i]);
}

constexpr uint8_t kScreenChannels[6][2] = {{0, 1}, {0, 2}, {1, 2}, {1, 0}, {2, 0}, {2, 1}};

constexpr auto kScreenMasks = [] {
    std::array<std::array<uint8_t, kScreenPeriod>, 6> masks{};
    for (size_t phase = 0; phase < 6; ++phase) {
        for (size_t i = 0; i < kScreenPeriod; ++i) {
            const size_t channel = kScreenChannels[phase][(i / 3) % 2];
            masks[phase][i] = (i % 3 == channel) ? 0xFF : 0x00;
        }
    }
    return masks;
}();

// ---------------------------------------------------------------------------------------
// Oil paint.

constexpr int32_t BrightnessBin(const uint8_t* p) {
    return (76 * p[1] + 38 * p[2] + 14 * p[0]) >> 11;
}

constexpr int32_t kSmallDivisors = 64;
constexpr auto kSmallInverses = [] {
    std::array<uint64_t, kSmallDivisors> inverses{};
    for (uint32_t d = 1; d < uint32_t(kSmallDivisors); ++d) inverses[d] = Inverse(d);
    return inverses;
}();

// sum / count rounded toward zero, for count >= 1. Through the inverse for the usual small
// counts (exact while |sum| < 2^32 / 63, far above any sum of the window).
inline int32_t DivideTruncating(int32_t sum, int32_t count) {
    if (count >= kSmallDivisors) return sum / count;
    const uint64_t inverse = kSmallInverses[size_t(count)];
    return sum >= 0 ? int32_t((uint64_t(sum) * inverse) >> 32)
                    : -int32_t((uint64_t(-int64_t(sum)) * inverse) >> 32);
}

}  // namespace

PictureEffects::PictureEffects(EffectBuffers& buffers) : buffers_(buffers) {
    for (int32_t r = 0; r < kGrainTileSize; ++r) {
        for (int32_t i = 0; i < kGrainTileSize * 3; ++i) {
            grainRows_[r][i] = kGrainTile[size_t(r)][size_t(i / 3)];
        }
    }
}

// ---------------------------------------------------------------------------------------
// 1: warm tone

void PictureEffects::WarmTone(int32_t w, int32_t h, uint8_t* picture) {
    if (w <= 0 || h <= 0) return;
    SoftWhiteBorder(w, h, picture);
    const size_t count = size_t(w) * size_t(h);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = picture + 3 * i;
        const int32_t b = kBlueToneCurve[p[0]];
        const int32_t g = kGreenToneCurve[p[1]];
        const int32_t r = kRedToneCurve[p[2]];
        // y is at most 127, so every result fits a byte.
        const int32_t y = (601 * g + 306 * r + 117 * b) >> 11;
        p[0] = uint8_t(b / 2 + y);
        p[1] = uint8_t(g / 2 + y);
        p[2] = uint8_t(r / 2 + y);
    }
}

// ---------------------------------------------------------------------------------------
// 2: film grain

void PictureEffects::FilmGrain(int32_t w, int32_t h, uint8_t* picture) {
    if (w <= 0 || h <= 0) return;
    const size_t rowBytes = RowBytes(w);
    for (int32_t r = 0; r < h; ++r) {
        uint8_t* row = RowOf(picture, w, r);
        const int8_t* grain = grainRows_[r % kGrainTileSize];
        size_t start = 0;
        for (; start + kGrainPeriod <= rowBytes; start += kGrainPeriod)
            GrainBlock(row + start, grain);
        for (size_t i = 0; start + i < rowBytes; ++i) {
            row[start + i] = GrainByte(row[start + i], grain[i]);
        }
    }
}

// ---------------------------------------------------------------------------------------
// 3: relief

void PictureEffects::Relief(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out) {
    if (w <= 0 || h <= 0) return;
    buffers_.clobberImage();
    const size_t rowBytes = RowBytes(w);
    if (w < 3) {
        // No column has neighbours on both sides: the relief is flat.
        std::memset(out, 181, rowBytes * size_t(h));
        return;
    }
    auto loadBlue = [&](int32_t r) {
        const uint8_t* src = RowOf(picture, w, r);
        uint8_t* dst = reliefWindow_[r % 3];
        for (int32_t c = 0; c < w; ++c) dst[c] = src[3 * c];
    };
    loadBlue(0);
    if (h > 1) loadBlue(1);

    // Finished rows alternate between the two scratch buffers and reach `out` one row
    // behind, so every row is computed from unchanged input.
    uint8_t* staged[2] = {buffers_.inset, buffers_.image};
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* up = reliefWindow_[std::max(r - 1, 0) % 3];
        const uint8_t* mid = reliefWindow_[r % 3];
        const uint8_t* down = reliefWindow_[std::min(r + 1, h - 1) % 3];
        uint8_t* dst = staged[r % 2];
        // Per column: the sum of the three rows, and the lower row less the upper.
        int32_t c = 0;
        for (; c + int32_t(kBlock) <= w; c += int32_t(kBlock)) {
            ReliefColumnBlock(up + c, mid + c, down + c, reliefSums_ + c, reliefRises_ + c);
        }
        for (; c < w; ++c) {
            reliefSums_[c] = int16_t(up[c] + mid[c] + down[c]);
            reliefRises_[c] = int16_t(down[c] - up[c]);
        }
        // Columns 1 .. w - 2: f, g and what follows from them, in blocks, then one by one.
        c = 1;
        for (; c + int32_t(kBlock) <= w - 1; c += int32_t(kBlock)) {
            ReliefBlock(reliefSums_ + c, reliefRises_ + c, reliefLight_ + c, reliefSquare_ + c,
                        reliefFlat_ + c);
        }
        for (; c < w - 1; ++c) {
            const int32_t f = reliefSums_[c - 1] - reliefSums_[c + 1];
            const int32_t g = reliefRises_[c - 1] + reliefRises_[c] + reliefRises_[c + 1];
            reliefLight_[c] = std::max(16 * f + 90 * g + 13752, 0);
            reliefSquare_[c] = f * f + g * g + 5776;
            reliefFlat_[c] = uint8_t(-int32_t((f | g) == 0));
        }
        for (c = 1; c < w - 1; ++c) {
            // Without branches, which the picture's content would make unpredictable: light
            // below 0 gives 0, and a flat neighbourhood 181 (the formula would give 180).
            const uint32_t square = uint32_t(reliefSquare_[c]);
            uint32_t root = kReliefRoots[square >> 6];
            root += uint32_t((root + 1) * (root + 1) <= square);
            // light / root, which stays below 206.
            const uint8_t lit =
                uint8_t((uint64_t(uint32_t(reliefLight_[c])) * kReliefInverses[root]) >> 32);
            const uint8_t flat = reliefFlat_[c];
            const uint32_t value = uint32_t((lit & ~flat) | (181 & flat));
            // Four bytes at once; the fourth is the next pixel's, written after.
            const uint32_t bytes = value * 0x010101u;
            std::memcpy(dst + 3 * c, &bytes, 4);
        }
        std::memcpy(dst, dst + 3, 3);
        std::memcpy(dst + rowBytes - 3, dst + rowBytes - 6, 3);

        if (r > 0) std::memcpy(RowOf(out, w, r - 1), staged[(r - 1) % 2], rowBytes);
        // Row r - 1 is no longer needed: its slot takes row r + 2.
        if (r + 2 < h) loadBlue(r + 2);
    }
    std::memcpy(RowOf(out, w, h - 1), staged[(h - 1) % 2], rowBytes);
}

// ---------------------------------------------------------------------------------------
// 4: edges

void PictureEffects::Edges(int32_t w, int32_t h, uint8_t* picture) {
    if (w <= 0 || h <= 0) return;
    buffers_.clobberImage();
    const size_t rowBytes = RowBytes(w);
    // The unchanged copies of the rows alternate between the two scratch buffers: when row r
    // is computed, the buffer of row r - 1 holds that row's input and the other one row r's;
    // row r + 1 is still unchanged in the picture.
    uint8_t* copies[2] = {buffers_.inset, buffers_.image};
    if (h > 3) std::memcpy(copies[0], RowOf(picture, w, 0), rowBytes);
    for (int32_t r = 1; r <= h - 3; ++r) {
        const uint8_t* top = copies[(r - 1) % 2];
        uint8_t* mid = copies[r % 2];
        uint8_t* row = RowOf(picture, w, r);
        const uint8_t* bottom = RowOf(picture, w, r + 1);
        std::memcpy(mid, row, rowBytes);
        const size_t last = rowBytes - 3;
        size_t i = 3;
        for (; i + kBlock <= last; i += kBlock) {
            EdgeBlock(top + i, mid + i, bottom + i, edgeStrength_ + i);
        }
        for (; i < last; ++i) edgeStrength_[i] = EdgeStrengthAt(top, mid, bottom, i);
        for (i = 3; i < last; ++i) row[i] = kEdgeCurve[edgeStrength_[i]];
        std::memset(row, 0, 3);
        std::memset(row + rowBytes - 3, 0, 3);
    }
    std::memset(picture, 0, rowBytes);
    for (int32_t r = std::max(h - 2, 1); r < h; ++r) std::memset(RowOf(picture, w, r), 0, rowBytes);
}

// ---------------------------------------------------------------------------------------
// 5: negative

void PictureEffects::Negative(int32_t w, int32_t h, uint8_t* picture) {
    if (w <= 0 || h <= 0) return;
    MapBytes(picture, RowBytes(w) * size_t(h), [](uint8_t v) { return uint8_t(255 - v); });
}

// ---------------------------------------------------------------------------------------
// 6: zoom blur
//
// Sample k of pixel (row, j) of a row pair lies t = (k pair) >> 7 rows beyond the pair and in
// column j + ((k (j - cx)) >> 7). For one sample, consecutive output pixels take consecutive
// source pixels except where that shift grows, which skips one source pixel; with at most 20
// samples (widths from 80 on) the skips of one sample are at least six pixels apart, so the
// sources of 16 consecutive output bytes are one run of bytes, or two runs 3 bytes apart.
// Each such chunk of each sample is a table entry: the run's offset and which bytes come
// from it and which from 3 bytes further; bytes that take no sample are in neither. The sums
// of 16 bytes then take two loads and two masks per sample, in code the compiler vectorises.
// A chunk whose run would start before the row is summed bytewise when the row is the
// picture's first; one that two runs do not cover (none, at these widths) always.

constexpr uint8_t kChunkRuns = 0;
constexpr uint8_t kChunkStartsBeforeRow = 1;
constexpr uint8_t kChunkBytewise = 2;

void PictureEffects::BuildBlurChunks(int32_t w, int32_t samples) {
    static_assert(
        [] {
            for (int32_t width = kBlurChunkMinWidth; width <= kMaxPictureWidth; ++width) {
                const size_t chunks = (RowBytes(width) + kBlurChunkBytes - 1) / kBlurChunkBytes;
                if (size_t(640 / width + 12) * chunks > kMaxBlurChunkEntries) return false;
            }
            return 640 / kBlurChunkMinWidth + 12 <= 20;
        }(),
        "the chunk table holds every width from kBlurChunkMinWidth on");
    const int32_t cx = w / 2 - 1;
    const size_t rowBytes = RowBytes(w);
    const size_t chunks = (rowBytes + kBlurChunkBytes - 1) / kBlurChunkBytes;
    for (size_t q = 0; q < chunks; ++q) {
        blurChunkKind_[q] = kChunkRuns;
        for (int32_t k = 1; k <= samples; ++k) {
            BlurChunk& chunk = blurChunks_[q * size_t(samples) + size_t(k - 1)];
            chunk = BlurChunk{};
            bool found = false;
            for (size_t p = 0; p < kBlurChunkBytes; ++p) {
                const size_t i = q * kBlurChunkBytes + p;
                const int32_t j = int32_t(i / 3);
                if (i >= rowBytes || k > blurColumnSamples_[j]) continue;
                const int32_t source = 3 * (j + ((k * (j - cx)) >> 7)) + int32_t(i % 3);
                const int32_t shift = source - int32_t(p);
                if (!found) chunk.base = shift, found = true;
                if (shift == chunk.base) {
                    chunk.first[p] = 0xFF;
                } else if (shift == chunk.base + 3) {
                    chunk.second[p] = 0xFF;
                } else {
                    blurChunkKind_[q] = kChunkBytewise;
                }
            }
            // The 19 bytes read from the base start before the row when the base is negative
            // (nothing precedes the picture's first row); past the row's end they stay in the
            // next row, which exists since no sample lies in the last row.
            if (chunk.base < 0) {
                blurChunkKind_[q] = std::max(blurChunkKind_[q], kChunkStartsBeforeRow);
            }
        }
    }
    blurChunkWidth_ = w;
}

namespace {

// Up to the most samples there are (at a width of 1).
constexpr auto kBlurInverses = [] {
    std::array<uint64_t, 640 + 12 + 1> inverses{};
    for (uint32_t d = 1; d < inverses.size(); ++d) inverses[d] = Inverse(d);
    return inverses;
}();

// For sums of at most 20 samples (below 2^13) and n <= 20, (sum * ceil(2^18 / n)) >> 18
// equals sum / n; 0 for no samples.
constexpr auto kChunkInverses = [] {
    std::array<uint32_t, 21> inverses{};
    for (uint32_t n = 1; n < inverses.size(); ++n) inverses[n] = ((1u << 18) + n - 1) / n;
    return inverses;
}();

inline void DivideBlock(const uint32_t* __restrict sums, const uint32_t* __restrict inverses,
                        uint8_t* __restrict out) {
    for (size_t i = 0; i < kBlock; ++i) out[i] = uint8_t((sums[i] * inverses[i]) >> 18);
}

inline void AccumulateChunk(const uint8_t* __restrict source, const uint8_t* __restrict first,
                            const uint8_t* __restrict second, uint16_t* __restrict sums) {
    for (size_t p = 0; p < 16; ++p) {
        sums[p] = uint16_t(sums[p] + ((source[p] & first[p]) | (source[p + 3] & second[p])));
    }
}

}  // namespace

void PictureEffects::ZoomBlur(int32_t w, int32_t h, uint8_t* picture) {
    if (w <= 0 || h <= 0) return;
    buffers_.clobberImage();
    const size_t rowBytes = RowBytes(w);
    const int32_t cx = w / 2 - 1;
    const int32_t cy = h / 2;
    const int32_t samples = 640 / w + 12;

    // The samples a column allows: those before the first that lies outside columns
    // 0 .. w - 2 (each lies further from the centre column than the one before).
    for (int32_t j = 0; j < w; ++j) {
        const int32_t dx = j - cx;
        int32_t allowed = 0;
        for (int32_t k = 1; k <= samples; ++k) {
            const int32_t o = j + ((k * dx) >> 7);
            if (o < 0 || o >= w - 1) break;
            allowed = k;
        }
        blurColumnSamples_[j] = allowed;
    }
    // Columns outside [left, right) take no sample at all (column 0 never does).
    int32_t left = 0;
    while (left < w && blurColumnSamples_[left] == 0) ++left;
    int32_t right = w;
    while (right > left && blurColumnSamples_[right - 1] == 0) --right;
    int32_t columnSamples = 0;
    for (int32_t j = left; j < right; ++j)
        columnSamples = std::max(columnSamples, blurColumnSamples_[j]);

    const bool chunked = w >= kBlurChunkMinWidth;
    if (chunked && blurChunkWidth_ != w) BuildBlurChunks(w, samples);
    const size_t chunks = (rowBytes + kBlurChunkBytes - 1) / kBlurChunkBytes;
    // Per byte, 2^18 / the samples its pixel takes when the pair allows rowSamples of them
    // (set again only when that number changes).
    auto setInverses = [&](int32_t rowSamples) {
        for (int32_t j = left; j < right; ++j) {
            const uint32_t inverse =
                kChunkInverses[size_t(std::min(rowSamples, blurColumnSamples_[j]))];
            for (size_t ch = 0; ch < 3; ++ch) blurInverses_[size_t(j) * 3 + ch] = inverse;
        }
    };
    int32_t inversesFor = -1;

    uint8_t* upperOut = buffers_.image;
    uint8_t* lowerOut = buffers_.inset;
    uint32_t* upperSums = blurSums_[0];
    uint32_t* lowerSums = blurSums_[1];
    for (int32_t pair = 0; pair < cy; ++pair) {
        const int32_t upper = cy - 1 - pair;
        const int32_t lower = cy + pair;
        // Likewise the rows: the samples before the first beyond row 0 or row h - 2.
        int32_t rowSamples = 0;
        for (int32_t k = 1; k <= samples; ++k) {
            const int32_t t = (k * pair) >> 7;
            if (upper - t < 0 || lower + t >= h - 1) break;
            blurUpperRows_[k] = size_t(upper - t) * rowBytes;
            blurLowerRows_[k] = size_t(lower + t) * rowBytes;
            rowSamples = k;
        }
        // No pixel of the pair takes a sample: both rows keep their values.
        if (rowSamples == 0) continue;

        auto sumBytes = [&](size_t first, size_t end) {
            for (size_t i = first; i < end; ++i) {
                const int32_t j = int32_t(i / 3);
                const int32_t taken = std::min(rowSamples, blurColumnSamples_[j]);
                const int32_t dx = j - cx;
                uint32_t u = 0, d = 0;
                for (int32_t k = 1, kdx = dx; k <= taken; ++k, kdx += dx) {
                    const size_t o = size_t(j + (kdx >> 7)) * 3 + i % 3;
                    u += picture[blurUpperRows_[k] + o];
                    d += picture[blurLowerRows_[k] + o];
                }
                upperSums[i] = u;
                lowerSums[i] = d;
            }
        };
        if (!chunked) {
            sumBytes(0, rowBytes);
        } else {
            const bool firstRowSampled = blurUpperRows_[rowSamples] == 0;
            for (size_t q = 0; q < chunks; ++q) {
                const size_t first = q * kBlurChunkBytes;
                const uint8_t kind = blurChunkKind_[q];
                if (kind == kChunkBytewise || (kind == kChunkStartsBeforeRow && firstRowSampled)) {
                    sumBytes(first, std::min(first + kBlurChunkBytes, rowBytes));
                    continue;
                }
                // At most 20 samples of 255: the sums fit 16 bits.
                uint16_t u[kBlurChunkBytes] = {};
                uint16_t d[kBlurChunkBytes] = {};
                const BlurChunk* chunk = blurChunks_ + q * size_t(samples);
                for (int32_t k = 1; k <= rowSamples; ++k, ++chunk) {
                    AccumulateChunk(picture + blurUpperRows_[k] + size_t(chunk->base), chunk->first,
                                    chunk->second, u);
                    AccumulateChunk(picture + blurLowerRows_[k] + size_t(chunk->base), chunk->first,
                                    chunk->second, d);
                }
                for (size_t p = 0; p < kBlurChunkBytes; ++p) {
                    upperSums[first + p] = u[p];
                    lowerSums[first + p] = d[p];
                }
            }
        }

        // Columns outside [left, right) take no sample: they keep their values.
        const size_t first = size_t(left) * 3;
        const size_t end = size_t(right) * 3;
        if (chunked) {
            const int32_t inverses = std::min(rowSamples, columnSamples);
            if (inverses != inversesFor) setInverses(inverses), inversesFor = inverses;
            size_t i = first;
            for (; i + kBlock <= end; i += kBlock) {
                DivideBlock(upperSums + i, blurInverses_ + i, upperOut + i);
                DivideBlock(lowerSums + i, blurInverses_ + i, lowerOut + i);
            }
            for (; i < end; ++i) {
                upperOut[i] = uint8_t((upperSums[i] * blurInverses_[i]) >> 18);
                lowerOut[i] = uint8_t((lowerSums[i] * blurInverses_[i]) >> 18);
            }
        } else {
            for (size_t i = first; i < end; ++i) {
                const uint64_t inverse =
                    kBlurInverses[size_t(std::min(rowSamples, blurColumnSamples_[i / 3]))];
                upperOut[i] = uint8_t((upperSums[i] * inverse) >> 32);
                lowerOut[i] = uint8_t((lowerSums[i] * inverse) >> 32);
            }
        }
        std::memcpy(RowOf(picture, w, upper) + first, upperOut + first, end - first);
        std::memcpy(RowOf(picture, w, lower) + first, lowerOut + first, end - first);
    }
    SoftWhiteBorder(w, h, picture);
}

// ---------------------------------------------------------------------------------------
// 7: jitter

void PictureEffects::Jitter(int32_t w, int32_t h, uint8_t* picture) {
    if (w <= 0 || h <= 0) return;
    const uint32_t k = w >= 320 ? 8 : 4;
    const uint32_t sx = uint32_t(w) * k / 640 + 2;
    const uint32_t sy = uint32_t(h) * k / 480 + 2;
    const int32_t halfX = int32_t(sx / 2);
    // A local copy of the generator stays in registers while the picture is written.
    RandomGenerator random = random_;
    for (int32_t r = 0; r < h; ++r) {
        uint8_t* row = RowOf(picture, w, r);
        for (int32_t c = 0; c < w; ++c) {
            const uint32_t a = random.Draw();
            const uint32_t b = random.Draw();
            const int32_t x = int32_t((a * sx) >> 20) - halfX + c;
            const int32_t y = int32_t((b * sy) >> 20) + r;
            if (x >= 0 && x < w && y < h) {
                std::memcpy(row + 3 * c, RowOf(picture, w, y) + 3 * x, 3);
            }
        }
    }
    random_ = random;
}

// ---------------------------------------------------------------------------------------
// 8: ripple

void PictureEffects::Ripple(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out) {
    if (w <= 0 || h <= 0) return;
    RandomGenerator random = random_;
    int32_t s = 0;
    for (int32_t c = 0; c < w; ++c) {
        s += (random.Draw() & 0x80) ? 1 : -1;
        rippleOffsets_[c] = int8_t(s);
    }
    for (int32_t r = 0; r < h; ++r) {
        s += (random.Draw() & 0x80) ? 1 : -1;
        uint8_t* dst = RowOf(out, w, r);
        for (int32_t c = 0; c < w; ++c) {
            int32_t y = r + rippleOffsets_[c];
            if (y < 0 || y >= h) y = r;
            int32_t x = c + s;
            if (x < 0 || x >= w) x = c;
            std::memcpy(dst + 3 * c, RowOf(picture, w, y) + 3 * x, 3);
        }
    }
    random_ = random;
}

// ---------------------------------------------------------------------------------------
// 9: snapshot grid

void PictureEffects::SnapshotGrid(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out) {
    if (w <= 0 || h <= 0) return;
    if (w != gridWidth_) {
        std::memset(out, 0, RowBytes(w) * size_t(h));
        gridTile_ = 0;
        gridWidth_ = w;
        gridCalls_ = 12;
    }
    if (++gridCalls_ <= 9) return;
    gridCalls_ = 0;

    const GridLayout grid = SnapshotGridLayout(w, h);
    if (grid.tileWidth > 0 && grid.tileHeight > 0) {
        const InsetRect whole{0, 0, w - 1, h - 1};
        ResampleInset(picture, w, whole, grid.tileWidth, grid.tileHeight, buffers_.inset,
                      buffers_.resample);
        // Tiles 0 to 2 lie in the highest storage rows, the top of the image.
        const int32_t left = grid.gapX + (gridTile_ % 3) * (grid.gapX + grid.tileWidth);
        const int32_t bottom = grid.gapY + (grid.gapY + grid.tileHeight) * (2 - gridTile_ / 3);
        const uint8_t* src = buffers_.inset;
        for (int32_t i = 0; i < grid.tileHeight; ++i) {
            uint8_t* dst = RowOf(out, w, bottom + i) + size_t(left) * 3;
            for (int32_t j = 0; j < grid.tileWidth; ++j, src += 3, dst += 3) {
                const int32_t grey = (76 * src[1] + 38 * src[2] + 14 * src[0]) >> 6;
                const uint8_t tint = uint8_t(std::min(4 * grey / 5, 255));
                dst[0] = tint;
                dst[1] = uint8_t(std::min(grey, 255));
                dst[2] = tint;
            }
        }
    }
    gridTile_ = (gridTile_ + 1) % 9;
}

// ---------------------------------------------------------------------------------------
// 10: sphere

void PictureEffects::Sphere(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out) {
    if (w <= 0 || h <= 0) return;
    constexpr int32_t kRadiusSquare = 90000;
    for (int32_t c = 0; c < w; ++c) {
        const int32_t f = 600 * c / w - 300;
        const int32_t room = kRadiusSquare - f * f;
        sphereColumnF_[c] = f;
        sphereColumnHalf_[c] = room > 0 ? CeilSqrt(room) : 0;
        sphereColumnInverse_[c] = room > 0 ? Inverse(uint32_t(2 * sphereColumnHalf_[c])) : 0;
    }
    const size_t rowBytes = RowBytes(w);
    for (int32_t r = 0; r < h; ++r) {
        const int32_t e = 600 * r / h - 300;
        const int32_t roomX = kRadiusSquare - e * e;
        const int32_t halfX = roomX > 0 ? CeilSqrt(roomX) : 0;
        const uint64_t inverseX = roomX > 0 ? Inverse(uint32_t(2 * halfX)) : 0;
        uint8_t* dst = RowOf(out, w, r);
        // The disc covers the columns with f^2 <= 90,000 - e^2: one run, since f grows with
        // the column. The rest of the row is black.
        int32_t first = 0;
        while (first < w && sphereColumnF_[first] * sphereColumnF_[first] > roomX) ++first;
        int32_t end = w;
        while (end > first && sphereColumnF_[end - 1] * sphereColumnF_[end - 1] > roomX) --end;
        std::memset(dst, 0, size_t(first) * 3);
        std::memset(dst + size_t(end) * 3, 0, rowBytes - size_t(end) * 3);
        for (int32_t c = first; c < end; ++c) {
            const int32_t f = sphereColumnF_[c];
            // Inside the disc |f| <= halfX and |e| <= the column's half, so the numerators
            // are never negative (and below 2^20, which keeps the inverses exact).
            int32_t x = c;
            if (roomX > 0)
                x = std::min(int32_t((uint64_t(w * (halfX + f)) * inverseX) >> 32), w - 1);
            int32_t y = r;
            const int32_t halfY = sphereColumnHalf_[c];
            if (halfY > 0) {
                y = std::min(int32_t((uint64_t(h * (e + halfY)) * sphereColumnInverse_[c]) >> 32),
                             h - 1);
            }
            std::memcpy(dst + size_t(c) * 3, RowOf(picture, w, y) + size_t(x) * 3, 3);
        }
    }
}

// ---------------------------------------------------------------------------------------
// 11: wave

void PictureEffects::Wave(int32_t w, int32_t h, uint8_t* picture) {
    if (w <= 0 || h <= 0) return;
    const size_t count = RowBytes(w) * size_t(h);
    for (size_t i = 0; i < count; ++i) picture[i] = kWaveCurve[picture[i]];
}

// ---------------------------------------------------------------------------------------
// 12: glass tiles

void PictureEffects::GlassTiles(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out) {
    if (w <= 0 || h <= 0) return;
    // Position p belongs to the tile centred on z = 25 ((p + 13) / 25) and shows the position
    // z + 2 (p - z).
    for (int32_t c = 0; c < w; ++c) {
        const int32_t z = 25 * ((c + 13) / 25);
        int32_t x = std::max(z + 2 * (c - z), 0);
        if (x >= w) x = c;
        glassColumns_[c] = size_t(x) * 3;
    }
    for (int32_t r = 0; r < h; ++r) {
        const int32_t z = 25 * ((r + 13) / 25);
        const int32_t y = std::clamp(z + 2 * (r - z), 0, h - 1);
        const uint8_t* src = RowOf(picture, w, y);
        uint8_t* dst = RowOf(out, w, r);
        for (int32_t c = 0; c < w; ++c) std::memcpy(dst + 3 * c, src + glassColumns_[c], 3);
    }
}

// ---------------------------------------------------------------------------------------
// 13: brush strokes

void PictureEffects::BrushStrokes(int32_t w, int32_t h, uint8_t* picture) {
    if (w <= 0 || h <= 0) return;
    const int32_t v = BrushThreshold(w);
    RandomGenerator random = random_;
    auto differ = [v](const uint8_t* a, const uint8_t* b) {
        return ((std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2])) >> 2) > v;
    };
    for (int32_t r = 0; r < h; ++r) {
        uint8_t* row = RowOf(picture, w, r);
        for (int32_t k = 0; k <= w - 4; ++k) {
            const uint8_t* q = row + 3 * k;
            const uint8_t* p = q + 9;
            if (!differ(q, p)) continue;
            const uint32_t a = random.Draw();
            const uint32_t b = random.Draw();
            const uint32_t length = uint32_t(a % 3 != 0 ? v : 4 * v);
            const int32_t strokeLength = int32_t(length * b / 1048575u) + 1;
            int32_t brush[3] = {q[0], q[1], q[2]};
            int32_t delta[3] = {p[0] - brush[0], p[1] - brush[1], p[2] - brush[2]};
            int32_t rho = 65536 / (strokeLength * (strokeLength + 1));
            // The stroke starts three pixels on, so q itself stays as it is.
            for (int32_t s = k + 3, l = strokeLength; l > 0 && s <= w - 4; ++s, --l) {
                uint8_t* sp = row + 3 * s;
                if (!differ(sp, q) && (random.Draw() & 1)) break;
                for (int32_t ch = 0; ch < 3; ++ch) {
                    brush[ch] = Clamp255(brush[ch] + ((rho * l * delta[ch]) >> 15));
                    sp[ch] = uint8_t((sp[ch] + 2 * brush[ch]) / 3);
                }
                const uint8_t* ahead = sp + 9;
                if (differ(sp, ahead)) {
                    for (int32_t ch = 0; ch < 3; ++ch) delta[ch] = ahead[ch] - brush[ch];
                    rho = 65536 / (l * (l + 1));
                }
            }
        }
    }
    random_ = random;
}

// ---------------------------------------------------------------------------------------
// 14: breathing zoom

void PictureEffects::BreathingZoom(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out) {
    if (w <= 0 || h <= 0) return;
    // The output always has the picture's size, so a new height restarts the rectangle just
    // as a new width does.
    if (w != zoomWidth_ || h != zoomHeight_) {
        zoomWidth_ = w;
        zoomHeight_ = h;
        zoomX0_ = 0;
        zoomY0_ = 0;
        zoomX1_ = w - 1;
        zoomY1_ = h - 1;
        zoomWidenColumns_ = true;
    }
    zoomX0_ = std::clamp(zoomX0_, 0, w - 1);
    zoomX1_ = std::clamp(zoomX1_, 0, w - 1);
    zoomY0_ = std::clamp(zoomY0_, 0, h - 1);
    zoomY1_ = std::clamp(zoomY1_, 0, h - 1);

    if (zoomX1_ - zoomX0_ >= 1 && zoomY1_ - zoomY0_ >= 1) {
        ResampleInset(picture, w, InsetRect{zoomX0_, zoomY0_, zoomX1_, zoomY1_}, w, h, out,
                      buffers_.resample);
    } else {
        // Interpolation needs two columns and two rows; only tiny pictures get here.
        std::memcpy(out, picture, RowBytes(w) * size_t(h));
    }

    const int32_t g = BreathingStep(w);
    if (zoomHorizontal_) {
        const int32_t move = zoomWidenColumns_ ? g : -g;
        zoomX0_ -= move;
        zoomX1_ += move;
        if (zoomX1_ - zoomX0_ < w / 3) {
            zoomWidenColumns_ = true;
            zoomColumnSweepDone_ = true;
        } else if (zoomX1_ - zoomX0_ >= w - g - 1) {
            zoomX0_ = 0;
            zoomX1_ = w - 1;
            zoomWidenColumns_ = false;
            if (zoomColumnSweepDone_) {
                zoomColumnSweepDone_ = false;
                zoomHorizontal_ = false;
            }
        }
    } else {
        const int32_t move = zoomWidenRows_ ? g : -g;
        zoomY0_ -= move;
        zoomY1_ += move;
        if (zoomY1_ - zoomY0_ < h / 3) {
            zoomWidenRows_ = true;
            zoomRowSweepDone_ = true;
        } else if (zoomY1_ - zoomY0_ >= h - g - 1) {
            zoomWidenRows_ = false;
            zoomY0_ = 0;
            zoomY1_ = h - 1;
            if (zoomRowSweepDone_) {
                zoomRowSweepDone_ = false;
                zoomHorizontal_ = true;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// 15: mosaic

void PictureEffects::Mosaic(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out) {
    if (w <= 0 || h <= 0) return;
    const int32_t n = MosaicBlock(w);
    const size_t rowBytes = RowBytes(w);
    for (int32_t top = 0; top < h; top += n) {
        // The offered sizes are multiples of their block size; the last blocks of any other
        // size are cut off at the picture's edge and average what they hold.
        const int32_t rows = std::min(n, h - top);
        std::memset(mosaicSums_, 0, rowBytes * sizeof(mosaicSums_[0]));
        for (int32_t r = top; r < top + rows; ++r) {
            const uint8_t* src = RowOf(picture, w, r);
            size_t i = 0;
            for (; i + kBlock <= rowBytes; i += kBlock) SumBlock(mosaicSums_ + i, src + i);
            for (; i < rowBytes; ++i) mosaicSums_[i] = uint16_t(mosaicSums_[i] + src[i]);
        }
        for (int32_t left = 0; left < w; left += n) {
            const int32_t columns = std::min(n, w - left);
            uint32_t sum[3] = {0, 0, 0};
            for (int32_t c = left; c < left + columns; ++c) {
                for (int32_t ch = 0; ch < 3; ++ch) sum[ch] += mosaicSums_[3 * c + ch];
            }
            const uint32_t count = uint32_t(rows * columns);
            const uint8_t average[3] = {uint8_t(sum[0] / count), uint8_t(sum[1] / count),
                                        uint8_t(sum[2] / count)};
            for (int32_t c = left; c < left + columns; ++c)
                std::memcpy(mosaicRow_ + 3 * c, average, 3);
        }
        for (int32_t r = top; r < top + rows; ++r)
            std::memcpy(RowOf(out, w, r), mosaicRow_, rowBytes);
    }
}

// ---------------------------------------------------------------------------------------
// 16: colour screen

void PictureEffects::ColourScreen(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out) {
    if (w <= 0 || h <= 0) return;
    const size_t rowBytes = RowBytes(w);
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* mask = kScreenMasks[size_t(r % 6)].data();
        const uint8_t* src = RowOf(picture, w, r);
        uint8_t* dst = RowOf(out, w, r);
        size_t start = 0;
        for (; start + kScreenPeriod <= rowBytes; start += kScreenPeriod) {
            ScreenBlock(src + start, dst + start, mask);
        }
        for (size_t i = 0; start + i < rowBytes; ++i)
            dst[start + i] = ScreenByte(src[start + i], mask[i]);
    }
}

// ---------------------------------------------------------------------------------------
// 48: oil paint

void PictureEffects::OilPaint(int32_t w, int32_t h, uint8_t* picture) {
    // The 5 x 5 window needs five rows and five columns.
    if (w < 5 || h < 5) return;
    // Brightness bins of the window's rows, picture row y in slot y % 5, kept up to date as
    // pixels are written.
    auto binRow = [&](int32_t y) {
        const uint8_t* p = RowOf(picture, w, y);
        uint8_t* bins = oilBins_[y % 5];
        for (int32_t c = 0; c < w; ++c) bins[c] = uint8_t(BrightnessBin(p + 3 * c));
    };
    for (int32_t y = 0; y < 4; ++y) binRow(y);

    for (int32_t r = 0; r + 4 < h; ++r) {
        binRow(r + 4);
        const uint8_t* rows[5];
        const uint8_t* rowBins[5];
        for (int32_t i = 0; i < 5; ++i) {
            rows[i] = RowOf(picture, w, r + i);
            rowBins[i] = oilBins_[(r + i) % 5];
        }
        uint8_t* written = RowOf(picture, w, r + 2);
        uint8_t* writtenBins = oilBins_[(r + 2) % 5];

        // Per bin: the pixel count and the sums of blue, green and red; the largest count
        // and its bin as last found.
        int32_t count[16] = {};
        int32_t sum[3][16] = {};
        int32_t best = 0;
        int32_t largest = 0;
        int32_t recount = 0;
        // Which bin leads changes unpredictably, so it is chosen without branches.
        auto addColumn = [&](int32_t c) {
            for (int32_t i = 0; i < 5; ++i) {
                const uint8_t* p = rows[i] + 3 * c;
                const int32_t x = rowBins[i][c];
                const int32_t n = ++count[x];
                sum[0][x] += p[0], sum[1][x] += p[1], sum[2][x] += p[2];
                const int32_t keep = -int32_t(n <= largest);
                best = (best & keep) | (x & ~keep);
                largest = (largest & keep) | (n & ~keep);
            }
        };
        // A pixel written since it was added is removed with its new colour, as the window
        // finds it.
        auto removeColumn = [&](int32_t c) {
            for (int32_t i = 0; i < 5; ++i) {
                const uint8_t* p = rows[i] + 3 * c;
                const int32_t x = rowBins[i][c];
                --count[x];
                sum[0][x] -= p[0], sum[1][x] -= p[1], sum[2][x] -= p[2];
                const int32_t hit = int32_t(x == best);
                largest -= hit;
                recount |= hit & int32_t(largest < 6);
            }
        };
        // A column whose five pixels share one bin (most columns of a smooth picture) is
        // taken in one update of that bin instead of five. Removing them takes the largest
        // count down by five when the bin leads, a recount following if it falls below 6, as
        // five single removals would; adding them gives the bin the lead if its count then
        // passes the largest, which is where five single additions end as well.
        auto oneBin = [&](int32_t c, int32_t* delta) {
            const uint8_t x = rowBins[0][c];
            for (int32_t i = 1; i < 5; ++i) {
                if (rowBins[i][c] != x) return -1;
            }
            delta[0] = delta[1] = delta[2] = 0;
            for (int32_t i = 0; i < 5; ++i) {
                const uint8_t* p = rows[i] + 3 * c;
                delta[0] += p[0], delta[1] += p[1], delta[2] += p[2];
            }
            return int32_t(x);
        };
        auto leave = [&](int32_t c) {
            int32_t delta[3];
            const int32_t x = oneBin(c, delta);
            if (x < 0) {
                removeColumn(c);
                return;
            }
            count[x] -= 5;
            sum[0][x] -= delta[0], sum[1][x] -= delta[1], sum[2][x] -= delta[2];
            if (x == best) {
                largest -= 5;
                recount |= int32_t(largest < 6);
            }
        };
        auto enter = [&](int32_t c) {
            int32_t delta[3];
            const int32_t x = oneBin(c, delta);
            if (x < 0) {
                addColumn(c);
                return;
            }
            count[x] += 5;
            sum[0][x] += delta[0], sum[1][x] += delta[1], sum[2][x] += delta[2];
            if (count[x] > largest) {
                best = x;
                largest = count[x];
            }
        };
        for (int32_t c = 0; c < 5; ++c) addColumn(c);
        for (int32_t k = 2; k <= w - 3; ++k) {
            if (k > 2) {
                leave(k - 3);
                enter(k + 2);
            }
            if (recount) {
                best = 0;
                for (int32_t i = 1; i < 16; ++i) {
                    if (count[i] > count[best]) best = i;
                }
                largest = count[best];
                recount = 0;
            }
            // The window's 25 pixels make the largest count at least 2 after a recount and at
            // least 6 otherwise.
            uint8_t* p = written + 3 * (k + 1);
            for (int32_t ch = 0; ch < 3; ++ch) {
                const int32_t average = DivideTruncating(sum[ch][best], largest);
                p[ch] = Clamp255(((3 * average) >> 2) + (p[ch] >> 2));
            }
            writtenBins[k + 1] = uint8_t(BrightnessBin(p));
        }
    }
}

}  // namespace vxcam::effects
