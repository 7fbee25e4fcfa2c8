// Writes the application icons into a folder: gen_icons OUT_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "icon_art.h"

using namespace glimra::icons;

namespace {

// Returns false when the file could not be opened or written, since either leaves the stream
// failed. trunc replaces an existing file.
bool write(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

}  // namespace

// Writes three PNGs at 32, 128 and 256 pixels, then the multi-size icon.ico. Exits with 2 on wrong
// usage and 1 at the first failure, leaving files already written in place. create_directories is
// the throwing overload, so a folder that cannot be made ends the program with an exception.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_icons OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (auto [name, size] : {std::pair{"32x32.png", 32}, std::pair{"128x128.png", 128}, std::pair{"128x128@2x.png", 256}}) {
        auto png = encode_png(draw_mark(size), size);
        if (!png || !write(dir / name, *png)) {
            std::fprintf(stderr, "gen_icons: cannot write %s\n", name);
            return 1;
        }
    }
    auto ico = encode_ico(kIcoSizes);
    if (!ico || !write(dir / "icon.ico", *ico)) {
        std::fprintf(stderr, "gen_icons: cannot write icon.ico\n");
        return 1;
    }
    return 0;
}
