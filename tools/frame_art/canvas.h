#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// A small rasteriser for the frame artwork. Shapes are signed-distance functions over picture
// coordinates (x to the right, y downwards, pixel (i, j) covering [i, i+1) x [j, j+1)); the
// canvas keeps kSuper x kSuper samples a pixel and averages them when it resolves, except for
// the two marker colours (key and lens), which are never blended with anything.
namespace vxcam::frame_art {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Where the live picture shows through.
inline constexpr Rgb kKey{0, 0, 255};
// Where the magnified inset goes (frame 9 only).
inline constexpr Rgb kLens{0, 255, 0};

// Blends a towards b by t (0..1).
Rgb Mix(Rgb a, Rgb b, double t);
Rgb Darker(Rgb c, double amount);
Rgb Lighter(Rgb c, double amount);

struct Point {
    double x = 0;
    double y = 0;
};

inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }
double Length(Point p);
// The point at `radius` from `centre` in direction `degrees` (0 to the right, 90 down).
Point Polar(Point centre, double radius, double degrees);

struct Box {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};

// A region: negative inside, positive outside; the value approximates the distance to the
// edge, which is what outlines use.
struct Shape {
    Box box;
    std::function<double(Point)> distance;
};

Shape Circle(Point centre, double radius);
Shape Ring(Point centre, double inner, double outer);
Shape Ellipse(Point centre, double rx, double ry, double degrees = 0);
Shape Rect(double x0, double y0, double x1, double y1);
Shape RoundRect(double x0, double y0, double x1, double y1, double radius);
// A rounded rectangle of half sizes hw x hh around `centre`, turned by `degrees`.
Shape TurnedRoundRect(Point centre, double hw, double hh, double radius, double degrees);
Shape Capsule(Point a, Point b, double radius);
Shape Polygon(std::vector<Point> points);
// A thick open line through the points.
Shape Polyline(std::vector<Point> points, double width);
// A line through the points whose width goes from w0 at the first to w1 at the last.
Shape TaperedLine(std::vector<Point> points, double w0, double w1);
// |x/a|^n + |y/b|^n <= 1: the bulging rectangle of an old picture tube.
Shape Superellipse(Point centre, double a, double b, double power);
Shape Union(Shape a, Shape b);
Shape Subtract(Shape a, Shape b);
Shape Intersect(Shape a, Shape b);

// Points of a cubic Bezier curve, `steps` segments.
std::vector<Point> Bezier(Point p0, Point p1, Point p2, Point p3, int steps);
// Points of the smooth curve through the given points (Catmull-Rom), `steps` per span.
std::vector<Point> Spline(const std::vector<Point>& points, int steps);

class Canvas {
  public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kSuper = 3;

    explicit Canvas(Rgb background);

    void fill(const Shape& shape, Rgb colour);
    // Fills with the outline colour out to width/2 beyond the edge and with `colour` from
    // width/2 inside it.
    void fill(const Shape& shape, Rgb colour, Rgb outline, double width);
    void fill(const Shape& shape, const std::function<Rgb(Point)>& paint);
    // Paints where the shape's distance is at most `grow`.
    void fillGrown(const Shape& shape, double grow, Rgb colour);
    // Paints whole pixels whose centre lies in the shape, without smoothing the edge: for
    // dense texture, where smooth edges would cost much in the compressed data and show
    // little.
    void fillPixels(const Shape& shape, Rgb colour);

    // The resolved picture, top row first, kWidth x kHeight pixels. A pixel is the key (or
    // lens) colour when at least half of its samples are; otherwise it is the mean of its
    // other samples, and it is never exactly one of the two marker colours.
    std::vector<Rgb> resolve() const;

  private:
    template <class Paint>
    void paint(const Box& box, double grow, const std::function<double(Point)>& distance,
               Paint&& paintSample);

    std::vector<Rgb> samples;
};

}  // namespace vxcam::frame_art
