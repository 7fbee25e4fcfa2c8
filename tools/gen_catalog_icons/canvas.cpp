/*
 * Rasterizes shapes into the canvas by supersampling. fill tests a 4 by 4 grid of sample points
 * per pixel in icon space and averages the paint over the samples the shape contains. It scales
 * that average's alpha by the fraction of samples covered and composites the result over the
 * stored pixel. rgba8 and rgb8 later turn the stored doubles into bytes.
 */
#include "canvas.h"

#include <algorithm>

namespace gen_icons {
namespace {

constexpr int kSubsamples = 4;  // per axis, per pixel

// Clamps to 0..1 and rounds to nearest, so 0.5 gives 128.
std::uint8_t to_byte(double v) {
    double scaled = std::clamp(v, 0.0, 1.0) * 255.0 + 0.5;
    return static_cast<std::uint8_t>(scaled);
}

// Source over destination, both with straight alpha.
Color over(Color src, Color dst) {
    // Colours are weighted by their share of the output alpha, then divided by it so the result
    // stays straight; when both alphas are zero it returns transparent rather than divide by zero.
    double out_a = src.a + dst.a * (1.0 - src.a);
    if (out_a <= 0.0) return Color{0, 0, 0, 0};
    auto mix = [&](double s, double d) { return (s * src.a + d * dst.a * (1.0 - src.a)) / out_a; };
    return Color{mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), out_a};
}

}  // namespace

Canvas::Canvas(int size) : size_(size), pixels_(static_cast<std::size_t>(size) * size, Color{0, 0, 0, 0}) {}

void Canvas::fill(const Shape& shape, Color color) {
    fill(shape, [color](double, double) { return color; });
}

void Canvas::fill(const Shape& shape, const Paint& paint) {
    // Spacing of samples in icon space: a 64-pixel canvas gives 2 / 256, and each sample sits at
    // the centre of its sub-cell, starting at -1 + step / 2.
    const double step = 2.0 / (size_ * kSubsamples);
    for (int py = 0; py < size_; ++py) {
        for (int px = 0; px < size_; ++px) {
            int hits = 0;
            Color sum{0, 0, 0, 0};
            for (int sy = 0; sy < kSubsamples; ++sy) {
                for (int sx = 0; sx < kSubsamples; ++sx) {
                    double x = -1.0 + ((px * kSubsamples + sx) + 0.5) * step;
                    double y = -1.0 + ((py * kSubsamples + sy) + 0.5) * step;
                    if (!shape(x, y)) continue;
                    Color c = paint(x, y);
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                    sum.a += c.a;
                    ++hits;
                }
            }
            // A pixel with no sample inside the shape is left exactly as it was.
            if (hits == 0) continue;
            double coverage = static_cast<double>(hits) / (kSubsamples * kSubsamples);
            // Colour is the plain average of the hit samples; with an opaque paint, 8 hits out of
            // 16 give alpha 0.5.
            Color src{sum.r / hits, sum.g / hits, sum.b / hits, sum.a / hits * coverage};
            Color& dst = pixels_[static_cast<std::size_t>(py) * size_ + px];
            dst = over(src, dst);
        }
    }
}

std::vector<std::uint8_t> Canvas::rgba8() const {
    std::vector<std::uint8_t> out;
    out.reserve(pixels_.size() * 4);
    for (const Color& c : pixels_) {
        out.push_back(to_byte(c.r));
        out.push_back(to_byte(c.g));
        out.push_back(to_byte(c.b));
        out.push_back(to_byte(c.a));
    }
    return out;
}

std::vector<std::uint8_t> Canvas::rgb8() const {
    std::vector<std::uint8_t> out;
    out.reserve(pixels_.size() * 3);
    for (const Color& c : pixels_) {
        // Flattened on black, which only matters where a picture leaves a pixel uncovered.
        out.push_back(to_byte(c.r * c.a));
        out.push_back(to_byte(c.g * c.a));
        out.push_back(to_byte(c.b * c.a));
    }
    return out;
}

}  // namespace gen_icons
