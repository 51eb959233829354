#include "effects/i420_conversion.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

#include "imaging/bgr_store_sse2.h"
#endif

namespace vxcam::effects {
namespace {

inline uint8_t clampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One I420 row into B, G, R: pixel j takes luma y[j] and the chroma pair at j / 2.
void toBgrRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int32_t width) {
    for (int32_t j = 0; j < width; ++j) {
        const int32_t uc = int32_t(u[j >> 1]) - 128;
        const int32_t vc = int32_t(v[j >> 1]) - 128;
        const int32_t luma = y[j];
        out[3 * j + 0] = clampByte(luma + ((uc * 454) >> 8));
        out[3 * j + 1] = clampByte(luma - ((vc * 183 + uc * 88) >> 8));
        out[3 * j + 2] = clampByte(luma + ((vc * 359) >> 8));
    }
}

#if defined(__SSE2__)
// 16 pixels a step in 16-bit lanes. (c - 128) * 256 multiplied high by 454 and 359 floors as
// the shifts do; the green term is formed whole in 32 bits (183 V + 88 U) before its shift.
void toBgrRowSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out,
                  int32_t width) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i greenWeights = _mm_set_epi16(88, 183, 88, 183, 88, 183, 88, 183);
    int32_t j = 0;
    for (; j + 16 <= width; j += 16) {
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + j));
        const __m128i uc = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + j / 2)), zero),
            bias);
        const __m128i vc = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + j / 2)), zero),
            bias);
        const __m128i bOff = _mm_mulhi_epi16(_mm_slli_epi16(uc, 8), _mm_set1_epi16(454));
        const __m128i rOff = _mm_mulhi_epi16(_mm_slli_epi16(vc, 8), _mm_set1_epi16(359));
        const __m128i sumLo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(vc, uc), greenWeights), 8);
        const __m128i sumHi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(vc, uc), greenWeights), 8);
        const __m128i gOff = _mm_sub_epi16(zero, _mm_packs_epi32(sumLo, sumHi));
        const __m128i yLo = _mm_unpacklo_epi8(luma, zero);
        const __m128i yHi = _mm_unpackhi_epi8(luma, zero);
        const auto channel = [&](__m128i off) {
            return _mm_packus_epi16(_mm_add_epi16(yLo, _mm_unpacklo_epi16(off, off)),
                                    _mm_add_epi16(yHi, _mm_unpackhi_epi16(off, off)));
        };
        pixel::storeBgr(out + 3 * j, channel(bOff), channel(gOff), channel(rOff));
    }
    if (j < width) {
        toBgrRow(y + j, u + j / 2, v + j / 2, out + 3 * j, width - j);
    }
}
#endif

void lumaRow(const uint8_t* in, uint8_t* luma, int32_t width) {
    for (int32_t j = 0; j < width; ++j, in += 3) {
        luma[j] = uint8_t((29 * in[0] + 150 * in[1] + 77 * in[2]) >> 8);
    }
}

#if defined(__SSE2__)
inline __m128i loadPixel(const uint8_t* p) {
    int32_t word;
    std::memcpy(&word, p, 4);
    return _mm_cvtsi32_si128(word);
}

