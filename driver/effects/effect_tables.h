#pragma once

#include <array>
#include <cstdint>

// Constant tables of the picture effects, and the constants that depend on the picture width.
namespace vxcam::effects {

using Curve = std::array<uint8_t, 256>;

// Edge strength (0..255) to output level: 0 up to 3, 255 from 200 on, non-decreasing.
extern const Curve kEdgeCurve;

// Tone curves of the warm tone, non-decreasing. Blue stays 0 up to 65 and ends at 245, red
// ends at 254, green stays close to the identity.
extern const Curve kBlueToneCurve;
extern const Curve kGreenToneCurve;
extern const Curve kRedToneCurve;

// Byte to byte: within 1 of 128 - 127 sin(2 pi v / 256); 128 at 0, 1 at 59..69, 255 at
// 187..197, 131 at 255.
extern const Curve kWaveCurve;

// The film grain, repeated over the picture every 64 pixels in both directions: fixed
// pseudo-random values from -74 to +71, mean about 0, standard deviation about 29.
inline constexpr int32_t kGrainTileSize = 64;
using GrainTile = std::array<std::array<int8_t, kGrainTileSize>, kGrainTileSize>;
extern const GrainTile kGrainTile;

// Snapshot grid: size of one of the 3 x 3 tiles and the gaps around them, in pixels.
struct GridLayout {
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t gapX = 0;
    int32_t gapY = 0;
};

// The layout for a w x h picture. The tiles always lie inside the picture; a tile side of 0
// or less means the picture is too small for a grid.
GridLayout SnapshotGridLayout(int32_t w, int32_t h);

// Brush strokes: colour-difference threshold, and the base stroke length.
int32_t BrushThreshold(int32_t w);

// Breathing zoom: how far each edge of the visible rectangle moves per frame.
int32_t BreathingStep(int32_t w);

// Mosaic: side of the square blocks.
int32_t MosaicBlock(int32_t w);

}  // namespace vxcam::effects
