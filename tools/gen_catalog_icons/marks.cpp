/*
 * Draws each catalog icon as a sequence of fills on a Canvas, where each fill is composited over
 * the ones before it. icon_plans pairs every drawing function with its file id and pixel layout.
 * The first eight plans draw on tile() and are written as rgba. The last five paint full() first
 * and are written as rgb, where rgb8 flattens pixels onto black.
 */
#include "marks.h"

#include <cmath>

#include "shapes.h"

namespace gen_icons {
namespace {

using namespace shapes;

// Maps 0..255 channels to an opaque colour in 0..1, so 255 gives 1.0 and 51 gives 0.2.
constexpr Color rgb(int r, int g, int b) { return Color{r / 255.0, g / 255.0, b / 255.0, 1.0}; }

// The first eight icons sit on a rounded tile with clear corners; the last five fill the square.
Shape tile() { return rounded_square(0.94, 0.30); }
// Covers all of icon space, so every pixel ends fully opaque and the rgb plans lose nothing when
// rgb8 flattens onto black.
Shape full() { return rect(-1, -1, 1, 1); }

// Order matters: the small pale circle is filled last so it sits over the ring's centre.
void quillmar(Canvas& c) {
    c.fill(tile(), vertical_gradient(rgb(58, 36, 140), rgb(22, 14, 64)));
    c.fill(ring(-0.06, -0.06, 0.36, 0.56), rgb(244, 196, 72));
    c.fill(capsule(0.22, 0.22, 0.58, 0.58, 0.10), rgb(244, 196, 72));
    c.fill(circle(-0.06, -0.06, 0.14), rgb(255, 236, 180));
}

void kelvo(Canvas& c) {
    c.fill(tile(), vertical_gradient(rgb(16, 150, 160), rgb(8, 62, 84)));
    const Color shades[] = {rgb(180, 250, 240), rgb(120, 225, 220), rgb(70, 190, 200)};
    for (int i = 0; i < 3; ++i) {
        // x is -0.52, -0.16 and 0.20, and each six-point polygon is an arrow-like shape pointing
        // towards +x, lighter on the left.
        double x = -0.52 + i * 0.36;
        c.fill(polygon({{x, -0.5}, {x + 0.22, -0.5}, {x + 0.54, 0.0}, {x + 0.22, 0.5}, {x, 0.5}, {x + 0.32, 0.0}}),
               shades[i]);
    }
}

void brisna(Canvas& c) {
    c.fill(tile(), vertical_gradient(rgb(34, 92, 58), rgb(12, 36, 26)));
    // The mark is the centred circle with the offset one cut out by subtract.
    c.fill(subtract(circle(0.0, 0.0, 0.58), circle(0.24, -0.16, 0.48)), rgb(214, 240, 196));
    c.fill(circle(0.36, 0.30, 0.08), rgb(150, 210, 130));
}

void vorniset(Canvas& c) {
    c.fill(tile(), vertical_gradient(rgb(120, 30, 90), rgb(48, 10, 40)));
    // Both hexagons use the same corners and centre at sizes 0.64 and 0.44, so subtracting leaves
    // a hexagonal band.
    c.fill(subtract(regular_polygon(hexagon_corners(), 0, 0, 0.64), regular_polygon(hexagon_corners(), 0, 0, 0.44)),
           rgb(255, 150, 200));
    c.fill(regular_polygon(hexagon_corners(), 0, 0, 0.18), rgb(255, 220, 236));
}

void pettovan(Canvas& c) {
    c.fill(tile(), vertical_gradient(rgb(250, 140, 40), rgb(200, 64, 24)));
    // Since y runs downwards, the two removed circles take bites from the upper right of the round
    // shape.
    Shape bitten = subtract(circle(-0.04, 0.04, 0.58), unite(circle(0.52, -0.40, 0.22), circle(0.64, -0.06, 0.18)));
    c.fill(bitten, rgb(255, 244, 220));
    c.fill(circle(-0.16, 0.14, 0.12), rgb(200, 64, 24));
}

void aldrune(Canvas& c) {
    c.fill(tile(), vertical_gradient(rgb(40, 90, 200), rgb(14, 30, 90)));
    Shape outer = polygon({{0, -0.66}, {0.5, 0}, {0, 0.66}, {-0.5, 0}});
    Shape inner = polygon({{0, -0.44}, {0.33, 0}, {0, 0.44}, {-0.33, 0}});
    c.fill(subtract(outer, inner), rgb(170, 210, 255));
    c.fill(polygon({{0, -0.2}, {0.15, 0}, {0, 0.2}, {-0.15, 0}}), rgb(240, 248, 255));
}

void morrowick(Canvas& c) {
    c.fill(tile(), vertical_gradient(rgb(70, 72, 86), rgb(26, 26, 34)));
    Shape octagon = regular_polygon(octagon_corners(), 0, 0, 0.62);
    c.fill(subtract(octagon, regular_polygon(octagon_corners(), 0, 0, 0.48)), rgb(230, 70, 60));
    // The bar is filled after the ring so it lies on top of the background inside it.
    c.fill(rect(-0.30, -0.08, 0.30, 0.08), rgb(240, 236, 228));
}

void fennix(Canvas& c) {
    c.fill(tile(), vertical_gradient(rgb(236, 96, 60), rgb(120, 30, 40)));
    std::vector<Point> trail = {{-0.56, 0.48}, {-0.20, 0.12}, {0.02, 0.34}, {0.30, -0.10}, {0.56, -0.46}};
    c.fill(polyline(trail, 0.08), rgb(255, 226, 190));
    // Circles are filled after the line so they cover its joints and ends.
    for (auto [x, y] : trail) c.fill(circle(x, y, 0.13), rgb(255, 244, 230));
}

void vessaly(Canvas& c) {
    c.fill(full(), vertical_gradient(rgb(30, 46, 70), rgb(10, 16, 28)));
    Shape shield = polygon({{-0.48, -0.58}, {0.48, -0.58}, {0.48, 0.06}, {0.0, 0.66}, {-0.48, 0.06}});
    Shape inner = polygon({{-0.34, -0.44}, {0.34, -0.44}, {0.34, 0.02}, {0.0, 0.46}, {-0.34, 0.02}});
    c.fill(subtract(shield, inner), rgb(210, 190, 130));
    c.fill(rect(-0.06, -0.34, 0.06, 0.28), rgb(240, 224, 170));
}

void orlimb(Canvas& c) {
    c.fill(full(), vertical_gradient(rgb(8, 12, 40), rgb(30, 20, 70)));
    // Two ellipses with the same centre, the inner one removed, leave an elliptical band around
    // the central circle.
    c.fill(subtract(ellipse(0, 0, 0.78, 0.30), ellipse(0, 0, 0.66, 0.20)), rgb(140, 200, 255));
    c.fill(circle(0, 0, 0.30), rgb(250, 210, 120));
    c.fill(circle(0.66, -0.16, 0.08), rgb(230, 240, 255));
}

void tamsk(Canvas& c) {
    c.fill(full(), vertical_gradient(rgb(240, 230, 210), rgb(206, 190, 160)));
    // A 3 by 3 grid spaced 0.44 apart; row -1, col 1 is at (0.44, -0.44), and only the middle dot
    // is larger and red.
    for (int row = -1; row <= 1; ++row) {
        for (int col = -1; col <= 1; ++col) {
            bool middle = row == 0 && col == 0;
            c.fill(circle(col * 0.44, row * 0.44, middle ? 0.17 : 0.13), middle ? rgb(200, 60, 50) : rgb(60, 50, 44));
        }
    }
}

void yuvane(Canvas& c) {
    c.fill(full(), vertical_gradient(rgb(250, 150, 90), rgb(90, 40, 110)));
    // The removed rect starts at the circle's centre y of 0.10 and runs downwards, so exactly the
    // upper half stays.
    c.fill(subtract(circle(0, 0.10, 0.46), rect(-1, 0.10, 1, 1)), rgb(255, 226, 150));
    const double widths[] = {0.70, 0.52, 0.34};
    for (int i = 0; i < 3; ++i) {
        // Lines at y 0.22, 0.38 and 0.54, each narrower than the one above.
        double y = 0.22 + i * 0.16;
        c.fill(capsule(-widths[i], y, widths[i], y, 0.045), rgb(255, 200, 170));
    }
}

void brawnix(Canvas& c) {
    c.fill(full(), vertical_gradient(rgb(170, 20, 30), rgb(60, 6, 16)));
    Shape square = rect(-0.44, -0.44, 0.44, 0.44);
    // d = 0.44 * sqrt(2), about 0.622, is the square's centre-to-corner distance, so the diamond
    // is the same square turned 45 degrees and their union is an eight-pointed star.
    const double d = 0.44 * std::sqrt(2.0);
    Shape diamond = polygon({{0, -d}, {d, 0}, {0, d}, {-d, 0}});
    c.fill(subtract(unite(square, diamond), circle(0, 0, 0.26)), rgb(255, 210, 80));
    c.fill(circle(0, 0, 0.12), rgb(255, 240, 200));
}

}  // namespace

// Built once on first call; this order is the order in which main writes the files.
const std::vector<IconPlan>& icon_plans() {
    static const std::vector<IconPlan> plans = {
        {"quillmar", PixelLayout::rgba, quillmar}, {"kelvo", PixelLayout::rgba, kelvo},
        {"brisna", PixelLayout::rgba, brisna},     {"vorniset", PixelLayout::rgba, vorniset},
        {"pettovan", PixelLayout::rgba, pettovan}, {"aldrune", PixelLayout::rgba, aldrune},
        {"morrowick", PixelLayout::rgba, morrowick}, {"fennix", PixelLayout::rgba, fennix},
        {"vessaly", PixelLayout::rgb, vessaly},    {"orlimb", PixelLayout::rgb, orlimb},
        {"tamsk", PixelLayout::rgb, tamsk},        {"yuvane", PixelLayout::rgb, yuvane},
        {"brawnix", PixelLayout::rgb, brawnix},
    };
    return plans;
}

}  // namespace gen_icons
