/*
 * Runs the per-frame picture effects on 24-bit pixel buffers. ApplyEffect chooses an effect,
 * stepping through kCycleList for the cycle effect, and RunPictureEffect sends it to the picture
 * effects or to DrawStoredFrame. ApplyEffectI420 wraps the same path in a conversion to a 24-bit
 * copy and back. Stored frames are inflated with zlib through a fixed arena into the shared image
 * buffer and cached by frame index and picture width. A bitmap loaded by LoadFrameFile is blended
 * over the picture for the frame-file effect, weighted per key colour.
 */
#include "effects/effect_module.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "effects/i420_conversion.h"
#include "effects/resample_inset.h"
#include "effects/stored_frames.h"
#include "kernel/kernel_file.h"

namespace vxcam::effects {

// Effect numbers visited in turn by the cycle effect: 0 through 26 in order, with 48 inserted
// after 16; each stays for kCycleCalls calls.
const uint8_t kCycleList[kCycleLength] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                          10, 11, 12, 13, 14, 15, 16, 48, 17, 18,
                                          19, 20, 21, 22, 23, 24, 25, 26};

namespace {

// A step of 5000 means half a source pixel per picture pixel, for example a 320-wide file spread
// over a 640-wide picture.
constexpr int32_t kFrameStep = 10000;  // frame sampling in steps of 1/10000 pixel
constexpr int32_t kBmpHeaderBytes = 54;
// The stored frame that shows a magnified inset of the live picture.
constexpr int32_t kMagnifierFrame = 9;
constexpr uint32_t kStoredRowBytes = kStoredFrameWidth * 3;

// Where the lens of the magnifier frame lies in the stored frame (storage rows and columns)
// and the picture area it magnifies, by picture width.
constexpr int32_t kLensTop = 52;
constexpr int32_t kLensLeft = 188;
// Inset coordinates are scaled from lens pixels by side / kLensSide.
constexpr int32_t kLensSide = 220;
struct InsetGeometry {
    int32_t width;  // 0: any other width
    // Each numerator is a storage column or row times kFrameStep, so dividing by DrawStoredFrame's
    // step gives the picture position; 2'380'000 is storage column 238.
    int32_t x0, y0, x1, y1;  // numerators over the column and row steps
    int32_t side;
};
// Looked up by exact picture width; the row with width 0 serves every other width.
constexpr InsetGeometry kInsetGeometry[] = {
    {640, 2'380'000, 1'020'000, 3'580'000, 2'220'000, 220},
    {800, 2'380'000, 1'160'000, 3'580'000, 2'550'000, 290},
    {0, 2'180'000, 820'000, 3'780'000, 2'420'000, 220},
};

// Marker colours in the stored frames, in BGR order: blue marks areas where the picture shows
// through, green marks the lens.
inline bool isPureBlue(const uint8_t* p) { return p[0] == 255 && p[1] == 0 && p[2] == 0; }
inline bool isPureGreen(const uint8_t* p) { return p[0] == 0 && p[1] == 255 && p[2] == 0; }
// The weights sum to 128, so the shift keeps the result within 0..255; green (p[1]) weighs most.
inline int32_t tintLuma(const uint8_t* p) { return (76 * p[1] + 38 * p[2] + 14 * p[0]) >> 7; }

// Little-endian, the byte order of the bitmap header fields.
inline int32_t readInt32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}
inline uint32_t readUint16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// zlib's memory for one inflation, from the module's own arena: a stored frame is inflated
// on the read path, which allocates nothing. The arena is reset before each inflation.
void* arenaAlloc(void* opaque, uInt items, uInt size) {
    auto* arena = static_cast<EffectModule::InflateArena*>(opaque);
    // Rounded up to 16 bytes so each block stays aligned; for example, one item of 7000 bytes
    // takes 7008.
    const size_t bytes = (size_t(items) * size + 15) & ~size_t(15);
    // Comparing against the remaining space keeps the test from overflowing; returning Z_NULL
    // makes zlib report a memory error.
    if (bytes > sizeof arena->bytes - arena->used) {
        return Z_NULL;
    }
    void* block = arena->bytes + arena->used;
    arena->used += bytes;
    return block;
}
// Frees nothing: resetting `used` reclaims the whole arena.
void arenaFree(void*, void*) {}

}  // namespace