// Eight pixels a step: each pixel's B, G, R (and the next pixel's first byte, weighted 0) as
// four 16-bit lanes, multiplied and added in pairs, then the pair sums added. The group never
// takes the row's last pixel, so its fourth byte is always inside the row.
void lumaRowSse2(const uint8_t* in, uint8_t* luma, int32_t width) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_set_epi16(0, 77, 150, 29, 0, 77, 150, 29);
    int32_t j = 0;
    for (; j + 8 < width; j += 8) {
        const uint8_t* p = in + 3 * j;
        const __m128i p01 = _mm_unpacklo_epi32(loadPixel(p), loadPixel(p + 3));
        const __m128i p23 = _mm_unpacklo_epi32(loadPixel(p + 6), loadPixel(p + 9));
        const __m128i p45 = _mm_unpacklo_epi32(loadPixel(p + 12), loadPixel(p + 15));
        const __m128i p67 = _mm_unpacklo_epi32(loadPixel(p + 18), loadPixel(p + 21));
        // Per pixel (b g r x) as words -> dwords (29 b + 150 g, 77 r).
        const __m128i m01 = _mm_madd_epi16(_mm_unpacklo_epi8(p01, zero), weights);
        const __m128i m23 = _mm_madd_epi16(_mm_unpacklo_epi8(p23, zero), weights);
        const __m128i m45 = _mm_madd_epi16(_mm_unpacklo_epi8(p45, zero), weights);
        const __m128i m67 = _mm_madd_epi16(_mm_unpacklo_epi8(p67, zero), weights);
        // Even dwords plus odd dwords: one sum per pixel.
        const auto sums = [](__m128i a, __m128i b) {
            const __m128i even = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0)),
                                                    _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0)));
            const __m128i odd = _mm_unpackhi_epi64(_mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0)),
                                                   _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0)));
            return _mm_srai_epi32(_mm_add_epi32(even, odd), 8);
        };
        const __m128i y16 = _mm_packs_epi32(sums(m01, m23), sums(m45, m67));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(luma + j), _mm_packus_epi16(y16, y16));
    }
    lumaRow(in + 3 * j, luma + j, width - j);
}
#endif

void chromaRow(const uint8_t* in, uint8_t* u, uint8_t* v, int32_t pairs) {
    for (int32_t k = 0; k < pairs; ++k, in += 6) {
        const int32_t b = in[0];
        const int32_t g = in[1];
        const int32_t r = in[2];
        u[k] = uint8_t(((128 * b - 43 * r - 85 * g) >> 8) + 128);
        v[k] = uint8_t(((128 * r - 21 * b - 107 * g) >> 8) + 128);
    }
}

}  // namespace

void I420ToBgr(const uint8_t* i420, int32_t planeWidth, int32_t width, int32_t planeHeight,
               int32_t height, uint8_t* bgr) {
    const size_t lumaSize = size_t(planeWidth) * planeHeight;
    const size_t chromaStride = size_t(planeWidth / 2);
    const uint8_t* uPlane = i420 + lumaSize;
    const uint8_t* vPlane = uPlane + chromaStride * (planeHeight / 2);
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* y = i420 + size_t(i) * planeWidth;
        const uint8_t* u = uPlane + size_t(i / 2) * chromaStride;
        const uint8_t* v = vPlane + size_t(i / 2) * chromaStride;
        uint8_t* out = bgr + size_t(height - 1 - i) * width * 3;
#if defined(__SSE2__)
        toBgrRowSse2(y, u, v, out, width);
#else
        toBgrRow(y, u, v, out, width);
#endif
    }
}

void BgrToI420(const uint8_t* bgr, int32_t planeWidth, int32_t width, int32_t planeHeight,
               int32_t height, uint8_t* i420) {
    const size_t lumaSize = size_t(planeWidth) * planeHeight;
    const size_t chromaStride = size_t(planeWidth / 2);
    uint8_t* uPlane = i420 + lumaSize;
    uint8_t* vPlane = uPlane + chromaStride * (planeHeight / 2);
    // Pairs of columns whose chroma is kept (the last, odd column of an odd width has none).
    const int32_t pairs = (width + 1) / 2 < planeWidth / 2 ? (width + 1) / 2 : planeWidth / 2;
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* in = bgr + size_t(height - 1 - i) * width * 3;
#if defined(__SSE2__)
        lumaRowSse2(in, i420 + size_t(i) * planeWidth, width);
#else
        lumaRow(in, i420 + size_t(i) * planeWidth, width);
#endif
        // Both rows of a pair write the same chroma row, so only the one written last counts;
        // a lone last row of an odd height has no chroma row of its own in the planes.
        if (((i & 1) == 0 && i + 1 < height) || i / 2 >= planeHeight / 2) {
            continue;
        }
        chromaRow(in, uPlane + size_t(i / 2) * chromaStride, vPlane + size_t(i / 2) * chromaStride,
                  pairs);
    }
}

}  // namespace vxcam::effects
