// AVX2 version of the fused dequantisation and inverse DCT: two blocks per pass, one in each
// 128-bit half, with the arithmetic of TransformBlockScalar. The in-lane unpacks transpose both
// blocks at once, and a luma pair (two horizontally adjacent blocks) leaves as 16-byte rows.
#include <immintrin.h>

#include "imaging/jpeg_idct.h"

namespace vxcam::idct {

namespace {

// Puts a in the low and b in the high 16 bits of every 32-bit lane, so _mm256_madd_epi16 over
// interleaved (x, y) words yields x * a + y * b.
inline __m256i pair(int32_t a, int32_t b) {
    return _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(b) << 16) |
                                                  (static_cast<uint32_t>(a) & 0xFFFFU)));
}

// Constants are in units of 1/16384, with 2^13 added for rounding: sqrt2 = 23170 with a = 100 and
// b = 0 gives (2317000 + 8192) >> 14 = 141. The unpacks and the pack all work within each 128-bit
// half, so their reorderings cancel and each half keeps its own block's lane order.
inline __m256i multiplyAdd(__m256i a, __m256i b, __m256i constants) {
    const __m256i round = _mm256_set1_epi32(1 << 13);
    __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), constants);
    __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), constants);
    lo = _mm256_srai_epi32(_mm256_add_epi32(lo, round), 14);
    hi = _mm256_srai_epi32(_mm256_add_epi32(hi, round), 14);
    return _mm256_packs_epi32(lo, hi);
}

// One 1-D pass, in place: x[k] holds input k for sixteen independent lanes, eight per block, so
// one call covers every column of both blocks. The DC input x[0] reaches all eight outputs with
// weight 1, and the bias added before the first pass relies on that.
inline void transform1d(__m256i* x) {
    const __m256i sqrt2 = pair(23170, -23170);
    const __m256i rotate10 = pair(-12540, -30274);
    const __m256i rotate12 = pair(30273, -12540);

    const __m256i tmp10 = _mm256_add_epi16(x[0], x[4]);
    const __m256i tmp11 = _mm256_sub_epi16(x[0], x[4]);
    const __m256i tmp13 = _mm256_add_epi16(x[2], x[6]);
    const __m256i tmp12 = _mm256_sub_epi16(multiplyAdd(x[2], x[6], sqrt2), tmp13);
    const __m256i e0 = _mm256_add_epi16(tmp10, tmp13);
    const __m256i e3 = _mm256_sub_epi16(tmp10, tmp13);
    const __m256i e1 = _mm256_add_epi16(tmp11, tmp12);
    const __m256i e2 = _mm256_sub_epi16(tmp11, tmp12);

    const __m256i z13 = _mm256_add_epi16(x[5], x[3]);
    const __m256i z10 = _mm256_sub_epi16(x[5], x[3]);
    const __m256i z11 = _mm256_add_epi16(x[1], x[7]);
    const __m256i z12 = _mm256_sub_epi16(x[1], x[7]);
    const __m256i t7 = _mm256_add_epi16(z11, z13);
    const __m256i t11 = multiplyAdd(z11, z13, sqrt2);
    const __m256i t10 = multiplyAdd(z12, z10, rotate10);
    const __m256i t12 = multiplyAdd(z12, z10, rotate12);
    const __m256i t6 = _mm256_sub_epi16(t12, t7);
    const __m256i t5 = _mm256_sub_epi16(t11, t6);
    const __m256i t4 = _mm256_add_epi16(t10, t5);

    x[0] = _mm256_add_epi16(e0, t7);
    x[7] = _mm256_sub_epi16(e0, t7);
    x[1] = _mm256_add_epi16(e1, t6);
    x[6] = _mm256_sub_epi16(e1, t6);
    x[2] = _mm256_add_epi16(e2, t5);
    x[5] = _mm256_sub_epi16(e2, t5);
    x[4] = _mm256_add_epi16(e3, t4);
    x[3] = _mm256_sub_epi16(e3, t4);
}

