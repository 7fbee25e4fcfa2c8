#pragma once
#include <string_view>
#include <vector>

#include "canvas.h"
#include "png_writer.h"

namespace gen_icons {

inline constexpr int kIconSize = 128;

struct IconPlan {
    std::string_view id;      // the file is <id>.png
    PixelLayout layout;
    void (*draw)(Canvas&);
};

// One plan per catalog game, in catalog order.
const std::vector<IconPlan>& icon_plans();

}  // namespace gen_icons
