// Draws the catalog games' icons into a folder: gen_catalog_icons <output folder>.
// Its output is committed under src/catalog/icons; run it again after changing a picture.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "marks.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out_dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", out_dir.c_str(), ec.message().c_str());
        return 1;
    }
    for (const gen_icons::IconPlan& plan : gen_icons::icon_plans()) {
        gen_icons::Canvas canvas(gen_icons::kIconSize);
        plan.draw(canvas);
        auto pixels = plan.layout == gen_icons::PixelLayout::rgba ? canvas.rgba8() : canvas.rgb8();
        auto path = out_dir / (std::string(plan.id) + ".png");
        if (auto written = gen_icons::write_png(path, canvas.size(), canvas.size(), plan.layout, pixels); !written) {
            std::fprintf(stderr, "%s\n", written.error().c_str());
            return 1;
        }
    }
    return 0;
}
