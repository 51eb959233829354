#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vxcam::sim {

// A photo-like view for the simulated camera, made procedurally and the same on every run:
// a sky with clouds and the sun, hills, a house with a framed window and a sign in fine print,
// a tree, a shiny ball, a box, a colour chart and flowers on textured ground, under a slight
// lens fall-off. It has what makes a photograph cost bits: textures at every scale, hard
// edges, smooth gradients, saturated and muted colours and small bright highlights.
//
// It is drawn once into a texture of kWidth x kHeight texels of display-referred RGB
// (0..255), so that a look-up is all a pixel costs. Immutable once built: any thread may read.
class NaturalScene {
  public:
    static constexpr uint32_t kWidth = 640;
    static constexpr uint32_t kHeight = 480;
    // The read noise a sensor looking at it shows, sigma in 8-bit units at unity gain.
    static constexpr double kNoise = 1.5;

    struct Colour {
        double r, g, b;
    };

    // Draws the texture.
    NaturalScene();

    // The one scene every renderer shares, drawn by its first caller.
    static const NaturalScene& shared();

    // The texel under (u, v), 0..1 across the view from its top-left corner; the view repeats
    // outside that square, so a panned window still sees a picture.
    Colour at(double u, double v) const {
        const auto wrap = [](double t, uint32_t n) {
            const double f = t - std::floor(t);
            return std::min(uint32_t(f * n), n - 1);
        };
        const uint8_t* p = &texels_[(size_t{wrap(v, kHeight)} * kWidth + wrap(u, kWidth)) * 3];
        return {double(p[0]), double(p[1]), double(p[2])};
    }

    // Texel (x, y), R, G, B.
    std::array<uint8_t, 3> texel(uint32_t x, uint32_t y) const {
        const uint8_t* p = &texels_[(size_t{y} * kWidth + x) * 3];
        return {p[0], p[1], p[2]};
    }

  private:
    std::vector<uint8_t> texels_;  // kWidth x kHeight, R G B per texel, rows top to bottom
};

}  // namespace vxcam::sim