// Three rounds of interleaving, in 16-, 32- and then 64-bit units, transpose each 8x8 block. The
// unpacks stay inside their 128-bit half, so the two blocks are transposed side by side without
// mixing.
inline void transpose(__m256i* r) {
    const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]);
    const __m256i a1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]);
    const __m256i a3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]);
    const __m256i a5 = _mm256_unpackhi_epi16(r[4], r[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]);
    const __m256i a7 = _mm256_unpackhi_epi16(r[6], r[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2);
    const __m256i b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3);
    const __m256i b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6);
    const __m256i b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7);
    const __m256i b7 = _mm256_unpackhi_epi32(a5, a7);
    r[0] = _mm256_unpacklo_epi64(b0, b4);
    r[1] = _mm256_unpackhi_epi64(b0, b4);
    r[2] = _mm256_unpacklo_epi64(b1, b5);
    r[3] = _mm256_unpackhi_epi64(b1, b5);
    r[4] = _mm256_unpacklo_epi64(b2, b6);
    r[5] = _mm256_unpackhi_epi64(b2, b6);
    r[6] = _mm256_unpacklo_epi64(b3, b7);
    r[7] = _mm256_unpackhi_epi64(b3, b7);
}

inline void store8(uint8_t* out, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
}

}  // namespace

// coef holds two consecutive 64-coefficient blocks. coef and quant are read with aligned 16-byte
// loads, so both must be 16-byte aligned. Each coefficient row is zeroed once it is loaded, so
// both blocks are all zero on return.
void TransformPairAvx2(int16_t* coef, const int16_t* quant, uint8_t* out0, uint8_t* out1,
                       ptrdiff_t stride, bool evenRows) {
    auto* c0 = reinterpret_cast<__m128i*>(coef);
    auto* c1 = reinterpret_cast<__m128i*>(coef + 64);
    const auto* q = reinterpret_cast<const __m128i*>(quant);
    const __m128i zero = _mm_setzero_si128();
    __m256i x[8];
    for (int i = 0; i < 8; ++i) {
        const __m256i both =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(c0 + i)),
                                    _mm_load_si128(c1 + i), 1);
        // Only the low 16 bits of each product are kept, and the broadcast table row makes block 1
        // use the same table as block 0.
        x[i] = _mm256_mullo_epi16(both, _mm256_broadcastsi128_si256(_mm_load_si128(q + i)));
        _mm_store_si128(c0 + i, zero);
        _mm_store_si128(c1 + i, zero);
    }
    // The DC reaches every output unscaled, so after the final >> 5 each pixel is ((v + 16) >> 5)
    // + 128: v = 0 gives 4112 >> 5 = 128, and v = -4112 gives 0.
    x[0] = _mm256_add_epi16(x[0], _mm256_setr_epi16((128 << 5) + 16, 0, 0, 0, 0, 0, 0, 0,
                                                    (128 << 5) + 16, 0, 0, 0, 0, 0, 0, 0));

    transform1d(x);
    transpose(x);
    transform1d(x);
    transpose(x);

    for (int i = 0; i < 8; ++i) {
        x[i] = _mm256_srai_epi16(x[i], 5);
    }
    // Per half: rows 2i and 2i + 1 of its block.
    __m256i rows[4];
    for (int i = 0; i < 4; ++i) {
        rows[i] = _mm256_packus_epi16(x[2 * i], x[2 * i + 1]);
    }
    // Taken only when full rows are wanted and block 1 sits eight bytes right of block 0; with
    // evenRows set, adjacent blocks still use the 8-byte stores below.
    if (!evenRows && out1 == out0 + 8) {
        // [block 0 row 2i | block 1 row 2i] and the same for row 2i + 1.
        for (int i = 0; i < 4; ++i) {
            // 0xD8 picks 64-bit quarters 0, 2, 1, 3, turning [b0 row 2i | b0 row 2i+1 | b1 row 2i
            // | b1 row 2i+1] into one 16-pixel line per 128-bit half.
            const __m256i joined = _mm256_permute4x64_epi64(rows[i], 0xD8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out0 + (2 * i) * stride),
                             _mm256_castsi256_si128(joined));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out0 + (2 * i + 1) * stride),
                             _mm256_extracti128_si256(joined, 1));
        }
        return;
    }
    for (int i = 0; i < 4; ++i) {
        const __m128i block0 = _mm256_castsi256_si128(rows[i]);
        const __m128i block1 = _mm256_extracti128_si256(rows[i], 1);
        // Only the low 8 bytes, row 2i, are stored, at line i, so odd rows are dropped: i = 3 puts
        // row 6 at out + 3 * stride.
        if (evenRows) {
            store8(out0 + i * stride, block0);
            store8(out1 + i * stride, block1);
        } else {
            store8(out0 + (2 * i) * stride, block0);
            store8(out0 + (2 * i + 1) * stride, _mm_unpackhi_epi64(block0, block0));
            store8(out1 + (2 * i) * stride, block1);
            store8(out1 + (2 * i + 1) * stride, _mm_unpackhi_epi64(block1, block1));
        }
    }
}

}  // namespace vxcam::idct
