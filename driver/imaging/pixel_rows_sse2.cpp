// SSE2 row functions: 16 pixels (two 8-sample chroma halves) per step in 16-bit lanes. The
// chroma terms are multiply-highs of (c - 128) * 256 by 454, -88, -183 and 359, which floor
// exactly as the C reference's shifts do.
#include <emmintrin.h>

#include "imaging/bgr_store_sse2.h"
#include "imaging/pixel_rows.h"

namespace vxcam::pixel {

namespace {

// Reverses the dwords, swaps the words within each dword, then swaps the bytes within each word,
// which together reverse all 16 bytes.
inline __m128i reverseBytes(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Reverses the eight 16-bit lanes, here the widened chroma samples.
inline __m128i reverseWords(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
}

// 16 luma samples and the 8 chroma pairs that go with them, in output order.
inline void convert16(__m128i luma, __m128i cb, __m128i cr, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    // (c - 128) << 8 fits in 16 bits (-32768 to 32512). The multiply-high then yields ((c - 128) *
    // k) >> 8 exactly.
    cb = _mm_slli_epi16(_mm_sub_epi16(cb, bias), 8);
    cr = _mm_slli_epi16(_mm_sub_epi16(cr, bias), 8);
    const __m128i bOff = _mm_mulhi_epi16(cb, _mm_set1_epi16(454));
    const __m128i gOff = _mm_add_epi16(_mm_mulhi_epi16(cb, _mm_set1_epi16(-88)),
                                       _mm_mulhi_epi16(cr, _mm_set1_epi16(-183)));
    const __m128i rOff = _mm_mulhi_epi16(cr, _mm_set1_epi16(359));
    const __m128i yLo = _mm_unpacklo_epi8(luma, zero);
    const __m128i yHi = _mm_unpackhi_epi8(luma, zero);
    // Unpacking an offset with itself repeats each chroma term for the two pixels of its pair.
    // packus clamps to 0..255 as clamp255 does, and the 16-bit sums cannot overflow.
    const __m128i b = _mm_packus_epi16(_mm_add_epi16(yLo, _mm_unpacklo_epi16(bOff, bOff)),
                                       _mm_add_epi16(yHi, _mm_unpackhi_epi16(bOff, bOff)));
    const __m128i g = _mm_packus_epi16(_mm_add_epi16(yLo, _mm_unpacklo_epi16(gOff, gOff)),
                                       _mm_add_epi16(yHi, _mm_unpackhi_epi16(gOff, gOff)));
    const __m128i r = _mm_packus_epi16(_mm_add_epi16(yLo, _mm_unpacklo_epi16(rOff, rOff)),
                                       _mm_add_epi16(yHi, _mm_unpackhi_epi16(rOff, rOff)));
    storeBgr(out, b, g, r);
}

// Zero-extends 8 chroma bytes into eight 16-bit lanes.
inline __m128i load8Words(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
}

}  // namespace

void I420ToBgr24Row_SSE2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* bgr,
                         int width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        convert16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)), load8Words(u + x / 2),
                  load8Words(v + x / 2), bgr + 3 * x);
    }
    // x is a multiple of 16 here, so x / 2 points at the tail's own chroma pair.
    if (x < width) {
        I420ToBgr24Row_C(y + x, u + x / 2, v + x / 2, bgr + 3 * x, width - x, 1);
    }
}

void I420ToBgr24MirrorRow_SSE2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                               uint8_t* bgr, int width) {
    int x = 0;
    // With an odd width, a 16-pixel source block would start on an odd pixel and split a chroma
    // pair, so the whole row goes to the C reference.
    if (width % 2 == 0) {  // the source pairs then line up with 16-pixel groups
        for (; x + 16 <= width; x += 16) {
            // For example, width 40 converts source blocks 24 and 8. The C reference then writes
            // output pixels 32..39 from source pixels 7..0.
            const int source = width - 16 - x;
            convert16(reverseBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + source))),
                      reverseWords(load8Words(u + source / 2)),
                      reverseWords(load8Words(v + source / 2)), bgr + 3 * x);
        }
    }
    // The source pointers stay at the row start, because the remaining outputs reverse source
    // pixels 0 to width - x - 1.
    if (x < width) {
        // Output pixels x.. are source pixels width - 1 - x down to 0.
        I420ToBgr24MirrorRow_C(y, u, v, bgr + 3 * x, width - x, 1);
    }
}

void MirrorRow_SSE2(const uint8_t* src, uint8_t* dst, int width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // Blocks are taken from the row's end. For example, width 20 reverses source bytes 4..19
        // into dst 0..15, and MirrorRow_C fills dst 16..19 from source bytes 3..0.
        const __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + width - 16 - x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), reverseBytes(v));
    }
    if (x < width) {
        MirrorRow_C(src, dst + x, width - x, 1);
    }
}

}  // namespace vxcam::pixel
