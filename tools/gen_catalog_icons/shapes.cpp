/*
 * Builds icon shapes as closures that answer whether a point lies inside, plus one gradient paint.
 * Each primitive captures its parameters by value and tests the point with plain comparisons,
 * mostly on squared distances. unite and subtract wrap two shapes in a new closure that calls
 * both, so a mark can be built as a tree of primitives. The corner helpers give unit-circle
 * points, which regular_polygon scales and moves before handing them to polygon's crossing test.
 */
#include "shapes.h"

#include <algorithm>
#include <cmath>

namespace gen_icons::shapes {
namespace {

// The point is projected onto the segment's line and the parameter t is clamped to [0, 1]; a
// zero-length segment uses its start. Example: for segment (0,0)-(2,0) and point (3,1), t = 6/4
// clamps to 1, the nearest point is (2,0), and the result is 2.
double segment_distance_squared(double px, double py, double x0, double y0, double x1, double y1) {
    double dx = x1 - x0;
    double dy = y1 - y0;
    double length_squared = dx * dx + dy * dy;
    double t = length_squared > 0 ? ((px - x0) * dx + (py - y0) * dy) / length_squared : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    double ex = px - (x0 + t * dx);
    double ey = py - (y0 + t * dy);
    return ex * ex + ey * ey;
}

}  // namespace

Shape circle(double cx, double cy, double r) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

Shape ring(double cx, double cy, double r_inner, double r_outer) {
    return [=](double x, double y) {
        double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d <= r_outer * r_outer && d >= r_inner * r_inner;
    };
}

Shape ellipse(double cx, double cy, double rx, double ry) {
    return [=](double x, double y) {
        double u = (x - cx) / rx;
        double v = (y - cy) / ry;
        return u * u + v * v <= 1.0;
    };
}

Shape rounded_square(double half, double radius) {
    return [=](double x, double y) {
        // qx and qy measure how far the point lies beyond the inner square of half minus radius;
        // both are positive only in a corner. With half 1 and radius 0.25, (0.9, 0.9) gives 0.15
        // each and is inside, while (0.95, 0.95) gives 0.2 each and is cut off.
        double qx = std::max(std::abs(x) - (half - radius), 0.0);
        double qy = std::max(std::abs(y) - (half - radius), 0.0);
        return std::abs(x) <= half && std::abs(y) <= half && qx * qx + qy * qy <= radius * radius;
    };
}

Shape rect(double x0, double y0, double x1, double y1) {
    return [=](double x, double y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
}

Shape polygon(std::vector<Point> points) {
    return [points = std::move(points)](double x, double y) {
        bool inside = false;
        // j trails i and starts at the last point, so the closing edge is tested too; an empty
        // list runs no iteration and is never inside. The division is reached only when the edge
        // straddles y, so yj minus yi is never zero there.
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            auto [xi, yi] = points[i];
            auto [xj, yj] = points[j];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
        }
        return inside;
    };
}

Shape regular_polygon(const std::vector<Point>& unit_points, double cx, double cy, double scale) {
    std::vector<Point> placed;
    placed.reserve(unit_points.size());
    for (auto [ux, uy] : unit_points) placed.emplace_back(cx + ux * scale, cy + uy * scale);
    return polygon(std::move(placed));
}

Shape capsule(double x0, double y0, double x1, double y1, double radius) {
    return [=](double x, double y) { return segment_distance_squared(x, y, x0, y0, x1, y1) <= radius * radius; };
}

Shape polyline(std::vector<Point> points, double radius) {
    return [points = std::move(points), radius](double x, double y) {
        // Fewer than two points form no segment, so such a shape contains nothing.
        for (std::size_t i = 1; i < points.size(); ++i) {
            auto [x0, y0] = points[i - 1];
            auto [x1, y1] = points[i];
            if (segment_distance_squared(x, y, x0, y0, x1, y1) <= radius * radius) return true;
        }
        return false;
    };
}

Shape unite(Shape a, Shape b) {
    return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) || b(x, y); };
}

Shape subtract(Shape a, Shape b) {
    return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) && !b(x, y); };
}

std::vector<Point> hexagon_corners() {
    const double h = std::sqrt(3.0) / 2.0;
    return {{0, -1}, {h, -0.5}, {h, 0.5}, {0, 1}, {-h, 0.5}, {-h, -0.5}};
}

std::vector<Point> octagon_corners() {
    const double root2 = std::sqrt(2.0);
    const double a = std::sqrt(2.0 - root2) / 2.0;  // sine of 22.5 degrees
    const double b = std::sqrt(2.0 + root2) / 2.0;  // cosine of 22.5 degrees
    return {{-a, -b}, {a, -b}, {b, -a}, {b, a}, {a, b}, {-a, b}, {-b, a}, {-b, -a}};
}

Paint vertical_gradient(Color top, Color bottom) {
    return [=](double, double y) {
        // t runs from 0 at y = -1 to 1 at y = 1 and is not clamped, so points outside that band
        // extrapolate the colours.
        double t = (y + 1.0) / 2.0;
        auto mix = [t](double a, double b) { return a + (b - a) * t; };
        return Color{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), mix(top.a, bottom.a)};
    };
}

}  // namespace gen_icons::shapes