// Inflates in a single Z_FINISH call and succeeds only when the stream ends at exactly
// kStoredFrameBytes of output.
bool EffectModule::InflateStoredFrame(int32_t index) {
    const StoredFrame& stored = kStoredFrames[size_t(index)];
    // Reset before init so every inflation starts with the full arena.
    inflateArena_.used = 0;
    z_stream stream{};
    stream.zalloc = &arenaAlloc;
    stream.zfree = &arenaFree;
    stream.opaque = &inflateArena_;
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    stream.next_in = const_cast<Bytef*>(stored.data);
    stream.avail_in = stored.compressedSize;
    stream.next_out = buffers_.image;
    stream.avail_out = kStoredFrameBytes;
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.total_out == kStoredFrameBytes;
    // Releases the stream, though arenaFree does nothing; the space is reused after the next
    // reset.
    inflateEnd(&stream);
    return whole;
}

void EffectModule::ApplyEffect(uint8_t* picture, int32_t width, int32_t height,
                               uint8_t effect) {
    if (effect == kEffectNone) {
        // Choosing no effect also restarts the cycle from its first entry.
        cycleCount_ = 0;
        cycleIndex_ = 0;
        return;
    }
    if (picture == nullptr || width < 1 || height < 1 || width > kMaxPictureWidth ||
        height > kMaxPictureHeight) {
        return;
    }
    int32_t e = effect;
    if (e == kEffectFrameFile) {
        BlendFrameFile(width, height, picture);
    } else {
        if (e == kEffectCycle) {
            // The index advances once every kCycleCalls calls and wraps after the 28th entry.
            if (++cycleCount_ >= kCycleCalls) {
                cycleCount_ = 0;
                cycleIndex_ = (cycleIndex_ + 1) % kCycleLength;
            }
            e = kCycleList[cycleIndex_];
        }
        // Numbers above kEffectOilPaint, other than the frame file, draw nothing but are still
        // recorded in lastEffect_.
        if (e <= kEffectOilPaint) {
            RunPictureEffect(e, width, height, picture);
        }
    }
    // The effect actually run is recorded, not kEffectCycle, so the snapshot grid can tell when it
    // has just been entered.
    lastEffect_ = e;
}

void EffectModule::RunPictureEffect(int32_t e, int32_t width, int32_t height, uint8_t* picture) {
    uint8_t* work = buffers_.work;
    // The whole 24-bit picture, which is the amount copied back from work.
    const size_t bytes = size_t(width) * height * 3;
    PictureEffects& fx = effects_;
    switch (e) {
        // In-place effects return at once; the cases that break write into work and are copied
        // back at the end.
        case 1: fx.WarmTone(width, height, picture); return;
        case 2: fx.FilmGrain(width, height, picture); return;
        case 4: fx.Edges(width, height, picture); return;
        case 5: fx.Negative(width, height, picture); return;
        case 6: fx.ZoomBlur(width, height, picture); return;
        case 7: fx.Jitter(width, height, picture); return;
        case 11: fx.Wave(width, height, picture); return;
        case 13: fx.BrushStrokes(width, height, picture); return;
        case 48: fx.OilPaint(width, height, picture); return;
        case 3: fx.Relief(width, height, picture, work); break;
        case 8: fx.Ripple(width, height, picture, work); break;
        case 9:
            // Tiles are cleared only on switching into effect 9, so they persist across
            // consecutive frames.
            if (lastEffect_ != 9) {
                std::memset(work, 0, bytes);
            }
            fx.SnapshotGrid(width, height, picture, work);
            break;
        case 10: fx.Sphere(width, height, picture, work); break;
        case 12: fx.GlassTiles(width, height, picture, work); break;
        case 14: fx.BreathingZoom(width, height, picture, work); break;
        case 15: fx.Mosaic(width, height, picture, work); break;
        case 16: fx.ColourScreen(width, height, picture, work); break;
        default:
            // Stored frames draw straight into the picture and return, skipping the copy from
            // work.
            if (e >= kEffectFirstStoredFrame && e <= kEffectLastStoredFrame) {
                DrawStoredFrame(width, height, picture, e - kEffectFirstStoredFrame);
            }
            return;  // 0 and 27..47: nothing
    }
    std::memcpy(picture, work, bytes);
}

