// The inverse DCT: every SIMD path gives the scalar reference's bytes, on random blocks of
// every range and on whole frames; the scalar reference is a correct inverse DCT.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/frame_pipeline.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/jpeg_idct.h"
#include "imaging/jpeg_tables.h"
#include "jpeg_test_frames.h"

namespace {

using namespace vxcam;
using namespace vxcam::jpegtest;

std::vector<idct::Path> simdPaths() {
    std::vector<idct::Path> paths;
    for (idct::Path p : {idct::Path::Sse2, idct::Path::Avx2}) {
        if (idct::PathAvailable(p)) {
            paths.push_back(p);
        }
    }
    return paths;
}

// Prescaled table as the decoder builds it from DQT values (natural order).
void prescale(const std::array<uint8_t, 64>& zigzag, int16_t* out) {
    for (size_t k = 0; k < 64; ++k) {
        const size_t z = jpeg::kNaturalOrder[k];
        out[z] = static_cast<int16_t>((zigzag[k] * jpeg::kAanScale[z] + 2048) >> 12);
    }
}

TEST(AanScale, IsTheScaledCosineProduct) {
    const double pi = std::acos(-1.0);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            auto s = [&](int u) { return u == 0 ? 1.0 : std::sqrt(2.0) * std::cos(u * pi / 16); };
            EXPECT_EQ(jpeg::kAanScale[size_t(r * 8 + c)], std::lround(16384 * s(r) * s(c)));
        }
    }
}

class IdctPaths : public testing::TestWithParam<idct::Path> {};

// Random coefficients from small to the extreme 16-bit values (which wrap and saturate the
// same way in every path), random tables, both output forms.
TEST_P(IdctPaths, RandomBlocksMatchScalar) {
    const idct::Kernels& simd = idct::KernelsFor(GetParam());
    const idct::Kernels& scalar = idct::KernelsFor(idct::Path::Scalar);
    uint32_t state = 99;
    auto next = [&] {
        state = state * 1664525U + 1013904223U;
        return state >> 8;
    };
    alignas(16) int16_t a[128], b[128], quant[64];
    for (int round = 0; round < 20000; ++round) {
        const int range = (round % 4 == 0) ? 32768 : (round % 4 == 1) ? 2048 : (round % 4 == 2) ? 256 : 16;
        const int density = static_cast<int>(next() % 64) + 1;
        for (int i = 0; i < 128; ++i) {
            a[i] = static_cast<int16_t>(next() % 64 < static_cast<uint32_t>(density)
                                            ? static_cast<int>(next() % (2 * range)) - range
                                            : 0);
        }
        for (int i = 0; i < 64; ++i) {
            quant[i] = static_cast<int16_t>(round % 8 == 0 ? static_cast<int>(next() % 65536) - 32768
                                                           : static_cast<int>(next() % 2000));
        }
        std::memcpy(b, a, sizeof a);
        const bool even = round % 2 == 1;
        uint8_t outA[2][64], outB[2][64];
        std::memset(outA, 0, sizeof outA);
        std::memset(outB, 0, sizeof outB);
        scalar.pair(a, quant, outA[0], outA[1], 8, even);
        simd.pair(b, quant, outB[0], outB[1], 8, even);
        ASSERT_EQ(0, std::memcmp(outA, outB, sizeof outA)) << "round " << round;
        for (int i = 0; i < 128; ++i) {
            ASSERT_EQ(a[i], 0);  // both leave the blocks cleared
            ASSERT_EQ(b[i], 0);
        }
    }
}

// Two horizontally adjacent luma blocks leave as 16-byte rows in the AVX2 path.
TEST_P(IdctPaths, AdjacentOutputMatchesScalar) {
    alignas(16) int16_t a[128], b[128], quant[64];
    prescale(QualityLevel(3).luma, quant);
    for (int i = 0; i < 128; ++i) {
        a[i] = b[i] = static_cast<int16_t>((i * 7919) % 61 - 30);
    }
    uint8_t outA[8 * 16], outB[8 * 16];
    idct::KernelsFor(idct::Path::Scalar).pair(a, quant, outA, outA + 8, 16, false);
    idct::KernelsFor(GetParam()).pair(b, quant, outB, outB + 8, 16, false);
    EXPECT_EQ(0, std::memcmp(outA, outB, sizeof outA));
}

