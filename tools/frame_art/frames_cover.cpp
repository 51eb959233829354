// The frames that cover the picture wherever they are not key.
#include <algorithm>
#include <cmath>
#include <string>

#include "font.h"
#include "frames.h"
#include "motifs.h"

namespace vxcam::frame_art {

namespace {

// ---- Frame 3 ----------------------------------------------------------------------------

void DrawKnob(Canvas& canvas, Point centre, double pointer) {
    // Ten tick marks sweep the dial at 135, 165, … 405 degrees, 270 degrees in all, so the last
    // tick lands on the angle of 45; each runs from radius 29 to 34, just outside the knob body of
    // radius 25.
    for (int i = 0; i <= 9; ++i) {
        const double a = 135 + i * 30;
        canvas.fill(Capsule(Polar(centre, 29, a), Polar(centre, 34, a), 1.2), Rgb{70, 60, 50});
    }
    // Knob body first, then a lighter cap of radius 18 and a highlight shifted 4 up and left, each
    // painted over the one before.
    canvas.fill(Circle(centre, 25), Rgb{45, 40, 38}, Rgb{20, 18, 16}, 2);
    canvas.fill(Circle(centre, 18), Rgb{95, 88, 80});
    canvas.fill(Circle(centre + Point{-4, -4}, 9), Rgb{125, 118, 110});
    // The pointer starts at radius 4 so the middle of the cap stays clear; the two callers turn it
    // to 200 and 330 degrees.
    canvas.fill(Capsule(Polar(centre, 4, pointer), Polar(centre, 22, pointer), 2),
                Rgb{235, 230, 215});
}

// ---- Frame 7 ----------------------------------------------------------------------------

// A word of plausible letters.
std::string Word(Random& random) {
    // Letters repeat to weight the draw: E appears five times and B once, so E is picked five
    // times as often.
    static constexpr char kLetters[] = "EEEEETTTAAAOOOIIINNNSSSHHRRDDLLUCMWFGYPB";
    const int length = 2 + random.below(7);
    std::string word;
    for (int i = 0; i < length; ++i) {
        // sizeof counts the string's terminating null, so one is taken off to keep every pick
        // among the letters.
        word += kLetters[random.below(int(sizeof(kLetters)) - 1)];
    }
    return word;
}

// Fills a column with lines of small print, in paragraphs.
void DrawColumn(Canvas& canvas, Random& random, double x0, double x1, double y0, double y1) {
    const TextStyle print = Lettering(1, 1, Rgb{45, 45, 45});
    // advance is the width of one character cell plus its one-pixel gap at this scale; columns is
    // how many such cells fit between x0 and x1 counted inclusively, the line's limit in
    // characters.
    const double advance = (kGlyphWidth + 1) * print.scaleX;
    const int columns = int((x1 - x0 + 1) / advance);
    bool indent = false;
    // Lines are 10 pixels apart, and a line is drawn only while a full glyph height still fits
    // above y1.
    for (double y = y0; y + kGlyphHeight <= y1; y += 10) {
        std::string line = indent ? "  " : "";
        indent = false;
        // Words are added until the next one would take the line past columns characters; the word
        // that does not fit is dropped, not carried over to the next line.
        while (true) {
            const std::string word = Word(random);
            if (int(line.size() + word.size()) > columns) {
                break;
            }
            line += word + " ";
        }
        if (random.next() < 0.12) {
            // Last line of a paragraph: shorter, and the next one is indented.
            line.resize(line.size() / 2);
            indent = true;
        }
        DrawText(canvas, {x0, y}, line, print);
    }
}

// ---- Frame 9 ----------------------------------------------------------------------------

constexpr Point kLensCentre{298, 318};
// Centre row 318 is in display order; stored bottom row first in 480 rows it becomes row 479 - 318
// = 161, within half a row of the centre CheckFrameFile uses. Radius 109 stays inside that check's
// radius of 110, so the kLens disc passes the lens test.
constexpr double kLensRadius = 109;
// The handle's angle serves twice: it orients the Placement that positions the handle's parts, and
// it turns every handle-aligned rectangle.
constexpr double kHandleDegrees = -32;

}  // namespace

Canvas DrawTelevision() {
    // The wallpaper colour is also the canvas background, so it shows between the stripes.
    const Rgb wall{226, 212, 178};
    Canvas canvas(wall);
    // Striped wallpaper with a small diamond between the stripes.
    for (double x = 0; x < 640; x += 44) {
        // Stripes repeat every 44 pixels and are 16 wide; the diamonds sit at x + 30, midway
        // across the 28-pixel gap, and repeat every 44 pixels down.
        canvas.fill(Rect(x, 0, x + 16, 432), Rgb{215, 198, 160});
        for (double y = 22; y < 432; y += 44) {
            canvas.fill(Polygon({{x + 30, y - 5}, {x + 35, y}, {x + 30, y + 5}, {x + 25, y}}),
                        Rgb{196, 170, 130});
        }
    }
    // Skirting board and floorboards.
    canvas.fill(Rect(0, 424, 640, 442), Rgb{245, 240, 228});
    // This dark line covers the skirting board's bottom two pixels and meets the floor at 443.
    canvas.fill(Rect(0, 440, 640, 443), Rgb{170, 160, 140});
    canvas.fill(Rect(0, 443, 640, 480), Rgb{150, 100, 60});
    for (double y : {455.0, 468.0}) {
        canvas.fill(Rect(0, y, 640, y + 1.5), Rgb{110, 70, 40});
    }
    // Board joints fall in three staggered rows, 130 apart, at x, x + 65 and x + 30 in the first,
    // second and third rows.
    for (double x = 40; x < 640; x += 130) {
        canvas.fill(Rect(x, 443, x + 1.5, 455), Rgb{110, 70, 40});
        canvas.fill(Rect(x + 65, 456, x + 66.5, 468), Rgb{110, 70, 40});
        canvas.fill(Rect(x + 30, 469, x + 31.5, 480), Rgb{110, 70, 40});
    }
    // A low dark ellipse across the floor under the set, painted before the legs so they stand on
    // it.
    canvas.fill(Ellipse({320, 458}, 300, 10), Rgb{105, 68, 40});

    const Rgb wood{150, 92, 48};
    const Rgb woodDark{72, 42, 22};
    // Legs.
    for (double side : {-1.0, 1.0}) {
        // Legs are painted before the cabinet, whose lower edge is at 436, so the cabinet hides
        // the leg tops that start at 430.
        canvas.fill(TaperedLine({{320 + side * 232, 430}, {320 + side * 258, 474}}, 20, 11),
                    Rgb{110, 66, 34}, woodDark, 3);
        canvas.fill(TaperedLine({{320 + side * 170, 430}, {320 + side * 178, 458}}, 16, 9),
                    Rgb{92, 55, 28}, woodDark, 3);
    }
    // Rabbit-ear antenna on a dome.
    for (double side : {-1.0, 1.0}) {
        // The two rods end at slightly different heights: 10 on the right, 16 on the left.
        const Point top{320 + side * 150, side > 0 ? 10.0 : 16.0};
        // Each rod starts at (320, 86), inside the dome painted next, which hides the rod's lower
        // end.
        canvas.fill(Capsule({320, 86}, top, 2.8), Rgb{200, 200, 210}, Rgb{70, 70, 80}, 1.8);
        canvas.fill(Circle(top, 5.5), Rgb{210, 210, 220}, Rgb{70, 70, 80}, 1.8);
    }
    // Intersecting the ellipse centred at y 100 with a box that ends at y 100 keeps only its upper
    // half, a dome 100 wide and 26 high.
    canvas.fill(Intersect(Ellipse({320, 100}, 50, 26), Rect(260, 60, 380, 100)), Rgb{60, 60, 66},
                Rgb{25, 25, 28}, 3);
    canvas.fill(Ellipse({306, 86}, 14, 5, -12), Rgb{110, 110, 118});
    // Cabinet.
    canvas.fill(RoundRect(36, 98, 604, 436, 26), wood, woodDark, 5);
    canvas.fill(RoundRect(46, 104, 594, 110, 3), Rgb{185, 128, 75});
    for (double y : {118.0, 150.0, 300.0, 380.0}) {
        canvas.fill(Polyline({{48, y}, {200, y + 3}, {400, y - 2}, {592, y + 2}}, 1.2),
                    Rgb{128, 76, 38});
    }
    // Screen in its bezel.
    canvas.fill(RoundRect(58, 120, 458, 420, 34), Rgb{58, 52, 48}, Rgb{30, 26, 24}, 3);
    // Both screen shapes are centred on the bezel: (58 + 458) / 2 = 258 and (120 + 420) / 2 = 270.
    // The dark shape is 8 pixels larger each way than the key shape painted over it, which leaves
    // a dark border round the screen.
    canvas.fill(Superellipse({258, 270}, 192, 144, 4.2), Rgb{25, 25, 25});
    // The key area is where the picture shows through the set.
    canvas.fill(Superellipse({258, 270}, 184, 136, 4.2), kKey);
    // Control panel: maker's name, two knobs, speaker grille.
    canvas.fill(RoundRect(474, 120, 584, 420, 12), Rgb{205, 192, 165}, Rgb{110, 95, 75}, 3);
    TextStyle brand = Lettering(2.6, 2.6, Rgb{170, 120, 30});
    brand.smooth = true;
    DrawTextCentred(canvas, 529, 134, "ORION", brand);
    DrawKnob(canvas, {529, 196}, 200);
    DrawKnob(canvas, {529, 274}, 330);
    TextStyle label = Lettering(1, 1, Rgb{80, 70, 55});
    DrawTextCentred(canvas, 529, 230, "CHANNEL", label);
    DrawTextCentred(canvas, 529, 308, "VOLUME", label);
    // Nine grille slats, at y 330, 339, … 402.
    for (double y = 330; y < 408; y += 9) {
        canvas.fill(RoundRect(490, y, 568, y + 4.5, 2.2), Rgb{70, 58, 45});
    }
    return canvas;
}

Canvas DrawMagazineCover() {
    // The canvas starts as key, so only the lettering and the barcode cover the picture.
    Canvas canvas(kKey);
    const Rgb white{255, 255, 255};
    const Rgb yellow{255, 220, 40};
    const Rgb red{220, 30, 45};
    const Rgb black{18, 18, 18};
    auto style = [&](double scale, Rgb colour) {
        TextStyle s = Lettering(scale, scale, colour);
        // Lettering from scale 2.5 up is smooth; from scale 3 up it gets the heavier 2.5-pixel
        // outline, and below that 1.6.
        s.smooth = scale >= 2.5;
        s.outlineWidth = scale >= 3 ? 2.5 : 1.6;
        s.outline = black;
        return s;
    };
    // Masthead.
    TextStyle masthead = Lettering(17, 13.5, red);
    masthead.smooth = true;
    masthead.outlineWidth = 3.5;
    masthead.outline = white;
    masthead.shadowOffset = {5, 5};
    masthead.shadow = Rgb{40, 10, 15};
    DrawTextCentred(canvas, 320, 8, "VISTA", masthead);
    DrawText(canvas, {18, 112}, "NO. 42  MAY 2024", style(1.8, white));
    DrawTextRight(canvas, 622, 112, "$4.99", style(1.8, white));
    // Cover lines down the left.
    DrawText(canvas, {18, 148}, "TOP 10", style(6, yellow));
    DrawText(canvas, {18, 200}, "BEACHES", style(3.5, white));
    DrawText(canvas, {18, 232}, "FOR SUMMER", style(2.2, white));
    DrawText(canvas, {18, 268}, "STYLE", style(4.5, yellow));
    DrawText(canvas, {18, 308}, "WHAT TO WEAR", style(2.2, white));
    DrawText(canvas, {18, 328}, "THIS SEASON", style(2.2, white));
    // and down the right.
    TextStyle exclusive = style(2.6, red);
    // EXCLUSIVE keeps the style's red fill but swaps its black outline for white.
    exclusive.outline = white;
    DrawTextRight(canvas, 622, 148, "EXCLUSIVE", exclusive);
    DrawTextRight(canvas, 622, 172, "THE STAR", style(4.2, white));
    DrawTextRight(canvas, 622, 208, "SPEAKS OUT", style(3, white));
    DrawTextRight(canvas, 622, 262, "50 RECIPES", style(3.2, yellow));
    DrawTextRight(canvas, 622, 290, "QUICK & EASY", style(2.2, white));
    // Across the bottom.
    DrawText(canvas, {18, 378}, "THE BIG", style(3, white));
    DrawText(canvas, {18, 406}, "TRAVEL ISSUE", style(5, yellow));
    DrawText(canvas, {18, 452}, "PLUS: GADGETS, BOOKS & MORE", style(1.8, white));
    // Barcode.
    canvas.fill(Rect(520, 392, 624, 468), white, black, 1.5);
    Random random(4);
    // Each step draws a bar w wide and moves on by w plus a gap of at least one more pixel; the
    // loop ends once x reaches 614, inside the white box that ends at 624.
    for (double x = 528; x < 614;) {
        const double w = 1 + random.below(3);
        // Bars at the two ends and within 2 pixels of x 570 reach down to 456; the others stop at
        // 451.
        const bool guard = x < 531 || x > 611 || std::abs(x - 570) < 2;
        canvas.fill(Rect(x, 398, x + w, guard ? 456 : 451), black);
        x += w + 1 + random.below(3);
    }
    // The digits are centred at 572, the middle of the box: (520 + 624) / 2.
    DrawTextCentred(canvas, 572, 456, "4 012345 67890", Lettering(1, 1, black));
    return canvas;
}

Canvas DrawWantedPoster() {
    const Rgb mortar{188, 178, 162};
    // The mortar colour fills the canvas and shows through the 4-pixel gaps left between bricks.
    Canvas canvas(mortar);
    Random random(5);
    // Brick wall.
    for (int row = 0; row < 17; ++row) {
        // Rows are 30 pixels apart starting at -8, so 17 rows cover -8 to 502 and the wall runs
        // past both the top and the bottom edge.
        const double y = row * 30 - 8;
        // Even rows start at -32 and odd rows at -64, half a 64-pixel brick apart, which staggers
        // the joints; starting left of 0 keeps the left edge covered.
        for (double x = (row % 2 == 0 ? -32 : -64); x < 640; x += 64) {
            // Each brick's colour is a random blend of the two reds; its top 2 pixels are then
            // lightened, its bottom 2 darkened, and three dark pits are scattered on it.
            const Rgb brick = Mix(Rgb{165, 72, 48}, Rgb{120, 50, 38}, random.next());
            canvas.fill(Rect(x + 2, y + 2, x + 62, y + 28), brick);
            canvas.fill(Rect(x + 2, y + 2, x + 62, y + 4), Lighter(brick, 0.2));
            canvas.fill(Rect(x + 2, y + 26, x + 62, y + 28), Darker(brick, 0.25));
            for (int i = 0; i < 3; ++i) {
                canvas.fill(Circle({x + random.range(8, 56), y + random.range(8, 22)},
                                   random.range(1, 2.2)),
                            Darker(brick, 0.3));
            }
        }
    }
    // The poster: ragged paper with a shadow, held by four nails.
    std::vector<Point> edge;
    const double x0 = 134;
    const double y0 = 14;
    const double x1 = 506;
    const double y1 = 468;
    // The outline runs clockwise: top left to right, right side down, bottom right to left, left
    // side up. It places a point every 12 pixels, each jittered by up to 2 across the edge.
    for (double x = x0; x < x1; x += 12) {
        edge.push_back({x, y0 + random.range(-2, 2)});
    }
    for (double y = y0; y < y1; y += 12) {
        edge.push_back({x1 + random.range(-2, 2), y});
    }
    for (double x = x1; x > x0; x -= 12) {
        edge.push_back({x, y1 + random.range(-2, 2)});
    }
    for (double y = y1; y > y0; y -= 12) {
        edge.push_back({x0 + random.range(-2, 2), y});
    }
    // The shadow is the same outline shifted 7 right and 8 down, painted before the sheet so only
    // its offset part shows.
    std::vector<Point> shadow;
    for (const Point& p : edge) {
        shadow.push_back(p + Point{7, 8});
    }
    canvas.fill(Polygon(shadow), Rgb{70, 40, 32});
    const Rgb paper{234, 214, 168};
    const Shape sheet = Polygon(edge);
    canvas.fill(sheet, paper, Rgb{170, 140, 95}, 2);
    // Seven lighter stains, each clipped to the sheet so none spills onto the wall.
    for (int i = 0; i < 7; ++i) {
        canvas.fill(
            Intersect(Ellipse({random.range(x0, x1), random.range(y0, y1)}, random.range(20, 50),
                              random.range(12, 30), random.range(0, 180)),
                      sheet),
            Rgb{224, 200, 150});
    }
    // Folded top-right corner.
    canvas.fill(Polygon({{x1 - 34, y0 - 2}, {x1 + 2, y0 - 2}, {x1 + 2, y0 + 34}}), mortar);
    // The mortar triangle just painted erased the sheet's top-right 34 pixels; this flap is the
    // paper turned down into that gap.
    canvas.fill(Polygon({{x1 - 34, y0 - 1}, {x1 + 1, y0 + 34}, {x1 - 30, y0 + 30}}),
                Rgb{205, 182, 135}, Rgb{150, 120, 80}, 1.5);
    // The top-right nail sits at x1 - 40 rather than x1 - 12, clear of the 34-pixel fold.
    for (const Point& nail : {Point{x0 + 12, y0 + 12}, Point{x1 - 40, y0 + 12},
                              Point{x0 + 12, y1 - 12}, Point{x1 - 12, y1 - 12}}) {
        canvas.fill(Circle(nail, 5), Rgb{95, 95, 100}, Rgb{40, 40, 45}, 1.5);
        canvas.fill(Circle(nail + Point{-1.5, -1.5}, 1.8), Rgb{200, 200, 205});
    }
    const Rgb ink{66, 38, 22};
    TextStyle wanted = Lettering(9.6, 10, ink);
    wanted.smooth = true;
    DrawTextCentred(canvas, 320, 30, "WANTED", wanted);
    TextStyle small = Lettering(2.2, 2.2, ink);
    DrawTextCentred(canvas, 320, 108, "DEAD OR ALIVE", small);
    canvas.fill(Rect(160, 114, 212, 116.5), ink);
    canvas.fill(Rect(428, 114, 480, 116.5), ink);
    // The photo.
    canvas.fill(Rect(189, 127, 451, 337), ink);
    canvas.fill(Rect(196, 134, 444, 330), kKey);
    TextStyle reward = Lettering(6.4, 6.4, ink);
    reward.smooth = true;
    DrawTextCentred(canvas, 320, 346, "REWARD", reward);
    TextStyle amount = Lettering(7, 7, Rgb{130, 30, 20});
    amount.smooth = true;
    DrawTextCentred(canvas, 320, 398, "$5,000", amount);
    DrawTextCentred(canvas, 320, 454, "SHERIFF'S OFFICE", Lettering(1.3, 1.3, ink));
    return canvas;
}

Canvas DrawScope() {
    Canvas canvas(Rgb{8, 8, 10});
    // The view of radius 222 about (320, 240) spans y 18 to 462, and the rings outside it reach
    // radius 240, the full canvas height.
    const Point c{320, 240};
    const double r = 222;
    canvas.fill(Circle(c, r + 18), Rgb{34, 36, 40});
    canvas.fill(Circle(c, r + 12), Rgb{18, 19, 22});
    canvas.fill(Circle(c, r + 4), Rgb{0, 0, 0});
    const Shape view = Circle(c, r);
    // Only this disc is key; everything outside it shows as the dark housing.
    canvas.fill(view, kKey);
    const Rgb line{0, 0, 0};
    // Fine crosshair, heavy posts towards the edge.
    canvas.fill(Intersect(Rect(c.x - r, c.y - 1, c.x + r, c.y + 1), view), line);
    canvas.fill(Intersect(Rect(c.x - 1, c.y - r, c.x + 1, c.y + r), view), line);
    // Heavy posts 9 pixels thick: the left, right and bottom posts end 118 from the centre, the
    // top post 160 from it.
    canvas.fill(Intersect(Rect(c.x - r, c.y - 4.5, c.x - 118, c.y + 4.5), view), line);
    canvas.fill(Intersect(Rect(c.x + 118, c.y - 4.5, c.x + r, c.y + 4.5), view), line);
    canvas.fill(Intersect(Rect(c.x - 4.5, c.y + 118, c.x + 4.5, c.y + r), view), line);
    canvas.fill(Intersect(Rect(c.x - 4.5, c.y - r, c.x + 4.5, c.y - 160), view), line);
    // Range marks along the fine lines.
    for (int i = -5; i <= 5; ++i) {
        if (i == 0) {
            continue;
        }
        const double d = i * 20.0;
        // In C++, -5 % 5 is 0, so the marks at both -100 and +100 get the longer half-length of 9;
        // the rest use 5.
        const double half = i % 5 == 0 ? 9 : 5;
        canvas.fill(Rect(c.x + d - 1, c.y - half, c.x + d + 1, c.y + half), line);
        canvas.fill(Rect(c.x - half, c.y + d - 1, c.x + half, c.y + d + 1), line);
    }
    canvas.fill(Ring(c, 13, 15), line);
    canvas.fill(Circle(c, 2.5), Rgb{200, 20, 20});
    // A few readings in the dark margin.
    TextStyle hud = Lettering(2, 2, Rgb{80, 120, 80});
    // The readings sit in the corners, beyond the scope's outer ring: (14, 14) lies about 380 from
    // the centre.
    DrawText(canvas, {14, 14}, "ZOOM 8X", hud);
    DrawTextRight(canvas, 626, 14, "REC", Lettering(2, 2, Rgb{170, 40, 40}));
    canvas.fill(Circle({575, 21}, 6), Rgb{200, 40, 40});
    DrawText(canvas, {14, 452}, "RANGE 250 M", hud);
    DrawTextRight(canvas, 626, 452, "N 045", hud);
    return canvas;
}

Canvas DrawNewspaper() {
    const Rgb paper{240, 236, 224};
    const Rgb black{22, 22, 22};
    Canvas canvas(paper);
    Random random(7);
    TextStyle masthead = Lettering(5.4, 6, black);
    masthead.smooth = true;
    DrawTextCentred(canvas, 320, 10, "THE DAILY COURIER", masthead);
    // A double rule under the masthead: 3 pixels at y 60, then 1 pixel at y 66.
    canvas.fill(Rect(16, 60, 624, 63), black);
    canvas.fill(Rect(16, 66, 624, 67), black);
    const TextStyle print = Lettering(1, 1, Rgb{45, 45, 45});
    DrawText(canvas, {18, 71}, "VOL. CXII  NO. 42", print);
    DrawTextCentred(canvas, 320, 71, "MONDAY, MAY 13, 2024", print);
    DrawTextRight(canvas, 622, 71, "PRICE 10 CENTS", print);
    canvas.fill(Rect(16, 81, 624, 82), black);
    TextStyle headline = Lettering(3.3, 4.4, black);
    headline.smooth = true;
    DrawTextCentred(canvas, 320, 89, "MYSTERY GUEST CAUGHT ON CAMERA", headline);
    canvas.fill(Rect(16, 125, 624, 126), Rgb{120, 120, 120});
    // The photo, its caption and the story under it.
    canvas.fill(Rect(17, 131, 391, 373), black);
    // A 1-pixel black frame round a key photo 372 by 240.
    canvas.fill(Rect(18, 132, 390, 372), kKey);
    DrawText(canvas, {18, 378}, "OUR CAMERA CAUGHT THE VISITOR ON MONDAY NIGHT.", print);
    canvas.fill(Rect(16, 389, 392, 390), Rgb{120, 120, 120});
    // All four columns draw their words from one Random seeded with 7, so changing the order, size
    // or number of columns changes the words of every later column.
    DrawColumn(canvas, random, 18, 198, 394, 474);
    DrawColumn(canvas, random, 210, 390, 394, 474);
    // A 1-pixel grey rule centred at x 204, in the gutter between the first column's right edge at
    // 198 and the second column's left edge at 210.
    canvas.fill(Rect(203.5, 394, 204.5, 472), Rgb{150, 150, 150});
    // The right-hand column: two short stories.
    canvas.fill(Rect(397, 131, 398, 472), Rgb{150, 150, 150});
    TextStyle subhead = Lettering(2, 2, black);
    subhead.smooth = true;
    DrawText(canvas, {404, 132}, "TOWN HALL VOTE", subhead);
    DrawColumn(canvas, random, 404, 624, 152, 300);
    canvas.fill(Rect(404, 302, 622, 303), Rgb{150, 150, 150});
    DrawText(canvas, {404, 310}, "WEATHER", subhead);
    DrawText(canvas, {404, 330}, "SUNNY, LATER SHOWERS. HIGH 21", print);
    DrawColumn(canvas, random, 404, 624, 344, 474);
    return canvas;
}

Canvas DrawMagnifier() {
    // The canvas starts as key; the handle, rim, lens disc and hand are painted over it, and
    // everything else shows the picture.
    Canvas canvas(kKey);
    // Along the handle: u from the lens centre outwards, v across it (positive below right).
    const Placement handle{kLensCentre, kHandleDegrees};
    // turn tilts each handle-aligned rectangle to match the handle's placement.
    const double turn = kHandleDegrees;
    // Handle: turned wood between a brass collar and a brass end cap.
    const Rgb brass{205, 165, 70};
    const Rgb brassLine{110, 80, 25};
    // The wood is centred at u 276; the brass end cap at u 384 and the collar at u 146 sit at its
    // two ends.
    canvas.fill(TurnedRoundRect(handle(276, 0), 112, 17, 16, turn), Rgb{112, 44, 28},
                Rgb{50, 18, 10}, 3);
    // A thin lighter strip along the wood, 8 off its centre line, as a shine.
    canvas.fill(TurnedRoundRect(handle(276, -8), 104, 3, 3, turn), Rgb{172, 90, 62});
    canvas.fill(TurnedRoundRect(handle(384, 0), 7, 17, 4, turn), brass, brassLine, 2.5);
    canvas.fill(TurnedRoundRect(handle(146, 0), 24, 14, 4, turn), brass, brassLine, 2.5);
    // Two grooves across the collar, at u 132 and u 160, each 14 from its centre at 146.
    for (double u : {132.0, 160.0}) {
        canvas.fill(Capsule(handle(u, -12), handle(u, 12), 1.2), Rgb{130, 95, 35});
    }
    canvas.fill(TurnedRoundRect(handle(146, -6), 20, 2.5, 2, turn), Rgb{245, 220, 140});
    // Rim, lit from the upper left.
    canvas.fill(Circle(kLensCentre, kLensRadius + 21), Rgb{30, 30, 34});
    // The blend factor grows toward the upper left, where the centre minus p is positive in both x
    // and y. A point 100 left and 100 up gives light 0.8, so the factor clamps to 1. A point 100
    // right and 100 down gives -0.8, so it clamps to 0.
    canvas.fill(Ring(kLensCentre, kLensRadius + 3, kLensRadius + 18), [](Point p) {
        const double light = ((kLensCentre.x - p.x) + (kLensCentre.y - p.y)) / 250.0;
        return Mix(Rgb{95, 98, 108}, Rgb{215, 218, 228}, std::clamp(0.5 + light, 0.0, 1.0));
    });
    // A dark groove from radius 121 to 123 splits the rim into two bands.
    canvas.fill(Ring(kLensCentre, kLensRadius + 12, kLensRadius + 14), Rgb{60, 62, 70});
    // CheckFrameFile looks for this disc: frame 9 fails if no lens-coloured pixel remains or if
    // any lies outside that check's disc of radius 110.
    canvas.fill(Circle(kLensCentre, kLensRadius), kLens);

    // The hand, seen from its back: sleeve and wrist off to the right, a fist of four
    // fingers round the handle, the thumb laid along it towards the lens.
    const Rgb skin{243, 198, 160};
    const Rgb skinShade{222, 168, 130};
    const Rgb skinLine{135, 78, 55};
    // The wrist is placed in handle coordinates, 300 along and 62 across; the sleeve capsules are
    // then placed by fixed canvas offsets from it.
    const Point wrist = handle(300, 62);
    canvas.fill(Capsule(wrist, wrist + Point{200, 70}, 40), skin, skinLine, 3);
    const Rgb sleeve{70, 88, 150};
    const Rgb sleeveLine{30, 38, 70};
    canvas.fill(Capsule(wrist + Point{90, 32}, wrist + Point{260, 90}, 56), sleeve, sleeveLine, 3);
    // A darker short capsule at the sleeve's near end, painted after the sleeve so it lies on top.
    canvas.fill(Capsule(wrist + Point{70, 25}, wrist + Point{90, 32}, 54), Rgb{58, 74, 130},
                sleeveLine, 3);
    // The back of the hand, then a shade curve across it.
    canvas.fill(TurnedRoundRect(handle(258, 38), 62, 36, 30, turn), skin, skinLine, 3);
    canvas.fill(
        Polyline(Bezier(handle(236, 58), handle(262, 64), handle(290, 60), handle(312, 50), 10), 2),
        skinShade);
    // Fingers from the little one to the index finger.
    for (int i = 3; i >= 0; --i) {
        // The fingers sit 24.5 apart along the handle, at u 285.5, 261, 236.5 and 212 for i = 3
        // down to 0. Each finger painted therefore lies over the one before.
        const double u = 212 + i * 24.5;
        // Finger i = 3 is the narrowest and shortest and i = 0 the widest; all run down to v 30.
        // For i = 1 the centre is at v (-27 + 30) / 2 = 1.5, the half-height is 28.5, the
        // half-width 12 and the corner radius 11.
        const double hw = i == 3 ? 10.5 : (i == 0 ? 12.5 : 12);
        const double top = i == 3 ? -20 : (i == 0 ? -24 : -27);
        const double bottom = 30;
        canvas.fill(
            TurnedRoundRect(handle(u, (top + bottom) / 2), hw, (bottom - top) / 2, hw - 1, turn),
            skin, skinLine, 2.5);
        // The two finger joints.
        canvas.fill(Capsule(handle(u - hw + 5, 2), handle(u + hw - 5, 0), 1.1), skinShade);
        canvas.fill(Capsule(handle(u - hw + 5, -13), handle(u + hw - 5, -14), 1.1), skinShade);
    }
    // Thumb, with its nail towards the lens.
    canvas.fill(Capsule(handle(236, 40), handle(190, 8), 13), skin, skinLine, 2.5);
    // The nail is turned 35 degrees beyond the handle's angle.
    canvas.fill(TurnedRoundRect(handle(194, 9), 8, 7, 5, turn + 35), Rgb{252, 222, 210}, skinLine,
                1.6);
    canvas.fill(Capsule(handle(216, 20), handle(224, 30), 1.1), skinShade);
    return canvas;
}

}  // namespace vxcam::frame_art