void EffectModule::ApplyEffectI420(uint8_t* picture, int32_t planeWidth, int32_t width,
                                   int32_t planeHeight, int32_t height, uint8_t effect) {
    if (effect == kEffectNone) {
        return;
    }
    // The planes of an odd size have no chroma for the last row or column.
    if (picture == nullptr || width < 2 || height < 2 || width > kMaxPictureWidth ||
        height > kMaxPictureHeight || width > planeWidth || height > planeHeight ||
        (planeWidth | planeHeight) & 1) {
        return;
    }
    // The effect runs on width x height in the conversion buffer, not on the padded plane size.
    I420ToBgr(picture, planeWidth, width, planeHeight, height, buffers_.conversion);
    // Cycle counting and lastEffect_ are shared with the 24-bit path, because this goes through
    // ApplyEffect.
    ApplyEffect(buffers_.conversion, width, height, effect);
    BgrToI420(buffers_.conversion, planeWidth, width, planeHeight, height, picture);
}

int32_t EffectModule::LoadFrameFile(const char* path, int32_t defaultWeight, int32_t keyCount,
                                    const KeyEntry* keys) {
    // On a failed read the previous weights and keys stay, but ReadFrameFile has already cleared
    // frameFileLoaded_, so nothing blends.
    if (ReadFrameFile(path) == 0) {
        return 0;
    }
    // An out-of-range weight becomes 255, a plain copy.
    defaultWeight_ = defaultWeight >= 0 && defaultWeight <= 255 ? defaultWeight : 255;
    keyCount_ = keyCount >= 0 && keyCount <= 255 && keys != nullptr ? keyCount : 0;
    // When keyCount_ is 0, copy_n copies nothing and never reads `keys`.
    std::copy_n(keys, keyCount_, keyTable_);
    return 1;
}

int32_t EffectModule::ReadFrameFile(const char* path) {
    frameFileLoaded_ = 0;
    kernel::KernelFile file;
    if (!ntSuccess(file.openForRead(path))) {
        return 0;
    }
    uint64_t size = 0;
    // A file larger than the buffer is refused rather than truncated.
    if (!ntSuccess(file.endOfFile(&size)) || size > kFrameFileLimit) {
        return 0;
    }
    uint32_t got = 0;
    // From here on, `got`, not the file's size, bounds everything read.
    const NTSTATUS status = file.read(0, frameFile_, kFrameFileLimit, &got);
    file.close();
    // 54 bytes cover the file and info headers read below.
    if (status != STATUS_SUCCESS || got < uint32_t(kBmpHeaderBytes) || frameFile_[0] != 'B' ||
        frameFile_[1] != 'M') {
        return 0;
    }
    const int32_t width = readInt32(frameFile_ + 18);
    const int32_t height = readInt32(frameFile_ + 22);
    // Only uncompressed 24-bit bitmaps are taken: bit count 24 at offset 28 and compression 0 at
    // offset 30.
    if (width < 1 || width > kFrameFileMaxWidth || height < 1 || height > kFrameFileMaxHeight ||
        readUint16(frameFile_ + 28) != 24 || readInt32(frameFile_ + 30) != 0) {
        return 0;
    }
    // Pixels start where the file header says and rows are padded to four bytes, as in
    // every bitmap; the rows the header promises must all be in the file.
    const uint32_t offset = uint32_t(readInt32(frameFile_ + 10));
    // Example: a width of 101 gives 303 bytes of pixels, padded to 304.
    const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
    // The last row is counted as width * 3 bytes without padding; the 64-bit sum cannot wrap.
    const uint64_t end = uint64_t(offset) + uint64_t(stride) * uint32_t(height - 1) +
                         uint32_t(width) * 3;
    // An offset below 54 would point into the headers.
    if (offset < uint32_t(kBmpHeaderBytes) || end > got) {
        return 0;
    }
    frameFileWidth_ = width;
    frameFileHeight_ = height;
    frameFileOffset_ = offset;
    frameFileStride_ = stride;
    frameFileLoaded_ = 1;
    return 1;
}

