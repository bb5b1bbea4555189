// icon.h - The program's icon, drawn in code: an isometric voxel in the accent colours on a
// rounded dark square.
#pragma once

#include <cstdint>
#include <vector>

namespace morl::ui {

/// size × size pixels, rows top to bottom, each pixel 0xAARRGGBB. Corners outside the rounded
/// square are transparent.
std::vector<std::uint32_t> drawAppIcon(int size);

}  // namespace morl::ui
