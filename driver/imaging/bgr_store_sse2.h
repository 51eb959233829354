#pragma once

// Storing B, G and R byte vectors as packed 24-bit pixels with SSE2 (no byte shuffle): the
// pixel output and the effects' I420 conversion share it.
#include <emmintrin.h>

#include <cstdint>

namespace vxcam::pixel {

// Four pixels B G R 0 per dword -> their 12 bytes at the bottom, zeros above.
inline __m128i compactPixels(__m128i bgr0) {
    const __m128i low24 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i next24 = _mm_set_epi32(0x0000FFFF, static_cast<int32_t>(0xFF000000U),
                                         0x0000FFFF, static_cast<int32_t>(0xFF000000U));
    // Per qword: pixel 0 in bytes 0..2, pixel 1 in bytes 3..5.
    const __m128i pairs = _mm_or_si128(_mm_and_si128(bgr0, low24),
                                       _mm_and_si128(_mm_srli_epi64(bgr0, 8), next24));
    const __m128i lowQword = _mm_set_epi32(0, 0, -1, -1);
    return _mm_or_si128(_mm_and_si128(pairs, lowQword),
                        _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
}

// Writes 16 pixels (48 bytes) from the B, G and R bytes.
inline void storeBgr(uint8_t* out, __m128i b, __m128i g, __m128i r) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgLo = _mm_unpacklo_epi8(b, g);
    const __m128i bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i r0Lo = _mm_unpacklo_epi8(r, zero);
    const __m128i r0Hi = _mm_unpackhi_epi8(r, zero);
    const __m128i p0 = compactPixels(_mm_unpacklo_epi16(bgLo, r0Lo));
    const __m128i p1 = compactPixels(_mm_unpackhi_epi16(bgLo, r0Lo));
    const __m128i p2 = compactPixels(_mm_unpacklo_epi16(bgHi, r0Hi));
    const __m128i p3 = compactPixels(_mm_unpackhi_epi16(bgHi, r0Hi));
    auto* dst = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(dst, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
    _mm_storeu_si128(dst + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
    _mm_storeu_si128(dst + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
}

}  // namespace vxcam::pixel
