#pragma once
#include <utility>
#include <vector>

#include "canvas.h"

// Plain geometric shapes in icon space, built from exact arithmetic only (no trigonometry),
// so the pictures do not depend on the maths library.
namespace gen_icons::shapes {

using Point = std::pair<double, double>;

Shape circle(double cx, double cy, double r);
Shape ring(double cx, double cy, double r_inner, double r_outer);
Shape ellipse(double cx, double cy, double rx, double ry);
Shape rounded_square(double half, double radius);
Shape rect(double x0, double y0, double x1, double y1);
Shape polygon(std::vector<Point> points);                       // even-odd rule
Shape regular_polygon(const std::vector<Point>& unit_points, double cx, double cy, double scale);
Shape capsule(double x0, double y0, double x1, double y1, double radius);
Shape polyline(std::vector<Point> points, double radius);

Shape unite(Shape a, Shape b);
Shape subtract(Shape a, Shape b);

// Corners on the unit circle: a hexagon with a corner at the top, an octagon with a flat top.
std::vector<Point> hexagon_corners();
std::vector<Point> octagon_corners();

Paint vertical_gradient(Color top, Color bottom);

}  // namespace gen_icons::shapes
