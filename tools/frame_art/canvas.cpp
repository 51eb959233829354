/*
 * Rasterises signed-distance shapes into a supersampled colour buffer and resolves that buffer to
 * pixels. Each shape builder returns a bounding box and a closure that is negative inside and
 * positive outside, and Union, Subtract and Intersect combine those closures with min and max. The
 * fill methods visit only the samples inside the shape's box, widened by a grow margin, and paint
 * each sample whose distance is at most that margin; a later fill overwrites earlier ones, sample
 * by sample. resolve then folds each kSuper x kSuper block into one pixel and keeps the two marker
 * colours out of every average.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace vxcam::frame_art {

namespace {

uint8_t Channel(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// p turned by -degrees about the origin: picture coordinates into a shape's own axes.
Point Unturn(Point p, double degrees) {
    // This is the transposed rotation matrix. At 90 degrees a point straight below the centre, (0,
    // 1), maps to (1, 0), which lies on the shape's own +x axis.
    const double c = std::cos(Radians(degrees));
    const double s = std::sin(Radians(degrees));
    return {p.x * c + p.y * s, -p.x * s + p.y * c};
}

Box Around(Point centre, double radius) {
    return {centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius};
}

Box Bounds(const std::vector<Point>& points, double margin) {
    // The box starts inverted so that the first point sets every edge; an empty list leaves it at
    // these values.
    Box box{1e9, 1e9, -1e9, -1e9};
    for (const Point& p : points) {
        box.x0 = std::min(box.x0, p.x - margin);
        box.y0 = std::min(box.y0, p.y - margin);
        box.x1 = std::max(box.x1, p.x + margin);
        box.y1 = std::max(box.y1, p.y + margin);
    }
    return box;
}

double RoundBoxDistance(Point q, double hw, double hh, double radius) {
    // dx and dy measure how far q lies past the inner rectangle, which is shrunk by radius on each
    // side. For hw=10, hh=5, radius 0: q=(12,0) gives 2, and q=(0,0) gives -5, the distance to the
    // nearer long edge.
    const double dx = std::abs(q.x) - (hw - radius);
    const double dy = std::abs(q.y) - (hh - radius);
    const double outside = Length({std::max(dx, 0.0), std::max(dy, 0.0)});
    return outside + std::min(std::max(dx, dy), 0.0) - radius;
}

// Distance from p to segment ab, and where along it (0..1) the nearest point lies.
std::pair<double, double> SegmentDistance(Point p, Point a, Point b) {
    const Point ab = b - a;
    const Point ap = p - a;
    const double lengthSquared = ab.x * ab.x + ab.y * ab.y;
    // This is the projection of p onto ab. A zero-length segment uses t=0, which makes the
    // distance the distance to a. For a=(0,0), b=(10,0), p=(15,3), t is 1.5, clamped to 1, and the
    // result is hypot(5,3).
    double t = lengthSquared > 0 ? (ap.x * ab.x + ap.y * ab.y) / lengthSquared : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return {Length(ap - ab * t), t};
}

}  // namespace

Rgb Mix(Rgb a, Rgb b, double t) {
    // Each channel is interpolated on its own. Mixing black and white at t=0.5 gives 127.5, and
    // lround rounds that to 128.
    return {Channel(a.r + (b.r - a.r) * t), Channel(a.g + (b.g - a.g) * t),
            Channel(a.b + (b.b - a.b) * t)};
}

Rgb Darker(Rgb c, double amount) { return Mix(c, Rgb{0, 0, 0}, amount); }
Rgb Lighter(Rgb c, double amount) { return Mix(c, Rgb{255, 255, 255}, amount); }

double Length(Point p) { return std::hypot(p.x, p.y); }

Point Polar(Point centre, double radius, double degrees) {
    return {centre.x + radius * std::cos(Radians(degrees)),
            centre.y + radius * std::sin(Radians(degrees))};
}

Shape Circle(Point centre, double radius) {
    return {Around(centre, radius), [=](Point p) { return Length(p - centre) - radius; }};
}

Shape Ring(Point centre, double inner, double outer) {
    return {Around(centre, outer), [=](Point p) {
                const double d = Length(p - centre);
                // d-outer is positive beyond the outer edge and inner-d is positive inside the
                // hole; in the band both are negative. For inner 5, outer 10, d 7, the result is
                // max(-3,-2) = -2.
                return std::max(d - outer, inner - d);
            }};
}

Shape Ellipse(Point centre, double rx, double ry, double degrees) {
    // The box uses the larger radius on both axes, so the ellipse fits inside it at any turn.
    return {Around(centre, std::max(rx, ry)), [=](Point p) {
                const Point q = Unturn(p - centre, degrees);
                // k0 is 1 on the edge, and k0*(k0-1)/k1 approximates the distance near the edge.
                // For rx=ry=r and q=(d,0) it gives exactly d-r. k1 is 0 only at the centre, where
                // the code returns -min(rx, ry) instead of dividing by zero.
                const double k0 = Length({q.x / rx, q.y / ry});
                const double k1 = Length({q.x / (rx * rx), q.y / (ry * ry)});
                if (k1 <= 0) {
                    return -std::min(rx, ry);
                }
                return k0 * (k0 - 1.0) / k1;
            }};
}

Shape Rect(double x0, double y0, double x1, double y1) { return RoundRect(x0, y0, x1, y1, 0); }

Shape RoundRect(double x0, double y0, double x1, double y1, double radius) {
    const Point centre{(x0 + x1) / 2, (y0 + y1) / 2};
    const double hw = (x1 - x0) / 2;
    const double hh = (y1 - y0) / 2;
    return {{x0, y0, x1, y1},
            [=](Point p) { return RoundBoxDistance(p - centre, hw, hh, radius); }};
}

Shape TurnedRoundRect(Point centre, double hw, double hh, double radius, double degrees) {
    // A half-diagonal radius covers the unrounded rectangle at any angle.
    return {Around(centre, Length({hw, hh})),
            [=](Point p) { return RoundBoxDistance(Unturn(p - centre, degrees), hw, hh, radius); }};
}

Shape Capsule(Point a, Point b, double radius) {
    // The distance to the segment minus radius; the box is both ends widened by radius.
    return {Bounds({a, b}, radius),
            [=](Point p) { return SegmentDistance(p, a, b).first - radius; }};
}

Shape Polygon(std::vector<Point> points) {
    const Box box = Bounds(points, 0);
    // The unsigned value is the distance to the nearest edge. The sign comes from an even-odd
    // count of edge crossings on a ray to the right, so overlapping loops cancel. Edge j->i wraps
    // from the last point to the first. The division runs only when the edge straddles p.y, so b.y
    // != a.y there. An empty list gives 1e18, which is outside everywhere.
    return {box, [pts = std::move(points)](Point p) {
                double best = 1e18;
                bool inside = false;
                const size_t n = pts.size();
                for (size_t i = 0, j = n - 1; i < n; j = i++) {
                    const Point a = pts[j];
                    const Point b = pts[i];
                    best = std::min(best, SegmentDistance(p, a, b).first);
                    if ((a.y > p.y) != (b.y > p.y) &&
                        p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) {
                        inside = !inside;
                    }
                }
                return inside ? -best : best;
            }};
}

Shape Polyline(std::vector<Point> points, double width) {
    return TaperedLine(std::move(points), width, width);
}

Shape TaperedLine(std::vector<Point> points, double w0, double w1) {
    const Box box = Bounds(points, std::max(w0, w1) / 2);
    // Width by the arc length along the line.
    std::vector<double> along(points.size(), 0.0);
    for (size_t i = 1; i < points.size(); ++i) {
        along[i] = along[i - 1] + Length(points[i] - points[i - 1]);
    }
    // A line with no length uses 1 here to avoid dividing by zero; s then stays 0, so the width is
    // w0.
    const double total = along.empty() || along.back() <= 0 ? 1.0 : along.back();
    return {box, [pts = std::move(points), along, total, w0, w1](Point p) {
                double best = 1e18;
                if (pts.size() == 1) {
                    // A single point becomes a disc of diameter w0.
                    return Length(p - pts[0]) - w0 / 2;
                }
                for (size_t i = 1; i < pts.size(); ++i) {
                    const auto [d, t] = SegmentDistance(p, pts[i - 1], pts[i]);
                    // s is the fraction of arc length at the nearest point. With two segments of
                    // length 10, w0=4, w1=0 and a nearest point midway along the second, s = 15/20
                    // = 0.75 and the width is 1. The min over all segments unions the tapered
                    // pieces.
                    const double s = (along[i - 1] + t * (along[i] - along[i - 1])) / total;
                    best = std::min(best, d - (w0 + (w1 - w0) * s) / 2);
                }
                return best;
            }};
}

Shape Superellipse(Point centre, double a, double b, double power) {
    return {{centre.x - a, centre.y - b, centre.x + a, centre.y + b}, [=](Point p) {
                const double u = std::abs(p.x - centre.x) / a;
                const double v = std::abs(p.y - centre.y) / b;
                const double k = std::pow(std::pow(u, power) + std::pow(v, power), 1.0 / power);
                // Not an exact distance: k is 1 on the edge and is scaled by the smaller
                // half-size. For a=b=10 and power 2, a point 15 from the centre on an axis gives
                // k=1.5 and a value of 5.
                return (k - 1.0) * std::min(a, b);
            }};
}

Shape Union(Shape a, Shape b) {
    const Box box{std::min(a.box.x0, b.box.x0), std::min(a.box.y0, b.box.y0),
                  std::max(a.box.x1, b.box.x1), std::max(a.box.y1, b.box.y1)};
    return {box, [da = std::move(a.distance), db = std::move(b.distance)](Point p) {
                return std::min(da(p), db(p));
            }};
}

// The result lies within a, so a's box is enough.
Shape Subtract(Shape a, Shape b) {
    const Box box = a.box;
    return {box, [da = std::move(a.distance), db = std::move(b.distance)](Point p) {
                return std::max(da(p), -db(p));
            }};
}

Shape Intersect(Shape a, Shape b) {
    // When the boxes do not overlap, this box is inverted, and the sign of the max still decides
    // each sample that paint reaches.
    const Box box{std::max(a.box.x0, b.box.x0), std::max(a.box.y0, b.box.y0),
                  std::min(a.box.x1, b.box.x1), std::min(a.box.y1, b.box.y1)};
    return {box, [da = std::move(a.distance), db = std::move(b.distance)](Point p) {
                return std::max(da(p), db(p));
            }};
}

// Gives steps+1 points including both ends, for example t = 0, 1/3, 2/3, 1 for steps 3. steps must
// be at least 1.
std::vector<Point> Bezier(Point p0, Point p1, Point p2, Point p3, int steps) {
    std::vector<Point> points;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double u = 1 - t;
        points.push_back(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) +
                         p3 * (t * t * t));
    }
    return points;
}

std::vector<Point> Spline(const std::vector<Point>& points, int steps) {
    std::vector<Point> out;
    if (points.size() < 2) {
        return points;
    }
    const size_t n = points.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        // At the ends the first or last point is repeated as the outer control point, so the curve
        // starts and ends on the given points.
        const Point p0 = points[i == 0 ? 0 : i - 1];
        const Point p1 = points[i];
        const Point p2 = points[i + 1];
        const Point p3 = points[std::min(i + 2, n - 1)];
        // t runs over [0,1), and t=0 reproduces p1 exactly. Together with the final push this
        // gives (n-1)*steps+1 points, for example 9 for 3 points at steps 4.
        for (int s = 0; s < steps; ++s) {
            const double t = double(s) / steps;
            const double t2 = t * t;
            const double t3 = t2 * t;
            out.push_back((p1 * 2 + (p2 - p0) * t + (p0 * 2 - p1 * 5 + p2 * 4 - p3) * t2 +
                           (p1 * 3 - p0 - p2 * 3 + p3) * t3) *
                          0.5);
        }
    }
    out.push_back(points.back());
    return out;
}

// The samples are row-major, 1920 wide and 1440 tall, and every one starts as the background.
Canvas::Canvas(Rgb background) : samples(size_t(kWidth) * kSuper * kHeight * kSuper, background) {}

template <class Paint>
void Canvas::paint(const Box& box, double grow, const std::function<double(Point)>& distance,
                   Paint&& paintSample) {
    const int width = kWidth * kSuper;
    const int height = kHeight * kSuper;
    // Sample sx covers x in [sx/kSuper, (sx+1)/kSuper). The range is widened by grow and by one
    // sample each side, then clipped. For box.x0=10 and grow 0 this starts at 29.
    const int sx0 = std::max(0, int(std::floor((box.x0 - grow) * kSuper)) - 1);
    const int sy0 = std::max(0, int(std::floor((box.y0 - grow) * kSuper)) - 1);
    const int sx1 = std::min(width - 1, int(std::ceil((box.x1 + grow) * kSuper)) + 1);
    const int sy1 = std::min(height - 1, int(std::ceil((box.y1 + grow) * kSuper)) + 1);
    for (int sy = sy0; sy <= sy1; ++sy) {
        for (int sx = sx0; sx <= sx1; ++sx) {
            // Sample centres; with kSuper 3 they sit at 1/6, 1/2 and 5/6 within a pixel.
            const Point p{(sx + 0.5) / kSuper, (sy + 0.5) / kSuper};
            if (distance(p) <= grow) {
                paintSample(samples[size_t(sy) * width + sx], p);
            }
        }
    }
}

void Canvas::fill(const Shape& shape, Rgb colour) { fillGrown(shape, 0, colour); }

void Canvas::fill(const Shape& shape, Rgb colour, Rgb outline, double width) {
    // The outline is painted out to +width/2, then the fill painted at -width/2 covers its inner
    // part. For width 4 this leaves a band from -2 to 2 around the edge.
    fillGrown(shape, width / 2, outline);
    fillGrown(shape, -width / 2, colour);
}

void Canvas::fill(const Shape& shape, const std::function<Rgb(Point)>& paintAt) {
    paint(shape.box, 0, shape.distance, [&](Rgb& sample, Point p) { sample = paintAt(p); });
}

void Canvas::fillGrown(const Shape& shape, double grow, Rgb colour) {
    paint(shape.box, grow, shape.distance, [&](Rgb& sample, Point) { sample = colour; });
}

void Canvas::fillPixels(const Shape& shape, Rgb colour) {
    // Every sample within a pixel's reach of the shape is visited; it is painted when its
    // pixel's centre is inside.
    paint(shape.box, 1.0, shape.distance, [&](Rgb& sample, Point p) {
        // A sample is under half a pixel from its pixel's centre, so grow 1 reaches every sample
        // of a pixel whose centre is inside. All samples of that pixel share one decision, which
        // gives a hard edge.
        const Point centre{std::floor(p.x) + 0.5, std::floor(p.y) + 0.5};
        if (shape.distance(centre) <= 0) {
            sample = colour;
        }
    });
}

std::vector<Rgb> Canvas::resolve() const {
    std::vector<Rgb> out(size_t(kWidth) * kHeight);
    const int width = kWidth * kSuper;
    const int all = kSuper * kSuper;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            int keys = 0;
            int lenses = 0;
            int others = 0;
            int sum[3] = {0, 0, 0};
            for (int sy = 0; sy < kSuper; ++sy) {
                for (int sx = 0; sx < kSuper; ++sx) {
                    const Rgb s = samples[size_t(y * kSuper + sy) * width + x * kSuper + sx];
                    if (s == kKey) {
                        ++keys;
                    } else if (s == kLens) {
                        ++lenses;
                    } else {
                        ++others;
                        sum[0] += s.r;
                        sum[1] += s.g;
                        sum[2] += s.b;
                    }
                }
            }
            Rgb pixel;
            // With 9 samples, key needs at least 5. With 4 key, 4 lens and 1 other sample, neither
            // marker branch applies and the pixel takes the one other colour.
            if (2 * keys >= all && keys >= lenses) {
                pixel = kKey;
            } else if (2 * lenses >= all || others == 0) {
                // When every sample is a marker, ties go to lens.
                pixel = lenses >= keys ? kLens : kKey;
            } else {
                // Adding others/2 rounds the mean: samples 100 and 101 give (201+1)/2 = 101.
                pixel = {uint8_t((sum[0] + others / 2) / others),
                         uint8_t((sum[1] + others / 2) / others),
                         uint8_t((sum[2] + others / 2) / others)};
                // A mean that lands exactly on a marker colour is moved one step off it, so only
                // marker samples produce marker pixels.
                if (pixel == kKey) {
                    pixel.b = 254;
                } else if (pixel == kLens) {
                    pixel.g = 254;
                }
            }
            out[size_t(y) * kWidth + x] = pixel;
        }
    }
    return out;
}

}  // namespace vxcam::frame_art
