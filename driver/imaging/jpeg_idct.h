#pragma once

#include <cstddef>
#include <cstdint>

// Fused dequantisation and inverse DCT of 8x8 blocks: the scaled Arai-Agui-Nakajima transform
// in 16-bit fixed point, columns then rows, with a scalar reference and SIMD versions that
// give the same bytes.
//
// Arithmetic (every version): coefficient x prescaled quantiser in 16 bits (wrapping); the DC
// term gets 128 << 5 plus 16 for rounding; sums and differences in 16 bits (wrapping); the
// products by sqrt(2) and by the rotation constants as 32-bit multiply-adds, rounded and
// shifted by 14, saturated to 16 bits; the result is shifted right by 5 and saturated to
// 0..255. The 32-bit products keep corrupt or extreme coefficients from wrapping inside the
// multiplications; the remaining 16-bit sums have the headroom of 8-bit samples.
namespace vxcam::idct {

enum class Path { Scalar, Sse2, Avx2 };

// Transforms the two consecutive blocks at `coef` (2 x 64 coefficients, natural order) with
// the one prescaled table `quant` and clears them. Block 0 goes to `out0`, block 1 to `out1`.
// With evenRows the block rows 0, 2, 4, 6 are written to four consecutive lines (the chroma of
// a 4:2:0 picture from 4:2:2 blocks), otherwise all eight rows.
using PairFunction = void (*)(int16_t* coef, const int16_t* quant, uint8_t* out0, uint8_t* out1,
                              ptrdiff_t stride, bool evenRows);

struct Kernels {
    Path path;
    const char* name;
    PairFunction pair;
};

// The kernels of `path`; the scalar ones when the processor lacks the instructions.
const Kernels& KernelsFor(Path path);
// Whether this build and this processor can run `path`.
bool PathAvailable(Path path);
// The path the decoder uses by default: the fastest available one.
Path PreferredPath();

// The sample value of a block whose only non-zero coefficient is the DC term: the full
// transform gives the same value at all 64 positions.
inline uint8_t DcOnlySample(int16_t coef, int16_t quant) {
    const auto dequantised = static_cast<int16_t>(coef * quant);
    const auto biased = static_cast<int16_t>(dequantised + ((128 << 5) + 16));
    const int value = biased >> 5;
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Scalar reference of one block (also used by the pair kernels of the scalar path).
void TransformBlockScalar(int16_t* coef, const int16_t* quant, uint8_t* out, ptrdiff_t stride,
                          bool evenRows);

#if defined(__x86_64__) || defined(__i386__)
void TransformPairSse2(int16_t* coef, const int16_t* quant, uint8_t* out0, uint8_t* out1,
                       ptrdiff_t stride, bool evenRows);
void TransformPairAvx2(int16_t* coef, const int16_t* quant, uint8_t* out0, uint8_t* out1,
                       ptrdiff_t stride, bool evenRows);
#endif

}  // namespace vxcam::idct
