#include "natural_scene.h"

#include <cmath>

namespace vxcam::sim {
namespace {

// Everything is drawn in texel units: X right, Y down, 0..640 x 0..480, texel centres at
// half units.
struct Rgbf {
    double r, g, b;
};

Rgbf mix(const Rgbf& a, const Rgbf& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgbf scaled(const Rgbf& a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Rgbf lifted(const Rgbf& a, double d) { return {a.r + d, a.g + d, a.b + d}; }

double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

uint32_t hash(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// 0..1 from a hash.
double unit(uint32_t h) { return double(h & 0xFFFFFF) / double(0x1000000); }

// Gradient noise on the integer lattice, about -1..1, smooth between lattice points.
double gradientNoise(double x, double y, uint32_t seed) {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto ix = int32_t(fx);
    const auto iy = int32_t(fy);
    const double dx = x - fx;
    const double dy = y - fy;
    const auto corner = [&](int32_t cx, int32_t cy) {
        const uint32_t h = hash(ix + cx, iy + cy, seed);
        const double gx = double(h & 0xFFFF) / 32767.5 - 1.0;
        const double gy = double(h >> 16) / 32767.5 - 1.0;
        return gx * (dx - cx) + gy * (dy - cy);
    };
    const auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    const double u = fade(dx);
    const double v = fade(dy);
    const double top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * u;
    const double bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * u;
    return 1.6 * (top + (bottom - top) * v);
}

// Fractal sum of `octaves` octaves, each of twice the frequency and half the amplitude of the
// one before; about -1..1.
double fbm(double x, double y, int octaves, uint32_t seed) {
    double sum = 0;
    double amplitude = 1;
    double total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * gradientNoise(x, y, seed + uint32_t(i) * 101);
        total += amplitude;
        amplitude *= 0.5;
        x *= 2.03;
        y *= 2.03;
    }
    return sum / total;
}

// ---- The layers, back to front ----

Rgbf sky(double X, double Y) {
    const double t = std::clamp(Y / 210.0, 0.0, 1.0);
    Rgbf c = mix({58, 108, 198}, {180, 204, 230}, std::pow(t, 1.4));
    const double cover = smoothstep(0.02, 0.38, fbm(X / 160, Y / 55, 6, 11) + 0.08 - 0.2 * t);
    const double shade =
        0.80 + 0.2 * fbm(X / 35 + 5, Y / 20, 4, 12) - 0.12 * smoothstep(0.1, 0.5, cover);
    c = mix(c, {240 * shade, 239 * shade, 244 * shade}, 0.92 * cover);
    // The sun and its glow.
    const double d = std::hypot(X - 548, Y - 48);
    if (d < 12.5) {
        return {320, 318, 310};  // burnt out, whatever the lens fall-off
    }
    c = lifted(c, 75 * std::exp(-(d / 40) * (d / 40)) + 25 * std::exp(-(d / 130) * (d / 130)));
    // A power line sagging across, a texel thick.
    if (X > 240) {
        const double wire = 92 + 0.00028 * (X - 440) * (X - 440);
        if (std::abs(Y - wire) < 0.7) {
            return {48, 46, 52};
        }
    }
    return c;
}

double farRidge(double X) { return 200 - 34 * fbm(X / 190, 0.37, 4, 21); }
double nearRidge(double X) { return 252 - 22 * fbm(X / 110, 3.7, 4, 22); }

Rgbf landscape(double X, double Y) {
    if (Y < farRidge(X)) {
        return sky(X, Y);
    }
    if (Y < nearRidge(X)) {  // far hills in the haze
        const double depth = smoothstep(farRidge(X), farRidge(X) + 40, Y);
        return lifted(mix({150, 168, 178}, {105, 128, 120}, depth), 9 * fbm(X / 25, Y / 18, 3, 23));
    }
    if (Y < 350) {  // meadow: patches, blades of grass and flowers
        const double patch = 0.5 + 0.5 * fbm(X / 70, Y / 22, 4, 31);
        Rgbf c = mix({70, 118, 45}, {136, 160, 72}, patch);
        c = lifted(c, 13 * gradientNoise(X / 2.2, Y / 1.1, 32) + 6 * fbm(X / 9, Y / 5, 2, 33));
        c = scaled(c, 0.82 + 0.18 * smoothstep(nearRidge(X), 350, Y));
        const auto cx = int32_t(X / 11);
        const auto cy = int32_t(Y / 8);
        const uint32_t h = hash(cx, cy, 34);
        if (unit(h) < 0.28 && Y > nearRidge(X) + 12) {
            const double fx = (cx + 0.2 + 0.6 * unit(h >> 3)) * 11;
            const double fy = (cy + 0.2 + 0.6 * unit(h >> 7)) * 8;
            const double radius = 1.2 + 1.3 * unit(h >> 11);
            if (std::hypot(X - fx, Y - fy) < radius) {
                static constexpr Rgbf kPetals[4] = {
                    {252, 224, 40}, {252, 250, 244}, {222, 58, 160}, {246, 140, 28}};
                return kPetals[(h >> 20) & 3];
            }
        }
        return c;
    }
    // Paving slabs in perspective towards a vanishing point, with joints and grit.
    const double depth = Y - 228;
    const double column = (X - 320) / depth * 3.2;
    const double row = 620 / depth;
    const double columnJoint = std::abs(column - std::round(column)) * depth / 3.2;
    const double rowJoint = std::abs(row - std::round(row)) * depth * depth / 620;
    if (columnJoint < 0.9 || rowJoint < 0.9) {
        return {72, 70, 66};
    }
    const uint32_t h = hash(int32_t(std::floor(column + 0.5)), int32_t(std::floor(row + 0.5)), 41);
    const Rgbf slab = lifted({152, 145, 132}, 26 * unit(h) - 13);
    return lifted(slab, 9 * gradientNoise(X / 1.4, Y / 1.4, 42) + 8 * fbm(X / 7, Y / 7, 2, 43));
}

// A 5 x 7 glyph of the house sign's made-up alphabet: bit (col, row) of glyph `index`.
bool glyphBit(uint32_t index, int col, int row) {
    if (col == 0 && (index & 1) != 0) {
        return true;  // a stem on the left, as many letters have
    }
    return unit(hash(col, row, 600 + index % 29)) < 0.38;
}

// Lines of made-up text in a box starting at (x0, y0): glyphs of 5 x 7 cells of `cell` texels,
// a cell apart, words of 3..7 glyphs.
bool textAt(double X, double Y, double x0, double y0, double x1, int lines, double cell,
            uint32_t seed) {
    if (X < x0 || X >= x1 || Y < y0) {
        return false;
    }
    const int line = int((Y - y0) / (cell * 10));
    const int rowInLine = int((Y - y0) / cell) - line * 10;
    if (line >= lines || rowInLine >= 7) {
        return false;
    }
    const int slot = int((X - x0) / (cell * 6));
    const int colInSlot = int((X - x0) / cell) - slot * 6;
    if (colInSlot >= 5) {
        return false;
    }
    const uint32_t h = hash(slot, line, seed);
    if (slot % 7 == int(h % 3) + 4 || unit(h >> 4) < 0.12) {
        return false;  // between words
    }
    return glyphBit(h >> 9, colInSlot, rowInLine);
}

Rgbf house(double X, double Y, const Rgbf& behind) {
    // Roof of tiles in rows, its ridge falling to the eaves on the right.
    const double roofTop = std::max(55.0, 55 + (X - 165) * 0.85);
    if (X < 252 && Y >= roofTop && Y < 124) {
        const int tileRow = int((Y - 55) / 9);
        const double offset = (tileRow & 1) * 7.0;
        const int tileCol = int((X + offset) / 14);
        const double inRow = std::fmod(Y - 55, 9.0);
        if (inRow < 1.2 || std::fmod(X + offset, 14.0) < 1.0) {
            return {70, 30, 24};
        }
        const Rgbf tile = lifted({168, 64, 46}, 30 * unit(hash(tileCol, tileRow, 51)) - 15);
        return scaled(tile, 0.7 + 0.045 * inRow);
    }
    if (X >= 235 || Y < 124 || Y >= 400) {
        return behind;
    }
    // Window: white frame and cross, glass mirroring the sky, a red curtain, a sill.
    if (X >= 45 && X < 190 && Y >= 165 && Y < 300) {
        const bool frame = X < 53 || X >= 182 || Y < 173 || Y >= 292 || std::abs(X - 117.5) < 3 ||
                           std::abs(Y - 232.5) < 3;
        if (frame) {
            return scaled({240, 238, 230}, Y >= 292 || X >= 182 ? 0.82 : 1.0);
        }
        if (X < 78 && Y < 292) {
            return scaled({196, 44, 58}, 0.62 + 0.38 * (0.5 + 0.5 * std::sin(X * 1.1 + Y * 0.02)));
        }
        Rgbf glass =
            mix({34, 52, 84}, {142, 166, 198}, 0.5 * (Y - 165) / 135 + 0.3 * (X - 45) / 145);
        if (std::abs((X - 45) - (Y - 165) * 0.8 - 52) < 11) {
            glass = lifted(glass, 48);
        }
        return glass;
    }
    if (X >= 38 && X < 197 && Y >= 300 && Y < 308) {
        return {228, 224, 216};
    }
    // Sign with a title in large print and two lines of small print.
    if (X >= 28 && X < 216 && Y >= 322 && Y < 366) {
        if (X < 30 || X >= 214 || Y < 324 || Y >= 364) {
            return {204, 192, 150};
        }
        if (textAt(X, Y, 38, 328, 206, 1, 2.0, 61) || textAt(X, Y, 36, 346, 210, 2, 0.9, 62)) {
            return {240, 234, 206};
        }
        return {26, 68, 46};
    }
    // Brick plinth.
    if (Y >= 372) {
        const int course = int((Y - 372) / 9);
        const double offset = (course & 1) * 11.0;
        if (std::fmod(Y - 372, 9.0) < 1.5 || std::fmod(X + offset, 22.0) < 1.5) {
            return {182, 176, 164};
        }
        return lifted({150, 72, 52}, 36 * unit(hash(int((X + offset) / 22), course, 71)) - 18);
    }
    // Plaster, lit from the right, in the eaves' shadow at the top, under the sill's shadow.
    Rgbf wall = scaled({214, 196, 160}, 0.84 + 0.24 * X / 235);
    wall = lifted(wall, 7 * fbm(X / 2.5, Y / 2.5, 2, 72) + 9 * fbm(X / 45, Y / 45, 3, 73));
    wall = scaled(wall, 0.68 + 0.32 * smoothstep(124, 146, Y));
    if (X >= 40 && X < 195 && Y >= 308 && Y < 316) {
        wall = scaled(wall, 0.74);
    }
    return wall;
}

Rgbf tree(double X, double Y, const Rgbf& behind) {
    // Shadow on the meadow.
    Rgbf c = behind;
    const double sx = (X - 372) / 95;
    const double sy = (Y - 344) / 9;
    if (sx * sx + sy * sy < 1 && Y < 350) {
        c = scaled(c, 0.68);
    }
    const double crown =
        std::hypot((X - 345) / 88, (Y - 150) / 74) + 0.32 * fbm(X / 26, Y / 26, 4, 81);
    if (crown < 1) {
        const double leaves = fbm(X / 4.5, Y / 4.5, 3, 82);
        if (leaves < -0.42 && crown > 0.35) {
            return behind;  // sky through a gap
        }
        const double light = 0.25 * ((345 - X) / 170 + (150 - Y) / 150);
        return mix({26, 62, 24}, {124, 166, 58}, std::clamp(0.45 + 0.7 * leaves + light, 0.0, 1.0));
    }
    if (X >= 338 && X < 352 && Y >= 190 && Y < 346) {
        const double bark = 0.72 + 0.28 * gradientNoise(X / 1.8, Y / 14, 83);
        const double side = 0.8 + 0.3 * (352 - X) / 14;
        return scaled({96, 66, 42}, bark * side);
    }
    return c;
}

// A 6 x 4 chart of patches in the colours of a common photographic test chart.
Rgbf chart(double X, double Y, const Rgbf& behind) {
    if (X < 468 || X >= 633 || Y < 228 || Y >= 333) {
        return behind;
    }
    static constexpr Rgbf kPatches[24] = {
        {115, 82, 68},   {194, 150, 130}, {98, 122, 157}, {87, 108, 67},   {133, 128, 177},
        {103, 189, 170}, {214, 126, 44},  {80, 91, 166},  {193, 90, 99},   {94, 60, 108},
        {157, 188, 64},  {224, 163, 46},  {56, 61, 150},  {70, 148, 73},   {175, 54, 60},
        {231, 199, 31},  {187, 86, 149},  {8, 133, 161},  {243, 243, 242}, {200, 200, 200},
        {160, 160, 160}, {122, 122, 121}, {85, 85, 85},   {52, 52, 52}};
    const int col = int((X - 471) / 27);
    const int row = int((Y - 231) / 25);
    const double inX = X - 471 - col * 27;
    const double inY = Y - 231 - row * 25;
    if (X < 471 || Y < 231 || col > 5 || row > 3 || inX >= 24 || inY >= 22) {
        return {24, 24, 26};
    }
    return kPatches[row * 6 + col];
}

Rgbf ball(double X, double Y, const Rgbf& behind) {
    const double sx = (X - 432) / 50;
    const double sy = (Y - 441) / 10;
    Rgbf c = behind;
    if (sx * sx + sy * sy < 1) {
        c = scaled(c, 0.55);
    }
    const double nx = (X - 410) / 40;
    const double ny = (Y - 400) / 40;
    const double r2 = nx * nx + ny * ny;
    if (r2 >= 1) {
        return c;
    }
    const double nz = std::sqrt(1 - r2);
    constexpr double kLx = -0.50, kLy = -0.60, kLz = 0.624;  // towards the sun, unit length
    const double diffuse = std::max(0.0, nx * kLx + ny * kLy + nz * kLz);
    // Mirror direction against the view (0, 0, 1).
    const double rz = 2 * diffuse * nz - kLz;
    const double specular = std::pow(std::max(0.0, rz), 80);
    const Rgbf paint =
        std::abs(0.8 * ny + 0.6 * nx) < 0.12 ? Rgbf{236, 234, 228} : Rgbf{206, 28, 36};
    return lifted(scaled(paint, 0.16 + 0.86 * diffuse), 330 * specular);
}

Rgbf box(double X, double Y, const Rgbf& behind) {
    // Front face, top face leaning back to the right, right side face.
    if (X >= 470 && X < 560 && Y >= 370 && Y < 450) {
        if (X >= 485 && X < 545 && Y >= 395 && Y < 413) {
            return textAt(X, Y, 489, 399, 542, 1, 1.0, 91) ? Rgbf{20, 20, 24} : Rgbf{246, 206, 26};
        }
        return scaled({54, 86, 182}, 0.92 + 0.1 * (450 - Y) / 80);
    }
    const double back = (370 - Y) * 25.0 / 18.0;  // how far the top edge has moved right
    if (Y >= 352 && Y < 370 && X >= 470 + back && X < 560 + back) {
        return Y >= 368.8 ? Rgbf{200, 214, 250} : Rgbf{122, 152, 226};
    }
    const double up = (X - 560) * 18.0 / 25.0;
    if (X >= 560 && X < 585 && Y >= 370 - up && Y < 450 - up) {
        return {30, 48, 122};
    }
    return behind;
}

Rgbf paint(double X, double Y) {
    Rgbf c = landscape(X, Y);
    c = tree(X, Y, c);
    c = house(X, Y, c);
    c = chart(X, Y, c);
    c = ball(X, Y, c);
    c = box(X, Y, c);
    // The lens darkens the corners a little.
    const double rx = (X - 320) / 320;
    const double ry = (Y - 240) / 240;
    return scaled(c, 1 - 0.11 * (rx * rx + ry * ry));
}

uint8_t toByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

NaturalScene::NaturalScene() : texels_(size_t{kWidth} * kHeight * 3) {
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const Rgbf c = paint(x + 0.5, y + 0.5);
            uint8_t* p = &texels_[(size_t{y} * kWidth + x) * 3];
            p[0] = toByte(c.r);
            p[1] = toByte(c.g);
            p[2] = toByte(c.b);
        }
    }
}

const NaturalScene& NaturalScene::shared() {
    static const NaturalScene scene;
    return scene;
}

}  // namespace vxcam::sim
