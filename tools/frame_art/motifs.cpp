/*
 * Builds leaf, flower and snowflake motifs from parametric curves and passes them to a Canvas as
 * filled, outlined shapes. Leaf geometry is computed in a local frame, with x along the leaf from
 * its base and y as the sideways offset, and Placement then rotates and moves it into place.
 * LeafOutline, LeafMidrib and the veins in DrawLeaf share the same quadratic bend, so the midrib
 * follows the outline. Each Draw function fills back to front, so later fills cover earlier ones.
 * Random gives a repeatable xorshift sequence, so a sunflower at a given centre gets the same
 * seeds each time.
 */
#include "motifs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxcam::frame_art {

namespace {

constexpr double kPi = std::numbers::pi;

}  // namespace

// Xorshift step with shifts 13, 17 and 5; dividing by 2^32 maps a 32-bit state into [0, 1). A zero
// state stays zero, so next then keeps returning 0.
double Random::next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return double(state) / 4294967296.0;
}

// Rotates the local point by degrees, then translates it to origin. For example, degrees 90 and
// local (10, 0) give cos 0 and sin 1, so the result is origin + (0, 10).
Point Placement::operator()(Point local) const {
    const double a = degrees * kPi / 180.0;
    return {origin.x + local.x * std::cos(a) - local.y * std::sin(a),
            origin.y + local.x * std::sin(a) + local.y * std::cos(a)};
}

// Takes 17 samples from t = 0 to 1 with a sideways offset of bend*length*t², so the end bends away
// from the straight line. For example, length 100 and bend 0.1 end at local (100, 10).
std::vector<Point> LeafMidrib(Point base, double degrees, double length, double bend) {
    const Placement place{base, degrees};
    std::vector<Point> points;
    for (int i = 0; i <= 16; ++i) {
        const double t = i / 16.0;
        points.push_back(place(t * length, bend * length * t * t));
    }
    return points;
}

std::vector<Point> LeafOutline(Point base, double degrees, double length, double width,
                               double bend) {
    const Placement place{base, degrees};
    const int steps = 24;
    std::vector<Point> upper;
    std::vector<Point> lower;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        // Half-width is zero at both ends and widest where t^0.75 = 0.5, which is t ≈ 0.40, so the
        // leaf is broadest before its middle.
        const double half = width / 2 * std::pow(std::sin(kPi * std::pow(t, 0.75)), 0.9);
        const double centre = bend * length * t * t;
        upper.push_back(place(t * length, centre - half));
        lower.push_back(place(t * length, centre + half));
    }
    std::vector<Point> outline(upper.begin(), upper.end());
    // Walks the upper edge from base to tip, then the lower edge backwards. The lower edge's first
    // and last points are skipped because zero width makes them repeat upper's ends. This gives 25
    // + 23 = 48 points.
    outline.insert(outline.end(), lower.rbegin() + 1, lower.rend() - 1);
    return outline;
}

void DrawLeaf(Canvas& canvas, Point base, double degrees, double length, double width,
              const LeafColours& colours, double bend, int sideVeins) {
    canvas.fill(Polygon(LeafOutline(base, degrees, length, width, bend)), colours.fill,
                colours.outline, std::max(1.2, width / 16));
    const double vein = std::max(1.0, width / 14);
    // The midrib uses 92% of the length, so it stops short of the pointed tip.
    canvas.fill(TaperedLine(LeafMidrib(base, degrees, length * 0.92, bend), vein * 1.6, 0.6),
                colours.vein);
    const Placement place{base, degrees};
    for (int i = 1; i <= sideVeins; ++i) {
        // Veins are spaced evenly strictly inside the leaf: 3 veins give t = 0.25, 0.5 and 0.75. A
        // sideVeins of zero or less draws none.
        const double t = double(i) / (sideVeins + 1);
        const double centre = bend * length * t * t;
        // Same width profile as LeafOutline, so each vein's reach matches the leaf's local width.
        // Change both together.
        const double half = width / 2 * std::pow(std::sin(kPi * std::pow(t, 0.75)), 0.9);
        for (double side : {-1.0, 1.0}) {
            const Point from = place(t * length, centre);
            const Point to = place(t * length + half * 0.8, centre + side * half * 0.7);
            canvas.fill(TaperedLine({from, to}, vein, 0.5), colours.vein);
        }
    }
}

void DrawBlossom(Canvas& canvas, Point centre, double radius, int petals, Rgb petal, Rgb middle,
                 double turn) {
    const Rgb edge = Darker(petal, 0.35);
    for (int i = 0; i < petals; ++i) {
        const double a = turn + 360.0 * i / petals;
        // Petals are narrower when there are more than six, so crowded flowers use slimmer
        // ellipses.
        canvas.fill(Ellipse(Polar(centre, radius * 0.52, a), radius * 0.5,
                            radius * (petals > 6 ? 0.22 : 0.36), a),
                    petal, edge, std::max(1.2, radius / 12));
    }
    // Streaks go in a second loop, after every petal, so no later petal covers them.
    for (int i = 0; i < petals; ++i) {
        const double a = turn + 360.0 * i / petals;
        canvas.fill(Capsule(Polar(centre, radius * 0.3, a), Polar(centre, radius * 0.7, a),
                            std::max(0.5, radius / 30)),
                    Mix(petal, edge, 0.5));
    }
    canvas.fill(Circle(centre, radius * 0.28), middle, Darker(middle, 0.4),
                std::max(1.2, radius / 12));
    canvas.fill(Circle(centre + Point{-radius * 0.08, -radius * 0.08}, radius * 0.1),
                Lighter(middle, 0.5));
}

