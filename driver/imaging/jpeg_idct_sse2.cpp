// SSE2 version of the fused dequantisation and inverse DCT: one block per pass, eight 16-bit
// lanes per register, the same arithmetic as TransformBlockScalar.
#include <emmintrin.h>

#include "imaging/jpeg_idct.h"

namespace vxcam::idct {

namespace {

// Pairs of 16-bit multipliers for _mm_madd_epi16: low word times a, high word times b.
inline __m128i pair(int32_t a, int32_t b) {
    return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(b) << 16) |
                                               (static_cast<uint32_t>(a) & 0xFFFFU)));
}

// (a * ca + b * cb + 2^13) >> 14 per lane, saturated to 16 bits.
inline __m128i multiplyAdd(__m128i a, __m128i b, __m128i constants) {
    const __m128i round = _mm_set1_epi32(1 << 13);
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), constants);
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), constants);
    lo = _mm_srai_epi32(_mm_add_epi32(lo, round), 14);
    hi = _mm_srai_epi32(_mm_add_epi32(hi, round), 14);
    return _mm_packs_epi32(lo, hi);
}

// One 1-D pass, in place, over an 8x8 block: x[k] holds input k for eight independent lanes.
// Before the first transpose each lane is a column, and after it each lane is a row. Adds and
// subtracts wrap at 16 bits, and only the multiplyAdd results saturate. The DC input x[0] reaches
// all eight outputs with weight 1.
inline void transform1d(__m128i* x) {
    const __m128i sqrt2 = pair(23170, -23170);
    const __m128i rotate10 = pair(-12540, -30274);
    const __m128i rotate12 = pair(30273, -12540);

    const __m128i tmp10 = _mm_add_epi16(x[0], x[4]);
    const __m128i tmp11 = _mm_sub_epi16(x[0], x[4]);
    const __m128i tmp13 = _mm_add_epi16(x[2], x[6]);
    const __m128i tmp12 = _mm_sub_epi16(multiplyAdd(x[2], x[6], sqrt2), tmp13);
    const __m128i e0 = _mm_add_epi16(tmp10, tmp13);
    const __m128i e3 = _mm_sub_epi16(tmp10, tmp13);
    const __m128i e1 = _mm_add_epi16(tmp11, tmp12);
    const __m128i e2 = _mm_sub_epi16(tmp11, tmp12);

    const __m128i z13 = _mm_add_epi16(x[5], x[3]);
    const __m128i z10 = _mm_sub_epi16(x[5], x[3]);
    const __m128i z11 = _mm_add_epi16(x[1], x[7]);
    const __m128i z12 = _mm_sub_epi16(x[1], x[7]);
    const __m128i t7 = _mm_add_epi16(z11, z13);
    const __m128i t11 = multiplyAdd(z11, z13, sqrt2);
    const __m128i t10 = multiplyAdd(z12, z10, rotate10);
    const __m128i t12 = multiplyAdd(z12, z10, rotate12);
    const __m128i t6 = _mm_sub_epi16(t12, t7);
    const __m128i t5 = _mm_sub_epi16(t11, t6);
    const __m128i t4 = _mm_add_epi16(t10, t5);

    x[0] = _mm_add_epi16(e0, t7);
    x[7] = _mm_sub_epi16(e0, t7);
    x[1] = _mm_add_epi16(e1, t6);
    x[6] = _mm_sub_epi16(e1, t6);
    x[2] = _mm_add_epi16(e2, t5);
    x[5] = _mm_sub_epi16(e2, t5);
    x[4] = _mm_add_epi16(e3, t4);
    x[3] = _mm_sub_epi16(e3, t4);
}

// Transposes the 8x8 block of 16-bit values by interleaving 16-bit, then 32-bit, then 64-bit
// units. The second call in transformBlock returns the block to its row order.
inline void transpose(__m128i* r) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Writes the low 8 bytes, the even row of a packed pair, to out; this store needs no alignment.
inline void storeLow(uint8_t* out, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
}

// Moves the high 8 bytes, the odd row, down and writes them as 8 bytes.
inline void storeHigh(uint8_t* out, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpackhi_epi64(v, v));
}

// coef and quant are read with aligned 16-byte loads, so both must be 16-byte aligned. Each row of
// coef is zeroed once it is loaded, leaving the block all zero on return. With evenRows, only rows
// 0, 2, 4 and 6 are written, to four consecutive lines starting at out.
void transformBlock(int16_t* coef, const int16_t* quant, uint8_t* out, ptrdiff_t stride,
                    bool evenRows) {
    auto* c = reinterpret_cast<__m128i*>(coef);
    const auto* q = reinterpret_cast<const __m128i*>(quant);
    const __m128i zero = _mm_setzero_si128();
    __m128i x[8];
    for (int i = 0; i < 8; ++i) {
        x[i] = _mm_mullo_epi16(_mm_load_si128(c + i), _mm_load_si128(q + i));
        _mm_store_si128(c + i, zero);
    }
    // Sets only the DC lane. Because the DC reaches every output with weight 1, the final >> 5
    // yields ((v + 16) >> 5) + 128 per pixel; for example, v = 0 gives 4112 >> 5 = 128.
    x[0] = _mm_add_epi16(x[0], _mm_cvtsi32_si128((128 << 5) + 16));

    transform1d(x);  // columns
    transpose(x);
    transform1d(x);  // rows, one per lane
    transpose(x);

    for (int i = 0; i < 8; ++i) {
        x[i] = _mm_srai_epi16(x[i], 5);
    }
    // Unsigned saturation clamps each value to 0..255. Each result holds an even row in its low 8
    // bytes and the next row in its high 8 bytes.
    const __m128i rows01 = _mm_packus_epi16(x[0], x[1]);
    const __m128i rows23 = _mm_packus_epi16(x[2], x[3]);
    const __m128i rows45 = _mm_packus_epi16(x[4], x[5]);
    const __m128i rows67 = _mm_packus_epi16(x[6], x[7]);
    // Only the low halves are stored, so odd rows are dropped: rows45 puts row 4 at out + 2 *
    // stride.
    if (evenRows) {
        storeLow(out, rows01);
        storeLow(out + stride, rows23);
        storeLow(out + 2 * stride, rows45);
        storeLow(out + 3 * stride, rows67);
    } else {
        storeLow(out, rows01);
        storeHigh(out + stride, rows01);
        storeLow(out + 2 * stride, rows23);
        storeHigh(out + 3 * stride, rows23);
        storeLow(out + 4 * stride, rows45);
        storeHigh(out + 5 * stride, rows45);
        storeLow(out + 6 * stride, rows67);
        storeHigh(out + 7 * stride, rows67);
    }
}

}  // namespace

// Both 64-coefficient blocks share one quantisation table and are transformed one after the other,
// each to its own destination with 8-byte stores. Unlike the AVX2 path, there is no joined 16-byte
// store for adjacent blocks.
void TransformPairSse2(int16_t* coef, const int16_t* quant, uint8_t* out0, uint8_t* out1,
                       ptrdiff_t stride, bool evenRows) {
    transformBlock(coef, quant, out0, stride, evenRows);
    transformBlock(coef + 64, quant, out1, stride, evenRows);
}

}  // namespace vxcam::idct
