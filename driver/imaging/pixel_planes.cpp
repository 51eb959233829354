/*
 * Converts or copies whole I420 frames one output row at a time, using the row functions of
 * pixel_rows. Each call picks its row function once, at the start: the SSE2 version when the step
 * is 1, the build targets x86, the process-wide row path is Simd and the processor reports SSE2,
 * and the C reference otherwise. SetRowPath may change the row path from any thread. A frame
 * already in progress keeps the function it picked. Both entry points reject bad arguments and
 * write the rows bottom to top for a negative height.
 */
#include "imaging/pixel_planes.h"

#include <atomic>

#include "imaging/cpu_features.h"
#include "imaging/pixel_rows.h"

namespace vxcam::pixel {

namespace {

// Relaxed ordering is enough because only this value is read and no other data is published with
// it.
std::atomic<RowPath> gRowPath{RowPath::Simd};

bool useSimd() {
#if defined(__x86_64__) || defined(__i386__)
    // Both checks must pass, so Simd on a processor without SSE2 still gets the C rows.
    return gRowPath.load(std::memory_order_relaxed) == RowPath::Simd && CpuHasSse2();
#else
    return false;
#endif
}

using BgrRow = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int, int);

#if defined(__x86_64__) || defined(__i386__)
// These adapters fit the SSE2 rows to the shared signatures. They drop the step because they are
// picked only for step 1.
void bgrRowSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgr, int width,
                int) {
    I420ToBgr24Row_SSE2(y, u, v, bgr, width);
}
void bgrMirrorRowSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgr,
                      int width, int) {
    I420ToBgr24MirrorRow_SSE2(y, u, v, bgr, width);
}
void mirrorRowSse2(const uint8_t* src, uint8_t* dst, int width, int) {
    MirrorRow_SSE2(src, dst, width);
}
#endif

BgrRow chooseBgrRow(int step, bool mirror) {
#if defined(__x86_64__) || defined(__i386__)
    if (step == 1 && useSimd()) {
        return mirror ? &bgrMirrorRowSse2 : &bgrRowSse2;
    }
#endif
    return mirror ? &I420ToBgr24MirrorRow_C : &I420ToBgr24Row_C;
}

using PlainRow = void (*)(const uint8_t*, uint8_t*, int, int);

PlainRow choosePlainRow(int step, bool mirror) {
#if defined(__x86_64__) || defined(__i386__)
    // An unmirrored step-1 copy stays on CopyRow_C, which already uses memcpy for that case.
    if (step == 1 && mirror && useSimd()) {
        return &mirrorRowSse2;
    }
#endif
    return mirror ? &MirrorRow_C : &CopyRow_C;
}

bool validStep(int step) { return step == 1 || step == 2 || step == 4; }

}  // namespace

void SetRowPath(RowPath path) { gRowPath.store(path, std::memory_order_relaxed); }
RowPath CurrentRowPath() { return gRowPath.load(std::memory_order_relaxed); }

int I420ToBgr24(const uint8_t* srcY, ptrdiff_t strideY, const uint8_t* srcU, const uint8_t* srcV,
                ptrdiff_t strideUV, uint8_t* dst, ptrdiff_t dstStride, int width, int height,
                int step, bool mirror) {
    // The lower bound rejects INT_MIN, whose negation would overflow.
    if (srcY == nullptr || srcU == nullptr || srcV == nullptr || dst == nullptr || width <= 0 ||
        height == 0 || height < -0x7FFFFFFF || !validStep(step)) {
        return -1;
    }
    if (height < 0) {
        height = -height;
        // For example, height -3 with dstStride 100 starts at offset 200 with stride -100, so
        // source row 0 lands in the last output row.
        dst += static_cast<ptrdiff_t>(height - 1) * dstStride;
        dstStride = -dstStride;
    }
    const BgrRow row = chooseBgrRow(step, mirror);
    for (int r = 0; r < height; ++r) {
        // Two luma rows share a chroma row. With step 2, output row 5 reads luma row 10 and chroma
        // row 4.
        const ptrdiff_t chroma = static_cast<ptrdiff_t>(r >> 1) * step * strideUV;
        row(srcY + static_cast<ptrdiff_t>(r) * step * strideY, srcU + chroma, srcV + chroma,
            dst + static_cast<ptrdiff_t>(r) * dstStride, width, step);
    }
    return 0;
}

int I420Copy(const uint8_t* srcY, ptrdiff_t strideY, const uint8_t* srcU, const uint8_t* srcV,
             ptrdiff_t strideUV, uint8_t* dst, int width, int height, int step, bool mirror) {
    if (srcY == nullptr || srcU == nullptr || srcV == nullptr || dst == nullptr || width <= 0 ||
        height == 0 || height < -0x7FFFFFFF || !validStep(step)) {
        return -1;
    }
    // The output planes are tight with no stride, so a flip writes to a reversed row index rather
    // than using a negative stride.
    const bool flip = height < 0;
    if (flip) {
        height = -height;
    }
    const int chromaWidth = width / 2;
    const int chromaHeight = height / 2;
    uint8_t* dstY = dst;
    // dst must hold width * height + 2 * chromaWidth * chromaHeight bytes, because the floored
    // chroma sizes drop an odd last column or row.
    uint8_t* dstU = dstY + static_cast<ptrdiff_t>(width) * height;
    uint8_t* dstV = dstU + static_cast<ptrdiff_t>(chromaWidth) * chromaHeight;

    const PlainRow row = choosePlainRow(step, mirror);
    for (int r = 0; r < height; ++r) {
        const int out = flip ? height - 1 - r : r;
        row(srcY + static_cast<ptrdiff_t>(r) * step * strideY,
            dstY + static_cast<ptrdiff_t>(out) * width, width, step);
    }
    // Mirrored, output pair i holds pixels width - 1 - 2i and width - 2 - 2i, whose chroma is
    // source pair (width - 1 - 2i) / 2: the reversal of the first chromaWidth pairs when the
    // width is even, shifted by one pair when it is odd.
    const int chromaSkip = mirror ? ((width - 1) >> 1) - (chromaWidth - 1) : 0;
    // For example, width 5 mirrored gives chromaSkip 1, so the two-sample reversal reads source
    // pairs 2 then 1. Width 6 gives 0.
    for (int r = 0; r < chromaHeight; ++r) {
        const int out = flip ? chromaHeight - 1 - r : r;
        const ptrdiff_t source = static_cast<ptrdiff_t>(r) * step * strideUV + chromaSkip * step;
        row(srcU + source, dstU + static_cast<ptrdiff_t>(out) * chromaWidth, chromaWidth, step);
        row(srcV + source, dstV + static_cast<ptrdiff_t>(out) * chromaWidth, chromaWidth, step);
    }
    return 0;
}

}  // namespace vxcam::pixel
