// object_commands.h - The object actions of the object list, the object panel, the context menu
// and the command registry: each applies its rule through the Project's recorded operations,
// names its undo step and reports its outcome or refusal as a toast.
//
// "Picked" objects are those picked in the object list, or the active object when none are.
// A refusal records nothing. Editor thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/toasts.h"
#include "model/project.h"

namespace morl {

/// An object made by a command, and whether the move tool should be chosen for it.
struct MadeObject {
  std::optional<std::string> id;
  bool selectMoveTool = false;
};

struct VariantMade {
  std::string id;
  std::vector<int> colours;  // slots used by the variant and its descendants, sorted, at most 24
};

class ObjectCommands {
 public:
  static constexpr double kPanelRange = 4096;  // position and pivot fields stay within +-4096

  ObjectCommands(Project& project, Toasts& toasts) : project_(project), toasts_(toasts) {}

  // --- Making objects ------------------------------------------------------------------------
  std::string newObject();
  std::string addLight();
  MadeObject duplicate();
  /// Alt held when a move ends: a copy at the moved place; the moved object stays.
  std::optional<std::string> copyWhileMoving(const std::string& id, Vec3 offset);
  MadeObject linkedCopy();
  bool unlink();
  std::optional<VariantMade> makeVariant();
  /// Every cell of `slot` in the active object and its descendants becomes `paintSlot`.
  bool swapVariantColour(int slot, int paintSlot);

  // --- Removing and combining ----------------------------------------------------------------
  bool deleteActive();
  bool deletePicked();
  void clearScene(const std::vector<std::string>& ids);
  bool mergeIntoParent();
  std::optional<std::string> group();
  bool ungroup();

  // --- Visibility, locks, tags, names ----------------------------------------------------------
  bool toggleVisibilityOfPicked();
  bool showOnlyThis(const std::string& id);
  bool showEverything();
  bool toggleActiveVisibility();  // H
  bool toggleActiveLock();        // L
  bool setLockOfPicked(bool locked);
  bool showAllObjects();          // Alt+H
  bool hideOthers();              // Shift+H
  bool rename(const std::string& id, const std::string& name);
  bool setColourTag(int tag);

  // --- Tree and placement ----------------------------------------------------------------------
  /// Onto an object (it becomes their parent) or, with no target, to the top level.
  bool reparent(const std::vector<std::string>& ids, const std::optional<std::string>& target);
  bool moveObject(const std::string& id, Vec3 position);  // the panel's fields
  bool movePivot(const std::string& id, Vec3 pivot);
  /// The move tool: adds the offset to the position; a group moves every descendant instead.
  bool moveByTool(const std::string& id, Vec3 offset);
  bool setCutter(const std::string& id, bool cut, bool fromPanel = true);
  bool pivotToBaseCentre(const std::string& id, bool fromContextMenu = false);
  bool pivotToCentre(const std::string& id);

  // --- Lights, collision ---------------------------------------------------------------------
  bool setLightColour(const std::string& id, const std::string& colour);
  bool setLightPower(const std::string& id, double percent);  // 0 ... 1000 in steps of 5
  bool setCollision(const std::string& id, Collision collision);

  // --- Space boxes (voxel objects, not groups) ------------------------------------------------
  bool resizeSpace(const std::string& id, int axis, int size);  // size 1 ... 512
  bool fitSpace(const std::string& id);
  bool resetSpace(const std::string& id);
  bool setSpaceSize(const std::string& id, int size);  // the 16 ... 256 commands

  /// The picked objects, or the active one when none are picked.
  std::vector<std::string> pickedOrActive() const;

 private:
  /// Copies an object with what makes it what it is, in one step. A group brings its
  /// descendants (any object does with `withDescendants`), each under the copy of its parent;
  /// their copies keep their names and follow the first copy in the list.
  std::string copyObject(const SceneObject& source, const std::string& name, Vec3 offset, bool makeActive,
                         const std::string& eachLabel = "Copy", std::optional<std::string> variantOf = std::nullopt,
                         bool withDescendants = false);
  bool refuseSpace(const SceneObject& o);
  bool setVisibility(const std::string& label, const std::string& eachLabel, const std::vector<std::string>& visible,
                     bool onlyThese);

  Project& project_;
  Toasts& toasts_;
};

/// "\"name\"": an object's name as labels and messages quote it.
std::string quoted(const std::string& name);

}  // namespace morl