// Whole frames of every scene and a coarse and a fine level: identical planes.
TEST_P(IdctPaths, WholeFramesMatchScalar) {
    for (Scene scene : kAllScenes) {
        for (int level : {0, 29}) {
            const QuantTables tables = QualityLevel(level);
            WorkFrame frame = MakeWorkFrame(
                ExtractScan(EncodeJpeg(MakeScene(scene, 176, 144, 2), tables)), tables, 176, 144);
            std::vector<uint8_t> planes[2];
            for (int i = 0; i < 2; ++i) {
                planes[i].assign(176 * 144 * 3 / 2, 0);
                JpegDecoder decoder;
                decoder.SetIdctPath(i == 0 ? idct::Path::Scalar : GetParam());
                PlaneBuffer view{planes[i].data(), planes[i].data() + 176 * 144,
                                 planes[i].data() + 176 * 144 * 5 / 4, 176, 88, 176, 144};
                ASSERT_TRUE(decoder.Decode(frame.DecoderInput(), view));
            }
            EXPECT_EQ(planes[0], planes[1]) << SceneName(scene) << " level " << level;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Simd, IdctPaths, testing::ValuesIn(simdPaths()),
                         [](const testing::TestParamInfo<idct::Path>& param) {
                             return std::string(idct::KernelsFor(param.param).name);
                         });

// The scalar reference against a direct double-precision inverse DCT (T.81 A.3.3) of the
// coefficients the prescaled table stands for (quantiser * scale / 4096 undone): the transform
// itself is within one level, with no bias.
TEST(IdctScalar, MatchesTheDefinition) {
    const double pi = std::acos(-1.0);
    alignas(16) int16_t coef[128], quant[64];
    const QuantTables tables = QualityLevel(5);
    prescale(tables.luma, quant);
    uint32_t state = 5;
    double sumError = 0;
    int worst = 0;
    for (int round = 0; round < 500; ++round) {
        double F[64];
        for (int i = 0; i < 64; ++i) {
            state = state * 1664525U + 1013904223U;
            const int limit = i == 0 ? 120 : 12;
            coef[i] = static_cast<int16_t>(static_cast<int>((state >> 8) % (2 * limit + 1)) - limit);
            const int u = i % 8;
            const int v = i / 8;
            auto s = [&](int f) { return f == 0 ? 1.0 : std::sqrt(2.0) * std::cos(f * pi / 16); };
            F[i] = coef[i] * static_cast<double>(quant[i]) / (4 * s(u) * s(v));
        }
        std::memset(coef + 64, 0, 64 * sizeof(int16_t));
        uint8_t out[2][64];
        double expected[64];
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                double sum = 0;
                for (int v = 0; v < 8; ++v) {
                    for (int u = 0; u < 8; ++u) {
                        const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
                        const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
                        sum += cu * cv * F[v * 8 + u] * std::cos((2 * x + 1) * u * pi / 16) *
                               std::cos((2 * y + 1) * v * pi / 16);
                    }
                }
                expected[y * 8 + x] = std::clamp(sum / 4 + 128, 0.0, 255.0);
            }
        }
        idct::KernelsFor(idct::Path::Scalar).pair(coef, quant, out[0], out[1], 8, false);
        for (int i = 0; i < 64; ++i) {
            const double error = out[0][i] - expected[i];
            sumError += error;
            worst = std::max(worst, static_cast<int>(std::lround(std::abs(error))));
        }
    }
    EXPECT_LE(worst, 1);
    EXPECT_LT(std::abs(sumError / (500 * 64)), 0.1);  // rounded, not truncated
}

// A block with only a DC term: the shortcut value is what the transform gives.
TEST(IdctScalar, DcOnlyShortcutIsExact) {
    alignas(16) int16_t coef[128] = {}, quant[64];
    prescale(QualityLevel(11).luma, quant);
    for (int dc = -2048; dc <= 2047; dc += 3) {
        coef[0] = static_cast<int16_t>(dc);
        uint8_t out[2][64];
        idct::KernelsFor(idct::Path::Scalar).pair(coef, quant, out[0], out[1], 8, false);
        for (uint8_t sample : out[0]) {
            ASSERT_EQ(sample, idct::DcOnlySample(static_cast<int16_t>(dc), quant[0])) << dc;
        }
    }
}

}  // namespace
