// The simulated bridge's colour processing read from its registers as a driver writes them.
#include "sim/colour_processor.h"

#include <gtest/gtest.h>

#include "sim/bridge_colour_registers.h"
#include "sim/bridge_register_file.h"

namespace vxcam::sim {
namespace {

// The matrix a driver writes for saturation 1.5 and hue 90 degrees on the plain conversion,
// with a Y offset of 10 and a Cr offset of -3: coefficients as 12-bit two's complement, low
// byte then high nibble, offsets as 6-bit two's complement.
TEST(BridgeColourRegisters, DecodeSignedCoefficientsAndOffsets) {
    BridgeRegisterFile file;
    const uint8_t matrix[18] = {0x13, 0x00, 0x25, 0x00, 0x07, 0x00,   // 19, 37, 7
                                0x27, 0x00, 0xE1, 0x0F, 0xF9, 0x0F,   // 39, -31, -7
                                0xF1, 0x0F, 0xE1, 0x0F, 0x30, 0x00};  // -15, -31, 48
    for (uint16_t k = 0; k < 18; ++k) {
        file.write(uint16_t(0x84 + k), matrix[k]);
    }
    file.write(0x96, 10);
    file.write(0x97, 0);
    file.write(0x98, 0x3D);  // -3
    file.write(0x99, 96);
    const BridgeColourRegisters r = BridgeColourRegisters::read(file);
    EXPECT_EQ(r.matrix, (std::array<int16_t, 9>{19, 37, 7, 39, -31, -7, -15, -31, 48}));
    EXPECT_EQ(r.offset, (std::array<int8_t, 3>{10, 0, -3}));
    EXPECT_EQ(r.sharpness, 96);
    // Stored back, the same bytes.
    BridgeRegisterFile copy;
    r.store(copy);
    for (uint16_t reg = 0x84; reg <= 0x99; ++reg) {
        EXPECT_EQ(copy.value(reg), file.value(reg)) << reg;
    }
}

TEST(ColourProcessor, GammaCurveRunsThroughItsPoints) {
    BridgeColourRegisters r = BridgeColourRegisters::powerOn();
    // The curve a driver writes for gamma 1.0 between 10 and 200.
    r.gamma = {10, 21, 33, 45, 57, 69, 81, 93, 105, 117, 129, 141, 153, 164, 176, 188, 200};
    const ColourProcessor p(r);
    EXPECT_DOUBLE_EQ(p.gammaCode(0), 10);
    EXPECT_DOUBLE_EQ(p.gammaCode(16), 21);
    EXPECT_DOUBLE_EQ(p.gammaCode(24), 27);       // half-way between 21 and 33
    EXPECT_DOUBLE_EQ(p.gammaCode(240), 188);
    EXPECT_DOUBLE_EQ(p.gammaCode(247.5), 194);   // the last segment is 15 levels long
    EXPECT_DOUBLE_EQ(p.gammaCode(255), 200);
    EXPECT_DOUBLE_EQ(p.gammaCode(300), 200);     // inputs beyond full scale clip
}

TEST(ColourProcessor, MonochromeMatrixGivesGreyAndSharpnessZeroKeepsThePicture) {
    BridgeColourRegisters r = BridgeColourRegisters::powerOn();
    r.matrix = {19, 37, 7, 0, 0, 0, 0, 0, 0};  // chroma rows zeroed
    r.offset = {6, 0, 0};
    const ColourProcessor p(r);
    EXPECT_EQ(p.luma(200, 40, 40), 93);  // 6 + (19 x 200 + 37 x 40 + 7 x 40) / 64 = 92.9
    EXPECT_EQ(p.blueDifference(200, 40, 40), 128);
    EXPECT_EQ(p.redDifference(200, 40, 40), 128);

    Picture422 picture;
    picture.Resize(8, 4);
    for (size_t i = 0; i < picture.y.size(); ++i) {
        picture.y[i] = uint8_t(i % 8 < 4 ? 50 : 150);  // an edge down the middle
    }
    const std::vector<uint8_t> original = picture.y;
    p.sharpen(picture);
    EXPECT_EQ(picture.y, original);
    r.sharpness = 64;  // edge gain 1: each side of the edge moves away from the other by a quarter
    ColourProcessor(r).sharpen(picture);
    EXPECT_EQ(picture.y[3], 25);
    EXPECT_EQ(picture.y[4], 175);
    EXPECT_EQ(picture.y[0], 50);
}

}  // namespace
}  // namespace vxcam::sim
