// The frames laid over the picture at four fifths strength: their artwork keeps to the edges
// and corners and leaves the middle open (key).
#include <cmath>
#include <numbers>

#include "font.h"
#include "frames.h"
#include "motifs.h"

namespace vxcam::frame_art {

namespace {

constexpr double kPi = std::numbers::pi;

// ---- Frame 0 ----------------------------------------------------------------------------

void DrawStamp(Canvas& canvas, double x0, double y0, double x1, double y1, Rgb card) {
    const Rgb paper{252, 250, 243};
    const Rgb red{160, 30, 45};
    // The shadow sits 3 pixels down and right and is painted first, so the stamp covers all of it
    // but the offset edge.
    canvas.fill(Rect(x0 + 3, y0 + 3, x1 + 3, y1 + 3), Rgb{190, 180, 160});
    canvas.fill(Rect(x0, y0, x1, y1), paper);
    // Perforation: bites out of every edge.
    const double step = 10.6;
    // The 0.1 slack lets the last bite at x1 through despite rounding in the running sum.
    for (double x = x0; x <= x1 + 0.1; x += (x1 - x0) / std::round((x1 - x0) / step)) {
        // Bites are painted in the card's colour so they read as notches cut through to the card.
        canvas.fill(Circle({x, y0}, 3.6), card);
        canvas.fill(Circle({x, y1}, 3.6), card);
    }
    // Vertically 138 / 10.6 rounds to 13, giving a spacing of about 10.6 and 14 bites on each
    // side.
    for (double y = y0; y <= y1 + 0.1; y += (y1 - y0) / std::round((y1 - y0) / step)) {
        canvas.fill(Circle({x0, y}, 3.6), card);
        canvas.fill(Circle({x1, y}, 3.6), card);
    }
    // The little picture: mountains by a lake under a sun.
    const double px0 = x0 + 9;
    const double py0 = y0 + 9;
    const double px1 = x1 - 9;
    const double py1 = y1 - 38;
    // A 2-pixel red frame painted behind the picture.
    canvas.fill(Rect(px0 - 2, py0 - 2, px1 + 2, py1 + 2), red);
    // The sky blend runs from 0 at the picture's top to 1 at its bottom.
    canvas.fill(Rect(px0, py0, px1, py1), [&](Point p) {
        return Mix(Rgb{120, 180, 230}, Rgb{215, 235, 245}, (p.y - py0) / (py1 - py0));
    });
    // Shapes that could cross the picture's edge are intersected with it.
    const Shape inside = Rect(px0, py0, px1, py1);
    canvas.fill(Intersect(Circle({px1 - 20, py0 + 20}, 11), inside), Rgb{250, 195, 50});
    canvas.fill(Intersect(Polygon({{px0, py1 - 28},
                                   {px0 + 30, py0 + 30},
                                   {px0 + 48, py1 - 40},
                                   {px0 + 62, py0 + 40},
                                   {px1, py1 - 24},
                                   {px1, py1},
                                   {px0, py1}}),
                          inside),
                Rgb{105, 115, 150});
    canvas.fill(Polygon({{px0 + 30, py0 + 30},
                         {px0 + 38, py0 + 44},
                         {px0 + 33, py0 + 41},
                         {px0 + 28, py0 + 46},
                         {px0 + 24, py0 + 40}}),
                Rgb{250, 250, 250});
    canvas.fill(Intersect(Ellipse({px0 + 20, py1 + 6}, 60, 22), inside), Rgb{70, 145, 75});
    canvas.fill(Intersect(Rect(px0 + 55, py1 - 14, px1, py1), inside), Rgb{80, 150, 200});
    canvas.fill(Polygon({{px0 + 16, py1 - 40}, {px0 + 24, py1 - 14}, {px0 + 8, py1 - 14}}),
                Rgb{35, 95, 50});
    // Country and value.
    TextStyle small = Lettering(1.7, 1.7, red);
    DrawText(canvas, {px0, py1 + 12}, "POSTE", small);
    TextStyle value = Lettering(3, 3, red);
    value.smooth = true;
    DrawTextRight(canvas, px1 + 1, py1 + 8, "50", value);
}

void DrawPostmark(Canvas& canvas, Point centre, Rgb ink) {
    // Two rings: the outer one 3 pixels thick, the inner one 1.8.
    canvas.fill(Ring(centre, 38, 41), ink);
    canvas.fill(Ring(centre, 29, 30.8), ink);
    TextStyle text = Lettering(1.3, 1.3, ink);
    DrawTextCentred(canvas, centre.x, centre.y - 11, "12 JUN", text);
    DrawTextCentred(canvas, centre.x, centre.y + 2, "1998", text);
    for (int i = 0; i < 5; ++i) {
        std::vector<Point> wave;
        // Five wavy lines spaced 13 apart, from 26 above the centre to 26 below. They start 46
        // right of the centre, just past the outer ring, and run to x 622.
        const double y = centre.y - 26 + i * 13;
        for (double x = centre.x + 46; x <= 622; x += 2) {
            // Each wave has a period of 30 pixels and an amplitude of 4.5. At the postcard's
            // postmark, (466, 98), the lines run from 512 to 622 and so cross the stamp at 502 to
            // 612, which DrawPostcard paints first.
            wave.push_back({x, y + 4.5 * std::sin((x - centre.x) / 30.0 * 2 * kPi)});
        }
        canvas.fill(Polyline(wave, 2.6), ink);
    }
}

std::vector<Point> LipCurve(const Placement& place, double (*curve)(double), bool leftToRight) {
    // Takes 61 samples of u from -88 to 88 in steps of 176 / 60, in reverse order when leftToRight
    // is false; i = 30 is always u 0. Each point is place(u, curve(u)).
    std::vector<Point> points;
    for (int i = 0; i <= 60; ++i) {
        const double u = -88 + 176.0 * (leftToRight ? i : 60 - i) / 60;
        points.push_back(place(u, curve(u)));
    }
    return points;
}

double LipTop(double u) {
    // t is the distance from the middle as a fraction of the half-width 88: 0 at the centre, 1 at
    // either corner.
    const double t = std::abs(u) / 88;
    const double peak = 0.27;
    // Inside t 0.27, that is |u| under about 23.8, the edge goes from -25 at u 0 to -36, making
    // the dip in the middle of the upper lip.
    if (t < peak) {
        return -25 - 11 * std::sin(kPi / 2 * t / peak);
    }
    // Past the peak the cosine falls to 0 at t 1. Both pieces equal -36 at t 0.27, so the curve is
    // continuous there.
    return -36 * std::pow(std::cos(kPi / 2 * (t - peak) / (1 - peak)), 0.75);
}

double LipMiddle(double u) {
    const double t = std::abs(u) / 88;
    // The value is 9 at the centre (5 + 4) and near 0 at the corners; the Gaussian term adds a
    // central bump of 4 that falls to 4 / e at |u| 13.
    return 5 * (1 - t * t) + 4 * std::exp(-(u / 13) * (u / 13));
}

double LipBottom(double u) {
    const double t = std::abs(u) / 88;
    // The value is 44 at the centre and 0 at the corners; the 0.6 power keeps it above 44 (1 - t²)
    // in between, giving a fuller lower lip.
    return 44 * std::pow(1 - t * t, 0.6);
}

void DrawLips(Canvas& canvas, Point centre, double degrees) {
    const Placement place{centre, degrees};
    const Rgb outline{105, 8, 28};
    const Rgb upper{196, 22, 50};
    const Rgb lower{222, 34, 62};
    std::vector<Point> top = LipCurve(place, LipTop, true);
    std::vector<Point> middle = LipCurve(place, LipMiddle, false);
    // The upper lip's outline is the top edge left to right, then the parting back right to left.
    // The parting's two end points are skipped because the top edge already ends at those corners,
    // where both curves are about 0.
    top.insert(top.end(), middle.begin() + 1, middle.end() - 1);
    std::vector<Point> lowerOutline = LipCurve(place, LipMiddle, true);
    std::vector<Point> bottom = LipCurve(place, LipBottom, false);
    lowerOutline.insert(lowerOutline.end(), bottom.begin() + 1, bottom.end() - 1);
    // The lower lip is painted first, so the upper lip's outline covers the parting line they
    // share.
    canvas.fill(Polygon(lowerOutline), lower, outline, 3.5);
    canvas.fill(Polygon(top), upper, outline, 3.5);
    // Creases of a lipstick print.
    const Rgb crease = Darker(lower, 0.25);
    // Nine creases on the lower lip, at u -60 to 60. Each runs from 5 below the parting to 7
    // inside the bottom edge and splays outward by the factor 1.1.
    for (int i = -4; i <= 4; ++i) {
        const double u = i * 15.0;
        canvas.fill(
            TaperedLine({place(u, LipMiddle(u) + 5), place(u * 1.1, LipBottom(u) - 7)}, 1.8, 0.6),
            crease);
        // The upper lip gets creases only at |u| 15, 30 and 45, six in all, which keeps its middle
        // dip and its corners plain.
        if (std::abs(i) >= 1 && std::abs(i) <= 3) {
            canvas.fill(
                TaperedLine({place(u, LipMiddle(u) - 4), place(u * 1.08, LipTop(u) + 8)}, 1.6, 0.6),
                Darker(upper, 0.25));
        }
    }
    // Three highlights, placed in lip coordinates and turned with the lips.
    canvas.fill(Ellipse(place(14, 25), 24, 6, degrees - 4), Rgb{246, 130, 145});
    canvas.fill(Ellipse(place(-30, 22), 10, 4, degrees + 8), Rgb{240, 110, 128});
    canvas.fill(Ellipse(place(-22, -22), 12, 3.5, degrees - 12), Rgb{230, 90, 110});
    // The parting between the lips, thin at the corners.
    std::vector<Point> parting = LipCurve(place, LipMiddle, true);
    const std::vector<Point> left(parting.begin(), parting.begin() + 31);
    const std::vector<Point> right(parting.begin() + 30, parting.end());
    canvas.fill(TaperedLine(left, 1.2, 4.5), Rgb{90, 5, 25});
    canvas.fill(TaperedLine(right, 4.5, 1.2), Rgb{90, 5, 25});
}

// ---- Frame 1 ----------------------------------------------------------------------------

const LeafColours kSpringLeaf{{80, 160, 60}, {35, 95, 35}, {140, 200, 110}};
const LeafColours kDeepLeaf{{50, 130, 55}, {25, 75, 30}, {110, 180, 100}};

void DrawGrass(Canvas& canvas, Random& random) {
    const Rgb greens[] = {{60, 140, 50}, {90, 160, 60}, {120, 180, 70}};
    // Blades every 8 pixels from -8, each 8 wide at the base, so the bases abut. They start at y
    // 481, below the last row, so no gap shows beneath them.
    for (double x = -8; x < 650; x += 8) {
        const double height = random.range(22, 58);
        const double lean = random.range(-14, 14);
        // One of the three greens for each blade.
        const Rgb colour = greens[random.below(3)];
        canvas.fill(Polygon({{x - 4, 481}, {x + 4, 481}, {x + lean, 480 - height}}), colour);
    }
}

// A stem from the ground up to a flower head, with a leaf or two.
void DrawStem(Canvas& canvas, Point ground, Point head, Random& random) {
    // The stem bends through a midpoint pushed up to 12 pixels sideways.
    const Point mid{(ground.x + head.x) / 2 + random.range(-12, 12), (ground.y + head.y) / 2};
    const std::vector<Point> stem = Spline({ground, mid, head}, 8);
    canvas.fill(TaperedLine(stem, 6, 3.5), Rgb{55, 120, 45}, Rgb{30, 80, 30}, 1.5);
    // The stem's points start at the ground, so the point a third of the way through the list puts
    // the leaf low on the stem.
    const Point leafAt = stem[stem.size() / 3];
    // A coin toss picks the leaf's side: 205 degrees with a bend of -0.1, or -25 degrees with
    // +0.1.
    const double side = random.next() < 0.5 ? -1 : 1;
    DrawLeaf(canvas, leafAt, side < 0 ? 205 : -25, 42, 15, kSpringLeaf, side * 0.1, 3);
}

// A vine up a side of the picture with leaves and flowers.
void DrawSideVine(Canvas& canvas, double x, bool left, Random& random) {
    std::vector<Point> vine;
    // The vine runs from y 490 up to -10, past both canvas edges, wiggling 9 pixels either side of
    // x with the sine of y / 45.
    for (double y = 490; y >= -10; y -= 6) {
        vine.push_back({x + 9 * std::sin(y / 45), y});
    }
    canvas.fill(Polyline(vine, 5), Rgb{60, 115, 45}, Rgb{30, 75, 25}, 1.5);
    // A leaf every 34 pixels from y 470 while y stays above 20, each placed on the vine's wiggle
    // at that y.
    for (double y = 470; y > 20; y -= 34) {
        const double vx = x + 9 * std::sin(y / 45);
        const bool out = int(y / 34) % 2 == 0;
        // The leaf side alternates with the parity of int(y / 34), and left flips it. At y 470
        // (13, odd) the left vine's leaf points near -20 and the right vine's near 200; at y 436
        // (12, even) the two swap.
        const double degrees =
            (out == left) ? 200 + random.range(-15, 15) : -20 + random.range(-15, 15);
        DrawLeaf(canvas, {vx, y}, degrees, random.range(30, 40), random.range(13, 17),
                 random.next() < 0.5 ? kSpringLeaf : kDeepLeaf, 0.1, 3);
    }
}

// ---- Frame 2 ----------------------------------------------------------------------------

const LeafColours kJungleLeaves[] = {
    {{30, 115, 45}, {15, 60, 25}, {90, 170, 90}},
    {{55, 145, 50}, {25, 80, 30}, {130, 200, 110}},
    {{20, 90, 40}, {10, 50, 20}, {70, 150, 80}},
    {{85, 160, 55}, {40, 95, 30}, {160, 210, 120}},
};

void DrawBranch(Canvas& canvas, const std::vector<Point>& line, double w0, double w1) {
    const Rgb bark{115, 75, 40};
    // The bark is a spline whose width tapers from w0 at the first point to w1 at the last,
    // outlined in a darker brown.
    canvas.fill(TaperedLine(Spline(line, 10), w0, w1), bark, Rgb{60, 38, 20}, 3);
    const std::vector<Point> smooth = Spline(line, 10);
    // Bark marks fall every 5 samples, leaving 4 clear at each end; each mark joins sample i to
    // sample i + 2, slanted by 3 pixels.
    for (size_t i = 4; i + 4 < smooth.size(); i += 5) {
        const Point a = smooth[i];
        const Point b = smooth[i + 2];
        canvas.fill(Capsule(a + Point{0, -2}, b + Point{0, 1}, 1), Rgb{80, 50, 25});
    }
}

void DrawMonkey(Canvas& canvas) {
    const Rgb fur{125, 78, 42};
    const Rgb dark{62, 36, 18};
    const Rgb face{228, 188, 140};
    const double line = 3;
    // Tail: a long curl behind the body.
    canvas.fill(TaperedLine(Spline({{150, 205},
                                    {182, 228},
                                    {215, 215},
                                    {222, 185},
                                    {205, 168},
                                    {188, 176},
                                    {192, 192}},
                                   10),
                            12, 6),
                fur, dark, line);
    // Legs, bent.
    canvas.fill(Polyline({{128, 198}, {104, 226}, {122, 250}}, 16), fur, dark, line);
    canvas.fill(Polyline({{152, 200}, {176, 232}, {160, 256}}, 16), fur, dark, line);
    // The feet at the ends of the legs, painted after the legs.
    canvas.fill(Ellipse({126, 254}, 12, 7, 10), face, dark, line);
    canvas.fill(Ellipse({162, 260}, 12, 7, -10), face, dark, line);
    // Body.
    canvas.fill(Ellipse({140, 165}, 30, 44, -8), fur, dark, line);
    canvas.fill(Ellipse({142, 172}, 17, 28, -8), face);
    // Arm up to the branch, and the other one reaching out.
    canvas.fill(Polyline({{156, 132}, {170, 90}, {168, 44}}, 15), fur, dark, line);
    canvas.fill(Ellipse({168, 40}, 9, 12), face, dark, line);
    canvas.fill(Polyline({{122, 140}, {88, 168}, {62, 160}}, 14), fur, dark, line);
    canvas.fill(Ellipse({57, 158}, 10, 8, -20), face, dark, line);
    // Head: ears, skull, face mask, eyes, nose and a grin.
    const Point head{122, 106};
    // The ears are painted before the skull of radius 31, which hides their inner parts; set 32
    // from the centre with radius 12, each ear still shows outside the skull.
    canvas.fill(Circle(head + Point{-32, -2}, 12), fur, dark, line);
    canvas.fill(Circle(head + Point{32, -2}, 12), fur, dark, line);
    canvas.fill(Circle(head + Point{-32, -2}, 6.5), face);
    canvas.fill(Circle(head + Point{32, -2}, 6.5), face);
    canvas.fill(Circle(head, 31), fur, dark, line);
    // The face mask joins two circles round the eyes to an ellipse for the muzzle.
    const Shape mask =
        Union(Union(Circle(head + Point{-10, -4}, 13), Circle(head + Point{10, -4}, 13)),
              Ellipse(head + Point{0, 13}, 19, 14));
    canvas.fill(mask, face, Darker(face, 0.3), 1.5);
    // The eyes are mirrored, but each pupil sits 1 pixel right of its white's centre in both eyes,
    // so both look the same way; the two nostrils sit 3.5 either side of the middle.
    for (double side : {-1.0, 1.0}) {
        canvas.fill(Ellipse(head + Point{side * 9, -5}, 5.5, 6.5), Rgb{250, 250, 245},
                    Rgb{40, 25, 15}, 1.2);
        canvas.fill(Circle(head + Point{side * 9 + 1, -4}, 3.4), Rgb{30, 20, 15});
        canvas.fill(Circle(head + Point{side * 9 + 2, -5.5}, 1.2), Rgb{255, 255, 255});
        canvas.fill(Ellipse(head + Point{side * 3.5, 8}, 1.6, 1.2), Rgb{70, 40, 25});
    }
    canvas.fill(Polyline(Bezier(head + Point{-11, 15}, head + Point{-4, 24}, head + Point{4, 24},
                                head + Point{11, 15}, 10),
                         2.2),
                Rgb{90, 40, 30});
    canvas.fill(Polyline({head + Point{-14, -19}, head + Point{-4, -22}}, 2), dark);
    canvas.fill(Polyline({head + Point{4, -22}, head + Point{14, -19}}, 2), dark);
}

void DrawToucan(Canvas& canvas) {
    const Rgb black{28, 28, 34};
    const Rgb edge{10, 10, 12};
    // Tail hanging below the branch.
    canvas.fill(TurnedRoundRect({584, 352}, 13, 40, 12, -12), black, edge, 2);
    // Body and head.
    canvas.fill(Ellipse({566, 272}, 34, 56, -14), black, edge, 2);
    // A lighter patch and a feather line over the dark body.
    canvas.fill(Ellipse({579, 282}, 20, 40, -18), Rgb{55, 55, 65});
    canvas.fill(Polyline(Spline({{566, 252}, {586, 275}, {590, 308}}, 6), 2), Rgb{80, 80, 92});
    // The head circle lies over the top of the body; the throat patches are painted on it next.
    canvas.fill(Circle({548, 216}, 27), black, edge, 2);
    canvas.fill(Ellipse({544, 247}, 19, 25, 10), Rgb{252, 240, 200});
    canvas.fill(Ellipse({541, 238}, 15, 14, 10), Rgb{255, 250, 225});
    canvas.fill(Ellipse({566, 318}, 13, 8, -10), Rgb{215, 40, 40});
    // Eye with a coloured ring.
    canvas.fill(Circle({547, 209}, 9), Rgb{80, 170, 210});
    canvas.fill(Circle({547, 209}, 4.5), Rgb{15, 15, 15});
    canvas.fill(Circle({548.5, 207.5}, 1.6), Rgb{255, 255, 255});
    // The big beak.
    std::vector<Point> upper = Bezier({533, 196}, {505, 184}, {462, 196}, {436, 236}, 20);
    const std::vector<Point> cut = Bezier({436, 236}, {470, 222}, {505, 220}, {533, 224}, 20);
    upper.insert(upper.end(), cut.begin() + 1, cut.end());
    // The lower beak is the mouth line from the head to (438, 238), then the chin back. It is
    // painted first, so the upper beak lies over it.
    std::vector<Point> lower = Bezier({533, 224}, {505, 220}, {470, 222}, {438, 238}, 20);
    const std::vector<Point> chin = Bezier({438, 238}, {470, 240}, {505, 242}, {530, 236}, 20);
    lower.insert(lower.end(), chin.begin() + 1, chin.end());
    canvas.fill(Polygon(lower), Rgb{235, 150, 40}, Rgb{110, 50, 10}, 2.4);
    // Colour depends on position: left of x 452 is the red tip, and the rest is yellow above y 205
    // and orange below it.
    canvas.fill(Polygon(upper), [](Point p) {
        if (p.x < 452) {
            return Rgb{215, 45, 30};
        }
        return p.y < 205 ? Rgb{252, 215, 55} : Rgb{246, 150, 35};
    });
    // The outline and mouth line are drawn as separate strokes over the coloured upper beak.
    canvas.fill(Polyline(upper, 2.4), Rgb{110, 50, 10});
    canvas.fill(Polyline(cut, 2.2), Rgb{90, 40, 10});
    canvas.fill(Polyline(Bezier({530, 198}, {528, 208}, {528, 216}, {532, 224}, 8), 2.5),
                Rgb{40, 120, 60});
    // Feet on the branch.
    for (double x : {552.0, 574.0}) {
        // The toes reach y 318 to 341 and rest on the branch, which DrawJungle paints before the
        // toucan.
        canvas.fill(Polyline({{x, 318}, {x - 4, 334}, {x - 10, 340}}, 4), Rgb{110, 115, 140});
        canvas.fill(Polyline({{x - 4, 334}, {x + 4, 341}}, 4), Rgb{110, 115, 140});
    }
}

// ---- Frame 8 ----------------------------------------------------------------------------

constexpr Point kWreathCentre{320, 240};
// The radii of the ring's centre line, 284 across and 210 down, about the middle of the 640 by 480
// canvas.
constexpr double kWreathRx = 284;
constexpr double kWreathRy = 210;

// Angle 0 is the right of the ring and 90 the bottom, since canvas y grows downward; a radial
// offset is scaled by 0.8 vertically. OnWreath(90, 0) is (320, 450).
Point OnWreath(double degrees, double offset) {
    const double a = degrees * kPi / 180;
    return {kWreathCentre.x + (kWreathRx + offset) * std::cos(a),
            kWreathCentre.y + (kWreathRy + offset * 0.8) * std::sin(a)};
}

void DrawHolly(Canvas& canvas, Point base, double degrees, double length) {
    const Placement place{base, degrees};
    std::vector<Point> outline;
    const int spikes = 4;
    // The first pass runs up one side from the base (i 0) to the tip (i 8). The half-width follows
    // a sine, and odd points stand out a further tenth of the length to form spikes. With length
    // 30, i 1 is at u 3.75 and sits 3.44 + 3 = 6.44 off the midrib.
    for (int i = 0; i <= spikes * 2; ++i) {
        const double u = length * i / (spikes * 2);
        const double half = length * 0.3 * std::sin(kPi * u / length);
        outline.push_back(place(u, -(half + (i % 2 == 1 ? length * 0.1 : 0))));
    }
    // The second pass returns down the other side, leaving out the tip and the base, which the
    // first pass already holds.
    for (int i = spikes * 2 - 1; i > 0; --i) {
        const double u = length * i / (spikes * 2);
        const double half = length * 0.3 * std::sin(kPi * u / length);
        outline.push_back(place(u, half + (i % 2 == 1 ? length * 0.1 : 0)));
    }
    canvas.fill(Polygon(outline), Rgb{25, 110, 45}, Rgb{10, 55, 20}, 1.6);
    // The midrib runs from u 2 to nine tenths of the length.
    canvas.fill(TaperedLine({place(2, 0), place(length * 0.9, 0)}, 2, 0.6), Rgb{90, 170, 90});
}

void DrawBerries(Canvas& canvas, Point centre, double size) {
    // Three berries, one at the centre and two offset by multiples of size; each gets a small
    // highlight up and to the left.
    const Point offsets[] = {{0, 0}, {size * 1.5, -size * 0.6}, {size * 0.6, size * 1.4}};
    for (const Point& o : offsets) {
        canvas.fill(Circle(centre + o, size), Rgb{210, 20, 35}, Rgb{110, 5, 15}, 1.5);
        canvas.fill(Circle(centre + o + Point{-size * 0.35, -size * 0.35}, size * 0.3),
                    Rgb{255, 200, 200});
    }
}

void DrawBow(Canvas& canvas, Point centre) {
    const Rgb red{205, 25, 40};
    const Rgb dark{120, 10, 25};
    // Tails first, then the loops, then the knot.
    for (double side : {-1.0, 1.0}) {
        // Each tail is a six-point ribbon pointing down and out, painted before the loops so they
        // hide its top.
        canvas.fill(Polygon({centre + Point{side * 6, 6}, centre + Point{side * 34, 62},
                             centre + Point{side * 26, 70}, centre + Point{side * 44, 74},
                             centre + Point{side * 50, 56}, centre + Point{side * 16, 0}}),
                    Darker(red, 0.1), dark, 2.5);
        // A loop is a curve out and up, then a curve back to the centre. Joining them drops the
        // back curve's first point, which is the loop's end, and its last, which is the centre
        // already at the start.
        std::vector<Point> loop =
            Bezier(centre, centre + Point{side * 30, -48}, centre + Point{side * 80, -30},
                   centre + Point{side * 62, 2}, 16);
        const std::vector<Point> back =
            Bezier(centre + Point{side * 62, 2}, centre + Point{side * 50, 24},
                   centre + Point{side * 20, 16}, centre, 16);
        loop.insert(loop.end(), back.begin() + 1, back.end() - 1);
        canvas.fill(Polygon(loop), red, dark, 2.5);
        // Two fold lines on each loop: a dark one, then a light one above it.
        canvas.fill(
            Polyline(Bezier(centre + Point{side * 10, -4}, centre + Point{side * 30, -26},
                            centre + Point{side * 50, -20}, centre + Point{side * 56, -6}, 10),
                     2),
            dark);
        canvas.fill(
            Polyline(Bezier(centre + Point{side * 12, -14}, centre + Point{side * 30, -36},
                            centre + Point{side * 52, -30}, centre + Point{side * 60, -18}, 10),
                     2.5),
            Rgb{240, 90, 100});
    }
    // The 26-pixel knot is painted last, so it covers the inner ends of the loops and tails.
    canvas.fill(RoundRect(centre.x - 13, centre.y - 13, centre.x + 13, centre.y + 13, 6), red, dark,
                2.5);
    canvas.fill(Ellipse(centre + Point{-4, -5}, 5, 3), Rgb{240, 90, 100});
}

}  // namespace

Canvas DrawPostcard() {
    Canvas canvas(kKey);
    const Rgb card{247, 240, 220};
    const Rgb ink{42, 48, 88};
    // The corner of the card, with a shadow along its curved edge.
    canvas.fill(Ellipse({640, 0}, 304, 316), Rgb{140, 130, 112});
    canvas.fill(Ellipse({640, 0}, 298, 310), Rgb{200, 190, 170});
    const Shape cardShape = Ellipse({640, 0}, 293, 305);
    canvas.fill(cardShape, card);
    // Air-mail stripes along its two straight edges.
    canvas.fill(Intersect(Union(Rect(320, 5, 635, 14), Rect(626, 5, 635, 330)), cardShape),
                [&](Point p) {
                    // Diagonal bands 11 pixels wide cycle red, card, blue, card by floor((x + y) /
                    // 11) mod 4. At (330, 10): 340 / 11 = 30.9, and 30 & 3 = 2, so blue.
                    switch (int(std::floor((p.x + p.y) / 11)) & 3) {
                        case 0:
                            return Rgb{200, 40, 45};
                        case 2:
                            return Rgb{40, 55, 125};
                        default:
                            return card;
                    }
                });
    TextStyle heading = Lettering(2, 2, Rgb{125, 95, 65});
    DrawText(canvas, {386, 24}, "POST CARD", heading);
    // Address lines.
    for (int i = 0; i < 3; ++i) {
        const double y = 200 + i * 28;
        // edge is the card's curved edge at height y, solved from the ellipse of radii 293 and
        // 305. At y 200 it is 640 - 293 × 0.755 ≈ 418.8, so the line starts 22 in, at 440.8.
        const double edge = 640 - 293 * std::sqrt(1 - (y / 305) * (y / 305));
        canvas.fill(Capsule({edge + 22, y}, {612, y}, 0.8), Rgb{150, 140, 120});
    }
    // Two blue wavy strokes drawn over the address lines.
    canvas.fill(Polyline(Spline({{470, 190},
                                 {490, 178},
                                 {505, 192},
                                 {522, 178},
                                 {540, 190},
                                 {556, 180},
                                 {575, 190}},
                                4),
                         2),
                Rgb{50, 70, 150});
    canvas.fill(
        Polyline(
            Spline({{492, 218}, {508, 206}, {526, 220}, {548, 206}, {566, 218}, {590, 208}}, 4), 2),
        Rgb{50, 70, 150});
    // The stamp is painted before the postmark, whose wavy lines then run across it; card is
    // passed so the perforation bites match the card.
    DrawStamp(canvas, 502, 26, 612, 164, card);
    DrawPostmark(canvas, {466, 98}, ink);

    // A lipstick kiss at the lower left, tilted -12 degrees, below the card, whose curved edge
    // ends at y 305.
    DrawLips(canvas, {122, 398}, -12);
    return canvas;
}

Canvas DrawFlowerBorder() {
    Canvas canvas(kKey);
    // One Random serves every vine, leaf, stem and blade below, so the order of these calls fixes
    // every random choice; moving or adding a call changes everything drawn after it.
    Random random(11);
    // Vines up both sides and along the top.
    DrawSideVine(canvas, 20, true, random);
    DrawSideVine(canvas, 620, false, random);
    std::vector<Point> topVine;
    for (double x = -10; x <= 650; x += 6) {
        // The top vine's height, 16 + 7 sin(x / 40), is reused for its leaves and blossoms so they
        // sit on it.
        topVine.push_back({x, 16 + 7 * std::sin(x / 40)});
    }
    canvas.fill(Polyline(topVine, 5), Rgb{60, 115, 45}, Rgb{30, 75, 25}, 1.5);
    for (double x = 40; x < 610; x += 30) {
        const double y = 16 + 7 * std::sin(x / 40);
        // Leaves alternate by the parity of int(x / 30). At x 40 it is 1, so the leaf points near
        // 110 in kDeepLeaf; at x 70 it is 2, so the leaf points near 70 in kSpringLeaf.
        const bool down = int(x / 30) % 2 == 0;
        DrawLeaf(canvas, {x, y}, down ? 70 + random.range(-15, 15) : 110 + random.range(-15, 15),
                 random.range(26, 34), random.range(11, 14), down ? kSpringLeaf : kDeepLeaf, 0.1,
                 2);
    }
    const Rgb pink{240, 120, 170};
    const Rgb purple{165, 95, 205};
    const Rgb orange{250, 150, 50};
    const Rgb red{225, 45, 55};
    const Rgb yellow{250, 215, 60};
    const Rgb middle{250, 205, 50};
    // Blossoms along the top vine.
    const Rgb topColours[] = {pink, orange, purple, red, pink, yellow, purple, orange};
    for (int i = 0; i < 8; ++i) {
        // Eight blossoms at x 110 to 530, 60 apart, with centres alternating between the yellow
        // middle and brown.
        const double x = 110 + i * 60;
        DrawBlossom(canvas, {x, 16 + 7 * std::sin(x / 40)}, 15, 5, topColours[i],
                    i % 2 == 0 ? middle : Rgb{140, 70, 30}, i * 17);
    }
    // Flowers up the sides.
    DrawBlossom(canvas, {24, 120}, 22, 5, red, middle, 10);
    DrawDaisy(canvas, {18, 210}, 24, 5);
    DrawBlossom(canvas, {26, 300}, 20, 6, purple, middle, 0);
    DrawBlossom(canvas, {616, 130}, 21, 5, orange, Rgb{140, 70, 30}, 30);
    DrawBlossom(canvas, {620, 220}, 22, 8, pink, middle, 0);
    DrawDaisy(canvas, {614, 310}, 23, 12);

    // Flowers on stems along the bottom, then the grass in front of their feet.
    struct StemFlower {
        double x;
        double top;
        int kind;
        Rgb colour;
    };
    const StemFlower flowers[] = {
        {92, 392, 0, red},     {140, 364, 1, pink}, {190, 404, 2, yellow}, {238, 380, 3, purple},
        {290, 410, 0, orange}, {338, 386, 2, red},  {388, 402, 1, purple}, {438, 372, 3, pink},
        {486, 400, 0, yellow}, {534, 382, 2, pink}, {574, 408, 1, red},
    };
    // All stems go first, then the grass over their feet, then every head in a second pass so the
    // heads lie over the grass. Each stem's foot is at y 482, below the canvas, shifted up to 6
    // pixels sideways at random.
    for (const StemFlower& f : flowers) {
        DrawStem(canvas, {f.x + random.range(-6, 6), 482}, {f.x, f.top}, random);
    }
    DrawGrass(canvas, random);
    for (const StemFlower& f : flowers) {
        switch (f.kind) {
            case 0:
                DrawBlossom(canvas, {f.x, f.top}, 22, 5, f.colour, middle, f.x);
                break;
            case 1:
                DrawDaisy(canvas, {f.x, f.top}, 22, f.x);
                break;
            case 2:
                // Tulips are placed 14 below the listed top.
                DrawTulip(canvas, {f.x, f.top + 14}, 34, f.colour);
                break;
            default:
                DrawBlossom(canvas, {f.x, f.top}, 21, 8, f.colour, Rgb{150, 80, 30}, f.x);
                break;
        }
    }
    // Sunflowers in the four corners.
    DrawSunflower(canvas, {26, 26}, 48);
    DrawSunflower(canvas, {614, 26}, 48);
    DrawSunflower(canvas, {30, 446}, 52);
    DrawSunflower(canvas, {610, 446}, 52);
    return canvas;
}

Canvas DrawJungle() {
    Canvas canvas(kKey);
    Random random(23);
    // Big leaves from the bottom corners and the sides.
    struct LeafAt {
        Point base;
        double degrees;
        double length;
        double width;
        double bend;
    };
    // Most bases lie outside the canvas, so the leaves grow in from the edges and corners.
    const LeafAt leaves[] = {
        // bottom left
        {{-30, 500}, -20, 230, 70, -0.08},
        {{-20, 510}, -45, 220, 76, 0.1},
        {{10, 520}, -75, 190, 64, 0.12},
        {{-30, 380}, -5, 170, 56, 0.15},
        {{-20, 300}, 10, 130, 46, 0.12},
        {{60, 520}, -95, 150, 52, -0.12},
        {{140, 520}, -110, 120, 44, -0.1},
        // bottom right
        {{670, 500}, 200, 220, 70, 0.08},
        {{660, 510}, 225, 210, 74, -0.1},
        {{620, 520}, 255, 180, 62, -0.12},
        {{560, 520}, 275, 130, 48, 0.12},
        {{460, 520}, 290, 110, 42, 0.1},
        // top right, hanging
        {{660, -20}, 150, 190, 60, -0.1},
        {{620, -30}, 115, 170, 56, 0.1},
        {{540, -30}, 95, 120, 46, -0.1},
        {{670, 120}, 175, 140, 48, 0.12},
        // left side
        {{-20, 180}, 20, 120, 44, -0.1},
    };
    // The seventeen leaves take the four colour sets in turn, 0 to 3 and then round again.
    int shade = 0;
    for (const LeafAt& leaf : leaves) {
        DrawLeaf(canvas, leaf.base, leaf.degrees, leaf.length, leaf.width,
                 kJungleLeaves[shade++ % 4], leaf.bend, 6);
    }
    // The branch across the top, with hanging vines.
    DrawBranch(canvas, {{-20, 52}, {120, 36}, {260, 44}, {400, 26}, {470, 20}}, 24, 10);
    for (double x : {236.0, 330.0, 420.0}) {
        std::vector<Point> vine;
        const double length = random.range(60, 120);
        for (double y = 0; y <= length; y += 4) {
            // Each vine hangs from y 40 - (x - 236) / 10: 40 at x 236, 30.6 at 330 and 21.6 at
            // 420, following the branch as it rises. Adding x to the sine's phase keeps the three
            // vines from swaying alike.
            vine.push_back({x + 6 * std::sin(y / 14 + x), 40 - (x - 236) / 10 + y});
        }
        canvas.fill(Polyline(vine, 3), Rgb{60, 120, 45}, Rgb{30, 70, 25}, 1);
        // A leaf on every 7th point from the 6th, at 40 degrees when i is even and 140 when odd:
        // points 6 and 20 get 40, points 13 and 27 get 140.
        for (size_t i = 6; i < vine.size(); i += 7) {
            DrawLeaf(canvas, vine[i], i % 2 == 0 ? 40 : 140, 18, 8, kJungleLeaves[1], 0, 1);
        }
    }
    for (double x : {60.0, 300.0, 380.0}) {
        DrawLeaf(canvas, {x, 44}, random.range(40, 140), 50, 20, kJungleLeaves[0], 0.1, 3);
    }
    // The monkey comes after the top branch so its raised hand lies over it.
    DrawMonkey(canvas);
    // The toucan's branch from the right edge.
    DrawBranch(canvas, {{660, 326}, {590, 338}, {520, 346}, {470, 356}}, 20, 10);
    DrawLeaf(canvas, {480, 354}, 200, 60, 24, kJungleLeaves[3], 0.1, 3);
    DrawLeaf(canvas, {500, 350}, 150, 50, 20, kJungleLeaves[1], -0.1, 3);
    DrawToucan(canvas);
    return canvas;
}

Canvas DrawChristmasWreath() {
    Canvas canvas(kKey);
    Random random(8);
    // The ring: a dark base, then three layers of sprigs all round, laid along the ring.
    const Shape outer = Ellipse(kWreathCentre, kWreathRx + 34, kWreathRy + 28);
    const Shape inner = Ellipse(kWreathCentre, kWreathRx - 34, kWreathRy - 28);
    canvas.fill(Subtract(outer, inner), Rgb{18, 66, 32});
    const Rgb greens[] = {{28, 100, 48}, {44, 124, 58}, {22, 88, 52}, {64, 144, 70}, {96, 170, 90}};
    for (int layer = 0; layer < 3; ++layer) {
        // Three layers of 150, 110 and 80 sprigs, spread evenly round with ±2 degrees of jitter.
        // Later layers sit nearer the centre line (offset scaled by 0.7), are shorter and take
        // colours from further along greens.
        const int count = layer == 0 ? 150 : (layer == 1 ? 110 : 80);
        for (int i = 0; i < count; ++i) {
            const double a = i * 360.0 / count + random.range(-2, 2);
            const double offset = random.range(-32, 32) * (layer == 0 ? 1.0 : 0.7);
            // Each sprig lies along the ring: a + 90 is the tangent, half the sprigs are turned
            // 180 to point the other way, and each is swung up to 35 degrees.
            const double along = a + 90 + (random.next() < 0.5 ? 0 : 180) + random.range(-35, 35);
            const double length = layer == 0   ? random.range(34, 46)
                                  : layer == 1 ? random.range(26, 36)
                                               : random.range(18, 26);
            const Rgb colour = layer == 0   ? greens[random.below(2) * 2]
                               : layer == 1 ? greens[1 + random.below(3)]
                                            : greens[3 + random.below(2)];
            const Shape sprig = Polygon(LeafOutline(OnWreath(a, offset), along, length,
                                                    length * 0.28, random.range(-0.1, 0.1)));
            canvas.fillPixels(sprig, colour);
        }
    }
    // Holly leaves, pine cones and berries.
    for (int i = 0; i < 28; ++i) {
        // 28 holly leaves spread evenly round with ±4 degrees of jitter, aimed alternately near a
        // + 60 and a + 200.
        const double a = i * 360.0 / 28 + random.range(-4, 4);
        const Point at = OnWreath(a, random.range(-18, 18));
        DrawHolly(canvas, at, a + (i % 2 == 0 ? 60 : 200) + random.range(-40, 40), 30);
    }
    for (int i = 0; i < 10; ++i) {
        // Ten cones at 18, 54, … 342 degrees. Each is an ellipse turned along the tangent, with
        // five scales along its length that narrow toward the ends as 6.5 - |s|.
        const double a = i * 36 + 18;
        const Point at = OnWreath(a, random.range(-14, 14));
        const Placement cone{at, a + 90};
        canvas.fill(Ellipse(at, 15, 10, a + 90), Rgb{120, 75, 35}, Rgb{60, 35, 15}, 2);
        for (int s = -2; s <= 2; ++s) {
            canvas.fill(Ellipse(cone(s * 5.5, 0), 3, 6.5 - std::abs(s), a + 90), Rgb{150, 100, 50},
                        Rgb{75, 45, 20}, 1.2);
        }
    }
    for (int i = 0; i < 28; ++i) {
        // The berries keep the holly's even spacing, shifted 6 degrees from it.
        const double a = i * 360.0 / 28 + 6;
        DrawBerries(canvas, OnWreath(a, random.range(-10, 10)), 5);
    }
    // OnWreath(90, 0) is (320, 450), the bottom of the ring; the bow goes 6 pixels above that
    // point.
    DrawBow(canvas, OnWreath(90, 0) + Point{0, -6});
    // Falling snow over everything.
    for (int i = 0; i < 54; ++i) {
        // Fifty-four flakes scattered over the whole canvas, painted last so they lie over the
        // wreath.
        const Point at{random.range(10, 630), random.range(8, 472)};
        const double size = random.range(0, 1);
        // A size under 0.45 gives a plain dot; otherwise a snowflake is drawn at 5 + 8 × size, so
        // a size of 0.5 gives 9.
        if (size < 0.45) {
            canvas.fill(Circle(at, random.range(2, 3.5)), Rgb{250, 252, 255}, Rgb{190, 200, 220},
                        1.2);
        } else {
            DrawSnowflake(canvas, at, 5 + 8 * size, random.range(0, 60), Rgb{250, 252, 255},
                          Rgb{150, 170, 200});
        }
    }
    return canvas;
}

}  // namespace vxcam::frame_art