// With no keys every pixel gets the default weight. With keys, the first matching entry gives the
// weight, and a pixel that matches none is copied whole at 255.
int32_t EffectModule::KeyWeight(const uint8_t* pixel) const {
    if (keyCount_ <= 0) {
        return defaultWeight_;
    }
    for (int32_t k = 0; k < keyCount_; ++k) {
        const KeyEntry& key = keyTable_[k];
        // Pixels are compared blue first, the order in which bitmap pixels are stored.
        if (key.blue == pixel[0] && key.green == pixel[1] && key.red == pixel[2]) {
            return key.weight;
        }
    }
    return 255;
}

void EffectModule::BlendFrameFile(int32_t width, int32_t height, uint8_t* picture) {
    // A default weight of 0 turns the overlay off even when the keys would give other weights.
    if (defaultWeight_ == 0 || frameFileLoaded_ == 0) {
        return;
    }
    // Nearest-sample scaling: a 320-wide file over a 640-wide picture gives an xStep of 5000, so
    // picture column 7 reads file column 3.
    const int32_t yStep = frameFileHeight_ * kFrameStep / height;
    const int32_t xStep = frameFileWidth_ * kFrameStep / width;
    for (int32_t j = 0; j < width; ++j) {
        // Byte offsets of the columns are worked out once per frame and reused for every row.
        columnOffset_[j] = uint32_t(j * xStep / kFrameStep) * 3;
    }
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* frameRow =
            frameFile_ + frameFileOffset_ + size_t(i * yStep / kFrameStep) * frameFileStride_;
        uint8_t* p = picture + size_t(i) * width * 3;
        for (int32_t j = 0; j < width; ++j, p += 3) {
            const uint8_t* q = frameRow + columnOffset_[j];
            const int32_t w = KeyWeight(q);
            if (w == 255) {
                p[0] = q[0];
                p[1] = q[1];
                p[2] = q[2];
            } else if (w > 0 && w < 255) {
                for (int32_t c = 0; c < 3; ++c) {
                    p[c] = uint8_t((w * q[c] + (255 - w) * p[c]) / 255);
                }
            }
        }
    }
}