void DrawDaisy(Canvas& canvas, Point centre, double radius, double turn) {
    const Rgb white{250, 250, 245};
    const Rgb grey{170, 170, 160};
    for (int i = 0; i < 14; ++i) {
        const double a = turn + 360.0 * i / 14;
        canvas.fill(Ellipse(Polar(centre, radius * 0.58, a), radius * 0.46, radius * 0.14, a),
                    white, grey, std::max(1.0, radius / 18));
    }
    const Rgb yellow{242, 190, 30};
    canvas.fill(Circle(centre, radius * 0.3), yellow, Rgb{180, 120, 20}, radius / 12);
    for (int i = 0; i < 7; ++i) {
        // Seven dots at 51.4° steps, just under 360/7, go around the yellow centre.
        canvas.fill(Circle(Polar(centre, radius * 0.15, i * 51.4 + turn), radius * 0.04),
                    Rgb{200, 130, 20});
    }
}

void DrawSunflower(Canvas& canvas, Point centre, double radius) {
    const Rgb petal{250, 200, 40};
    const Rgb edge{205, 140, 20};
    // Ring 0 is drawn first and darker. Ring 1 is turned 10°, half the 20° petal spacing, and
    // drawn over it, so back petals show between front ones.
    for (int layer = 0; layer < 2; ++layer) {
        for (int i = 0; i < 18; ++i) {
            const double a = 360.0 * i / 18 + layer * 10;
            canvas.fill(Polygon(LeafOutline(Polar(centre, radius * 0.3, a), a, radius * 0.72,
                                            radius * 0.3)),
                        layer == 0 ? Darker(petal, 0.08) : petal, edge, std::max(1.0, radius / 25));
        }
    }
    const Rgb brown{105, 60, 25};
    canvas.fill(Circle(centre, radius * 0.4), brown, Rgb{60, 35, 15}, radius / 15);
    // The seed comes from the centre, so the same position always gets the same scatter.
    Random random(uint32_t(centre.x * 131 + centre.y * 7));
    for (int i = 0; i < 30; ++i) {
        // Taking the square root of a uniform value spreads the dots evenly by area over the disc
        // instead of bunching them near the middle.
        const double r = radius * 0.33 * std::sqrt(random.next());
        canvas.fill(Circle(Polar(centre, r, random.range(0, 360)), radius * 0.035),
                    Rgb{150, 95, 40});
    }
}

void DrawTulip(Canvas& canvas, Point base, double size, Rgb petal) {
    const Rgb edge = Darker(petal, 0.4);
    const double w = size * 0.5;
    const double h = size;
    // Two side petals, then the front petal over them.
    for (double side : {-1.0, 1.0}) {
        // Each side petal runs out and up from the base to its tip; the back curve then returns to
        // the base. Its first point repeats the tip and is skipped.
        std::vector<Point> outline = Bezier({base.x, base.y}, {base.x + side * w * 1.3, base.y},
                                            {base.x + side * w * 1.1, base.y - h * 0.7},
                                            {base.x + side * w * 0.9, base.y - h}, 12);
        std::vector<Point> back = Bezier({base.x + side * w * 0.9, base.y - h},
                                         {base.x + side * w * 0.3, base.y - h * 0.6},
                                         {base.x, base.y - h * 0.3}, {base.x, base.y}, 12);
        outline.insert(outline.end(), back.begin() + 1, back.end());
        canvas.fill(Polygon(outline), Darker(petal, 0.12), edge, std::max(1.2, size / 20));
    }
    // Up is negative y. The front petal is a cup curve from left to right, closed by three points
    // that form a pointed top with notches either side.
    std::vector<Point> front =
        Bezier({base.x - w * 0.75, base.y - h * 0.9}, {base.x - w * 0.9, base.y - h * 0.1},
               {base.x + w * 0.9, base.y - h * 0.1}, {base.x + w * 0.75, base.y - h * 0.9}, 16);
    front.push_back({base.x + w * 0.3, base.y - h * 0.7});
    front.push_back({base.x, base.y - h * 1.02});
    front.push_back({base.x - w * 0.3, base.y - h * 0.7});
    canvas.fill(Polygon(front), petal, edge, std::max(1.2, size / 20));
    // A small tilted highlight on the front petal's left side.
    canvas.fill(Ellipse({base.x - w * 0.35, base.y - h * 0.45}, w * 0.1, h * 0.2, -10),
                Lighter(petal, 0.4));
}

void DrawSnowflake(Canvas& canvas, Point centre, double radius, double turn, Rgb colour,
                   Rgb outline) {
    const double arm = std::max(1.0, radius / 6);
    // Both passes use the same arms and twigs. Each arm has two twig pairs at ±50°, and the inner
    // pair at 45% is longer than the outer pair at 72%.
    auto parts = [&](auto&& draw) {
        for (int i = 0; i < 6; ++i) {
            const double a = turn + 60.0 * i;
            const Point tip = Polar(centre, radius, a);
            draw(Capsule(centre, tip, arm / 2));
            for (double at : {0.45, 0.72}) {
                const Point from = Polar(centre, radius * at, a);
                const double twig = radius * (at < 0.5 ? 0.32 : 0.22);
                draw(Capsule(from, Polar(from, twig, a + 50), arm / 2.4));
                draw(Capsule(from, Polar(from, twig, a - 50), arm / 2.4));
            }
        }
    };
    // Every piece is painted with fillGrown in the outline colour first, and only then in the fill
    // colour. The outline therefore shows only where grown shapes extend past filled ones, not at
    // the joins between arms.
    parts([&](const Shape& s) { canvas.fillGrown(s, std::max(0.8, arm / 2.5), outline); });
    parts([&](const Shape& s) { canvas.fill(s, colour); });
}

}  // namespace vxcam::frame_art
