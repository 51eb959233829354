#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/effect_buffers.h"
#include "effects/random_generator.h"

// The seventeen picture effects. Each works on one 24-bit picture of W x H pixels: three
// bytes per pixel (blue, green, red), rows of 3W bytes with no padding, stored bottom row
// first; "row r" below is storage row r. Sizes are those the stream offers (at most
// kMaxPictureWidth x kMaxPictureHeight, at least 1 x 1). Integer arithmetic only; nothing
// allocates.
namespace vxcam::effects {

class PictureEffects {
public:
    // `buffers` is the module's scratch: `image` and `inset` are borrowed by effects 3, 4, 6,
    // 9 and 14 (those that use `image` call clobberImage()).
    explicit PictureEffects(EffectBuffers& buffers);
    PictureEffects(const PictureEffects&) = delete;
    PictureEffects& operator=(const PictureEffects&) = delete;

    // In place.
    void WarmTone(int32_t w, int32_t h, uint8_t* picture);      // 1
    void FilmGrain(int32_t w, int32_t h, uint8_t* picture);     // 2
    void Edges(int32_t w, int32_t h, uint8_t* picture);         // 4
    void Negative(int32_t w, int32_t h, uint8_t* picture);      // 5
    void ZoomBlur(int32_t w, int32_t h, uint8_t* picture);      // 6
    void Jitter(int32_t w, int32_t h, uint8_t* picture);        // 7
    void Wave(int32_t w, int32_t h, uint8_t* picture);          // 11
    void BrushStrokes(int32_t w, int32_t h, uint8_t* picture);  // 13
    void OilPaint(int32_t w, int32_t h, uint8_t* picture);      // 48

    // A complete new picture into `out` (w x h x 3 bytes; the module passes buffers.work).
    void Relief(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out);         // 3
    void Ripple(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out);         // 8
    // Keeps its grid in `out` between calls; the caller clears it when the effect starts.
    void SnapshotGrid(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out);   // 9
    void Sphere(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out);         // 10
    void GlassTiles(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out);     // 12
    void BreathingZoom(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out);  // 14
    void Mosaic(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out);         // 15
    void ColourScreen(int32_t w, int32_t h, const uint8_t* picture, uint8_t* out);   // 16

    RandomGenerator& Random() { return random_; }

private:
    // Most samples the zoom blur can take per pixel (at a width of 1).
    static constexpr int32_t kMaxBlurSamples = 640 + 12;
    // From this width on (at most 20 samples) the zoom blur sums 16 output bytes of one
    // sample at a time (see the .cpp); the table holds one entry per sample and chunk.
    static constexpr int32_t kBlurChunkMinWidth = 80;
    static constexpr size_t kBlurChunkBytes = 16;
    static constexpr size_t kMaxBlurChunks =
        (size_t(kMaxPictureWidth) * 3 + kBlurChunkBytes - 1) / kBlurChunkBytes;
    static constexpr size_t kMaxBlurChunkEntries =
        size_t(640 / kMaxPictureWidth + 12) * kMaxBlurChunks;
    struct BlurChunk {
        int32_t base;                     // offset of the source run in the sample's row
        uint8_t first[kBlurChunkBytes];   // 0xFF: the byte comes from the run at base
        uint8_t second[kBlurChunkBytes];  // 0xFF: it comes from the run at base + 3
    };

    void BuildBlurChunks(int32_t w, int32_t samples);

    EffectBuffers& buffers_;
    RandomGenerator random_;

    // Snapshot grid: the width the grid was drawn for (0: none yet), the next tile (0..8) and
    // the calls since the last tile was drawn.
    int32_t gridWidth_ = 0;
    int32_t gridTile_ = 0;
    int32_t gridCalls_ = 0;

    // Breathing zoom: the size the rectangle was set up for (0: none yet), the visible
    // rectangle, and the sweep flags.
    int32_t zoomWidth_ = 0;
    int32_t zoomHeight_ = 0;
    int32_t zoomX0_ = 0;
    int32_t zoomY0_ = 0;
    int32_t zoomX1_ = 0;
    int32_t zoomY1_ = 0;
    bool zoomHorizontal_ = false;  // sweeping the columns (else the rows)
    bool zoomWidenColumns_ = false;
    bool zoomWidenRows_ = false;
    bool zoomColumnSweepDone_ = false;  // the columns have narrowed fully and are widening
    bool zoomRowSweepDone_ = false;     // the rows have narrowed fully and are widening

    // Scratch of single calls, sized for the largest picture.
    int8_t grainRows_[64][64 * 3];                 // the grain tile, one value per byte
    uint8_t reliefWindow_[3][kMaxPictureWidth];    // blue bytes of three input rows
    int16_t reliefSums_[kMaxPictureWidth];         // per column: the three rows' sum
    int16_t reliefRises_[kMaxPictureWidth];        // per column: lower row less upper
    int32_t reliefLight_[kMaxPictureWidth];        // per column: the light, at least 0
    int32_t reliefSquare_[kMaxPictureWidth];       // per column: f^2 + g^2 + 5,776
    uint8_t reliefFlat_[kMaxPictureWidth];         // per column: 0xFF where f = g = 0
    uint8_t edgeStrength_[kMaxPictureWidth * 3];   // one output row before the curve
    int32_t blurColumnSamples_[kMaxPictureWidth];  // samples the columns allow
    size_t blurUpperRows_[kMaxBlurSamples + 1];    // sample rows of the current row pair
    size_t blurLowerRows_[kMaxBlurSamples + 1];
    uint32_t blurSums_[2][kMaxPictureWidth * 3 + kBlurChunkBytes];  // the pair's byte sums
    int32_t blurChunkWidth_ = 0;                      // width the chunk table was built for
    uint8_t blurChunkKind_[kMaxBlurChunks];           // how a chunk is summed (see the .cpp)
    uint32_t blurInverses_[kMaxPictureWidth * 3];     // per byte: 2^18 / its samples
    BlurChunk blurChunks_[kMaxBlurChunkEntries];      // chunk q, sample k at q samples + k - 1
    int8_t rippleOffsets_[kMaxPictureWidth];          // row offset of each column
    int32_t sphereColumnF_[kMaxPictureWidth];         // column position, -300 .. 299
    int32_t sphereColumnHalf_[kMaxPictureWidth];      // half the disc's height per column
    uint64_t sphereColumnInverse_[kMaxPictureWidth];  // 2^32 / (2 x that half), rounded up
    size_t glassColumns_[kMaxPictureWidth];           // byte offset of each source column
    uint16_t mosaicSums_[kMaxPictureWidth * 3];       // column sums over one block row
    uint8_t mosaicRow_[kMaxPictureWidth * 3];         // one output row of a block row
    uint8_t oilBins_[5][kMaxPictureWidth];            // brightness bins of the window rows
};

}  // namespace vxcam::effects