void EffectModule::DrawStoredFrame(int32_t width, int32_t height, uint8_t* picture,
                                   int32_t index) {
    // Storage rows and columns per picture row and column, in 1/10000 steps.
    const int32_t a = kStoredFrameHeight * kFrameStep / height;
    const int32_t b = kStoredFrameWidth * kFrameStep / width;
    // The cache key includes the width, so a width change inflates the frame again, as does
    // clobberImage after image was used as scratch.
    if (index != buffers_.cachedFrameIndex || width != buffers_.cachedFrameWidth) {
        ++inflations_;
        if (!InflateStoredFrame(index)) {
            // The cache is cleared, since a failed inflation may have partly overwritten image.
            buffers_.cachedFrameIndex = -1;
            return;  // cannot happen with the frames built in; draw nothing rather than junk
        }
        buffers_.cachedFrameIndex = index;
        buffers_.cachedFrameWidth = width;
    }

    int32_t side = 0;
    if (index == kMagnifierFrame) {
        const InsetGeometry* g = &kInsetGeometry[2];
        for (const InsetGeometry& entry : kInsetGeometry) {
            if (entry.width == width) {
                g = &entry;
                break;
            }
        }
        side = g->side;
        // The rectangle from the table lies inside every offered picture; clamp it so that
        // no other size reads outside.
        InsetRect rect{g->x0 / b, g->y0 / a, g->x1 / b, g->y1 / a};
        rect.x1 = std::min(rect.x1, width - 1);
        rect.y1 = std::min(rect.y1, height - 1);
        // x0 and y0 are clamped to the clamped far corner so the rectangle never inverts.
        rect.x0 = std::min(rect.x0, rect.x1);
        rect.y0 = std::min(rect.y0, rect.y1);
        // The inset is resampled from the live picture, side x side pixels, before the loop below
        // overwrites it.
        ResampleInset(picture, width, rect, side, side, buffers_.inset, buffers_.resample);
    }

    for (int32_t j = 0; j < width; ++j) {
        columnOffset_[j] = uint32_t(j * b / kFrameStep) * 3;
    }
    for (int32_t i = 0; i < height; ++i) {
        const int32_t frameRowIndex = i * a / kFrameStep;
        const uint8_t* frameRow = buffers_.image + size_t(frameRowIndex) * kStoredRowBytes;
        uint8_t* p = picture + size_t(i) * width * 3;
        // The lens row of this picture row in the inset, clamped to the inset's rows.
        const int32_t insetRow =
            std::clamp((frameRowIndex - kLensTop) * side / kLensSide, 0, std::max(side - 1, 0));
        for (int32_t j = 0; j < width; ++j, p += 3) {
            const uint8_t* f = frameRow + columnOffset_[j];
            // Blue areas show the picture itself, recoloured by frames 3, 5, 6 and 7 and left
            // unchanged by the others.
            if (isPureBlue(f)) {
                switch (index) {
                    case 3: {  // scan lines: one channel per row brightened
                        const int32_t y = tintLuma(p);
                        p[0] = p[1] = p[2] = uint8_t(y);
                        // Row i brightens channel i % 3, giving repeating blue, green and red
                        // lines.
                        p[i % 3] = uint8_t(std::min(2 * y, 255));
                        break;
                    }
                    case 5: {  // two-level threshold
                        // Keeps only the top bit, so each pixel becomes 0 or 128.
                        const uint8_t y = uint8_t(tintLuma(p) & 128);
                        p[0] = p[1] = p[2] = y;
                        break;
                    }
                    case 6: {  // green tint
                        const int32_t y = tintLuma(p);
                        p[0] = 0;
                        p[1] = uint8_t(y * 3 / 5);
                        p[2] = 0;
                        break;
                    }
                    case 7: {  // grey
                        const uint8_t y = uint8_t(tintLuma(p));
                        p[0] = p[1] = p[2] = y;
                        break;
                    }
                    default:
                        break;
                }
            } else if (index == kMagnifierFrame) {
                if (isPureGreen(f)) {
                    // Storage column from the byte offset. Example: with side 290, storage column
                    // 298 is 110 lens pixels in, which maps to inset column 110 * 290 / 220 = 145.
                    const int32_t column = int32_t(columnOffset_[j] / 3);
                    const int32_t insetColumn =
                        std::clamp((column - kLensLeft) * side / kLensSide, 0, side - 1);
                    const uint8_t* inset =
                        buffers_.inset + (size_t(insetRow) * side + insetColumn) * 3;
                    p[0] = inset[0];
                    p[1] = inset[1];
                    p[2] = inset[2];
                } else {
                    p[0] = f[0];
                    p[1] = f[1];
                    p[2] = f[2];
                }
            } else if (index <= 2 || index == 8) {
                for (int32_t c = 0; c < 3; ++c) {
                    p[c] = uint8_t((p[c] + 4 * f[c]) / 5);
                }
            } else {
                // Every other frame covers the picture outright outside its blue areas.
                p[0] = f[0];
                p[1] = f[1];
                p[2] = f[2];
            }
        }
    }
}

EffectModule& driverEffectModule() {
    // A function-local static built on first call, so every caller shares one module and its
    // buffers.
    static EffectModule module;
    return module;
}

kernel::Mutex& overlayMutex() {
    // Every call returns this same mutex object.
    static kernel::Mutex mutex;
    return mutex;
}

}  // namespace vxcam::effects
