#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace gen_icons {

struct Color {
    double r = 0, g = 0, b = 0, a = 1;
};

// Points are in icon space: x and y run from -1 to 1 across the picture, y downwards.
using Shape = std::function<bool(double x, double y)>;
using Paint = std::function<Color(double x, double y)>;

// A square picture with straight (not premultiplied) RGBA, painted by coverage so that
// edges come out smooth. Only exact IEEE operations are used, so every run gives the same
// bytes.
class Canvas {
public:
    explicit Canvas(int size);

    int size() const { return size_; }

    void fill(const Shape& shape, const Paint& paint);
    void fill(const Shape& shape, Color color);

    std::vector<std::uint8_t> rgba8() const;
    std::vector<std::uint8_t> rgb8() const;

private:
    int size_;
    std::vector<Color> pixels_;
};

}  // namespace gen_icons
