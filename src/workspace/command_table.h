// command_table.h - The editor's commands as data: every row of the registry in its order, the
// menu bar's layout, the brush modes and the boolean operations. What a command does is bound
// separately (editor_commands.h and the layers that implement the rest).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editing/menu_transforms.h"
#include "workspace/command.h"

namespace morl {

struct BrushMode {
  std::string_view id;
  std::string_view label;
  std::string_view tip;
};

/// The brush modes offered by the brush.* commands, in order; shortcut = position 1 ... 6.
inline constexpr std::array<BrushMode, 6> kBrushModes{{
    {"voxel", "Voxel", "Draw with a cube, sphere, square or disc brush. Drag to paint strokes."},
    {"face", "Face",
     "Act on a whole connected face. Hold and drag out of the surface to extrude, or into it with Erase to carve "
     "deeper."},
    {"box", "Box", "Drag out a box, ball or cylinder on a surface, with a set depth. Drag the handles to resize."},
    {"line", "Line", "Drag from one point to another to draw a straight line."},
    {"fill", "Fill", "Act on every connected voxel of the clicked colour."},
    {"terrain", "Terrain", "Sculpt landscapes: raise, lower, flatten or smooth the ground, and pour water into hollows."},
}};

/// The most voxels "Double Resolution" may produce.
inline constexpr std::int64_t kDoubleLimit = MenuTransforms::kDoubleLimit;

struct BooleanOp {
  std::string_view id;
  std::string_view label;
  std::string_view tip;
};

inline constexpr std::array<BooleanOp, 4> kBooleanOps{{
    {"union", "Union", "Add the other layers into the active one (where they overlap, the active layer's colours win)"},
    {"subtract", "Subtract", "Cut the other layers out of the active one"},
    {"intersect", "Intersect", "Keep only the parts of the active layer that the other layers overlap"},
    {"exclude", "Exclude", "Keep only where the layers do not overlap"},
}};

/// Every command of the editor in registry order, none of them bound.
std::vector<Command> commandTable();

/// One row of a menu: a command id, a separator (both fields empty) or a named sub-menu.
struct MenuEntry {
  std::string id;
  std::string submenu;
  std::vector<MenuEntry> items;

  bool separator() const { return id.empty() && submenu.empty(); }
};

struct Menu {
  std::string title;
  std::vector<MenuEntry> items;
};

/// The menu bar: File, Edit, Select, Object, Tools, Transform, Animate, View, Help. "Check for
/// Updates…" is offered only inside the desktop host.
std::vector<Menu> menuBar(bool desktopHost);

}  // namespace morl
