#pragma once

#include <cstdint>
#include <vector>

#include "canvas.h"

// Small reusable pieces of the artwork: leaves, flowers, snowflakes, and a repeatable random
// sequence for scattering them.
namespace vxcam::frame_art {

// A fixed pseudo-random sequence (xorshift), so the artwork is the same on every run.
class Random {
  public:
    explicit Random(uint32_t seed) : state(seed != 0 ? seed : 1) {}
    double next();  // 0 <= value < 1
    double range(double lo, double hi) { return lo + (hi - lo) * next(); }
    int below(int n) { return int(next() * n); }

  private:
    uint32_t state;
};

// Maps a shape's own coordinates (u along, v across) to the picture: origin, then turned by
// `degrees`.
struct Placement {
    Point origin;
    double degrees = 0;
    Point operator()(Point local) const;
    Point operator()(double u, double v) const { return (*this)({u, v}); }
};

// A pointed leaf from `base` pointing along `degrees`; `bend` curves its centre line sideways
// (as a share of its length).
std::vector<Point> LeafOutline(Point base, double degrees, double length, double width,
                               double bend = 0);
// The centre line of that leaf.
std::vector<Point> LeafMidrib(Point base, double degrees, double length, double bend = 0);

struct LeafColours {
    Rgb fill;
    Rgb outline;
    Rgb vein;
};

void DrawLeaf(Canvas& canvas, Point base, double degrees, double length, double width,
              const LeafColours& colours, double bend = 0, int sideVeins = 4);

// A round flower: `petals` petals of radius about `radius` around a centre disc.
void DrawBlossom(Canvas& canvas, Point centre, double radius, int petals, Rgb petal, Rgb middle,
                 double turn = 0);
void DrawDaisy(Canvas& canvas, Point centre, double radius, double turn = 0);
void DrawSunflower(Canvas& canvas, Point centre, double radius);
// A tulip whose cup opens upwards, sitting on `base`.
void DrawTulip(Canvas& canvas, Point base, double size, Rgb petal);

void DrawSnowflake(Canvas& canvas, Point centre, double radius, double turn, Rgb colour,
                   Rgb outline);

}  // namespace vxcam::frame_art
