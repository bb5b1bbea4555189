// editor_commands.h - Binds the registry's rows to the parts of the editor that exist: the
// project file (new, open, save), history (undo, redo, repeat), the object actions, space boxes,
// palettes, the primitive shapes, the whole-model transforms and colour edits, reference
// pictures, help and full screen.
//
// Refusals are toasts from the actions themselves; a command's completion fails only on an
// unexpected error. Editor thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/event_bus.h"
#include "core/file_access.h"
#include "core/result.h"
#include "core/toasts.h"
#include "editing/menu_transforms.h"
#include "formats/voxel_files.h"
#include "model/object_commands.h"
#include "model/palette_commands.h"
#include "model/project.h"
#include "model/project_session.h"
#include "workspace/registry.h"

namespace morl {

class EditorCommands {
 public:
  struct Services {
    Project& project;
    ProjectSession& session;
    Toasts& toasts;
    EventBus& bus;
    /// Switches the window in or out of full screen; fails with the reason it cannot.
    std::function<Result<void>()> toggleFullScreen;
    /// Whether the window is in full screen (the menu's check mark); may be empty.
    std::function<bool()> fullScreen;
    /// The current colour (slot 1 when empty).
    std::function<int()> currentColour;
    /// Voxel-file import and export; may be null (those commands stay unbound).
    VoxelFiles* voxelFiles = nullptr;
    /// The pickers and file reading for reference pictures; may be null (Add Reference Image
    /// stays unbound).
    FileAccess* files = nullptr;
  };

  explicit EditorCommands(Services services);

  void bindTo(CommandRegistry& registry);

  ObjectCommands& objects() { return objects_; }
  PaletteCommands& palettes() { return palettes_; }
  MenuTransforms& transforms() { return transforms_; }

  /// Writes a shape's cells into the active object in one step; refused with a toast when the
  /// object is locked.
  bool addShape(const std::string& label, const std::vector<CellWrite>& cells);
  /// The colour argument `key` when it names a slot; for 0 (empty) a toast, and nothing.
  std::optional<int> filledColour(const Command& command, const Args& args, std::string_view key);

 private:
  Services s_;
  ObjectCommands objects_;
  PaletteCommands palettes_;
  MenuTransforms transforms_;
};

}  // namespace morl
