/*
 * Implements the scalar 8x8 inverse DCT that the SIMD pair kernels must match byte for byte, and
 * selects a kernel set by path. TransformBlockScalar dequantises, biases the DC term, runs
 * transform1d down the columns and then along the rows, shifts and clamps to bytes, and clears the
 * coefficients. The scalar pair kernel simply calls it twice. KernelsFor falls back to the scalar
 * set whenever PathAvailable rejects a path, and PreferredPath tries AVX2, then SSE2, then scalar.
 */
#include "imaging/jpeg_idct.h"

#include <cstring>

#include "imaging/cpu_features.h"

namespace vxcam::idct {

namespace {

// 16-bit lane arithmetic, as the SIMD versions compute it.
inline int16_t wrap(int32_t v) { return static_cast<int16_t>(v); }

inline int16_t saturate(int32_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// (a * ca + b * cb) / 16384, rounded, in 32 bits, saturated to 16.
inline int16_t multiplyAdd(int16_t a, int16_t b, int32_t ca, int32_t cb) {
    // For example, a = 100, b = 0, ca = kSqrt2 gives (2317000 + 8192) >> 14 = 141, about 100 x
    // 1.414.
    return saturate((a * ca + b * cb + (1 << 13)) >> 14);
}

// Multipliers in units of 2^-14. The odd part's rotation, z5 = (z10 + z12) * 2cos(pi/8) with
// z12 * 1.082392 - z5 and z10 * -2.613126 + z5, is written as two multiply-adds by
// 2cos(pi/8) = 1.847759 and 2cos(3pi/8) = 0.765367.
constexpr int32_t kSqrt2 = 23170;        // 1.414214
constexpr int32_t kCos2Sum = 30273;      // 1.847759
constexpr int32_t kCos2SumNeg = -30274;  // -1.847759
constexpr int32_t kCos6Diff = -12540;    // -0.765367

// One-dimensional scaled AAN inverse transform of x[0], x[step], ..., x[7 * step] in place.
void transform1d(int16_t* x, int step) {
    const int16_t x0 = x[0], x1 = x[step], x2 = x[2 * step], x3 = x[3 * step];
    const int16_t x4 = x[4 * step], x5 = x[5 * step], x6 = x[6 * step], x7 = x[7 * step];

    // Even part.
    const int16_t tmp10 = wrap(x0 + x4);
    const int16_t tmp11 = wrap(x0 - x4);
    const int16_t tmp13 = wrap(x2 + x6);
    // tmp12 = (x2 - x6) x sqrt(2) - tmp13, with the product done as one 32-bit multiply-add so it
    // cannot wrap.
    const int16_t tmp12 = wrap(multiplyAdd(x2, x6, kSqrt2, -kSqrt2) - tmp13);
    const int16_t e0 = wrap(tmp10 + tmp13);
    const int16_t e3 = wrap(tmp10 - tmp13);
    const int16_t e1 = wrap(tmp11 + tmp12);
    const int16_t e2 = wrap(tmp11 - tmp12);

    // Odd part.
    const int16_t z13 = wrap(x5 + x3);
    const int16_t z10 = wrap(x5 - x3);
    const int16_t z11 = wrap(x1 + x7);
    const int16_t z12 = wrap(x1 - x7);
    const int16_t t7 = wrap(z11 + z13);
    const int16_t t11 = multiplyAdd(z11, z13, kSqrt2, -kSqrt2);
    const int16_t t10 = multiplyAdd(z12, z10, kCos6Diff, kCos2SumNeg);
    const int16_t t12 = multiplyAdd(z12, z10, kCos2Sum, kCos6Diff);
    // t6, t5 and t4 form a chain in which each subtracts the one before, so they must be computed
    // in this order.
    const int16_t t6 = wrap(t12 - t7);
    const int16_t t5 = wrap(t11 - t6);
    const int16_t t4 = wrap(t10 + t5);

    x[0] = wrap(e0 + t7);
    x[7 * step] = wrap(e0 - t7);
    x[step] = wrap(e1 + t6);
    x[6 * step] = wrap(e1 - t6);
    x[2 * step] = wrap(e2 + t5);
    x[5 * step] = wrap(e2 - t5);
    x[4 * step] = wrap(e3 + t4);
    x[3 * step] = wrap(e3 - t4);
}

void transformPairScalar(int16_t* coef, const int16_t* quant, uint8_t* out0, uint8_t* out1,
                         ptrdiff_t stride, bool evenRows) {
    TransformBlockScalar(coef, quant, out0, stride, evenRows);
    TransformBlockScalar(coef + 64, quant, out1, stride, evenRows);
}

constexpr Kernels kScalar = {Path::Scalar, "scalar", &transformPairScalar};
#if defined(__x86_64__) || defined(__i386__)
constexpr Kernels kSse2 = {Path::Sse2, "sse2", &TransformPairSse2};
constexpr Kernels kAvx2 = {Path::Avx2, "avx2", &TransformPairAvx2};
#endif

}  // namespace

void TransformBlockScalar(int16_t* coef, const int16_t* quant, uint8_t* out, ptrdiff_t stride,
                          bool evenRows) {
    int16_t work[64];
    for (int i = 0; i < 64; ++i) {
        // The product wraps to 16 bits exactly as the SIMD multiply does, so an extreme
        // coefficient yields the same byte on every path.
        work[i] = wrap(coef[i] * quant[i]);
    }
    // 128 << 5 = 4096 is the level shift in 5-bit fixed point, and 16 rounds the final >> 5. A
    // DC-only block with a zero product stays 4112 through both passes, and 4112 >> 5 = 128.
    work[0] = wrap(work[0] + ((128 << 5) + 16));
    // Columns (stride 8) come before rows to match the SIMD order, so rounding and wrapping agree.
    for (int column = 0; column < 8; ++column) {
        transform1d(work + column, 8);
    }
    for (int row = 0; row < 8; ++row) {
        transform1d(work + 8 * row, 1);
    }
    const int rowStep = evenRows ? 2 : 1;
    for (int row = 0; row < 8; row += rowStep) {
        uint8_t* line = out + (row / rowStep) * stride;
        for (int column = 0; column < 8; ++column) {
            const int value = work[8 * row + column] >> 5;
            line[column] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    }
    // The cleared block leaves the caller's coefficient buffer zeroed for the next MCU.
    std::memset(coef, 0, 64 * sizeof(int16_t));
}

bool PathAvailable(Path path) {
    switch (path) {
        case Path::Scalar:
            return true;
#if defined(__x86_64__) || defined(__i386__)
        case Path::Sse2:
            return CpuHasSse2();
        case Path::Avx2:
            return CpuHasAvx2();
#else
        default:
            return false;
#endif
    }
    return false;
}

const Kernels& KernelsFor(Path path) {
    // This is checked first so that any path the build or processor cannot run gets the scalar
    // set.
    if (!PathAvailable(path)) {
        return kScalar;
    }
    switch (path) {
#if defined(__x86_64__) || defined(__i386__)
        case Path::Sse2:
            return kSse2;
        case Path::Avx2:
            return kAvx2;
#endif
        default:
            return kScalar;
    }
}

Path PreferredPath() {
    // Measured with vxcam-bench: the AVX2 pair kernel transforms two blocks per pass.
    if (PathAvailable(Path::Avx2)) {
        return Path::Avx2;
    }
    if (PathAvailable(Path::Sse2)) {
        return Path::Sse2;
    }
    return Path::Scalar;
}

}  // namespace vxcam::idct
