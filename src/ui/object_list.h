// object_list.h - The object list ("Layers"): the objects as a tree in list order, with their
// kind, tag colour, eye and lock; picking, renaming in place, dragging to reparent or reorder,
// and the context menu of object actions.
//
// Drawn from the document each frame (long lists are clipped to the rows in view); every change
// goes through the object commands, so each is one undo step with its label. Editor thread,
// inside an ImGui frame.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/popup_menu.h"
#include "model/object_commands.h"
#include "model/project.h"
#include "ui/control_places.h"
#include "ui/tooltip.h"
#include "workspace/registry.h"

namespace morl::ui {

class ObjectList {
 public:
  struct Services {
    Project& project;
    ObjectCommands& commands;
    CommandRegistry& registry;  // the menu's rows for the object commands
    PopupMenus& menus;
    Tooltips& tooltips;
  };
  explicit ObjectList(Services services);
  ~ObjectList();
  ObjectList(const ObjectList&) = delete;
  ObjectList& operator=(const ObjectList&) = delete;

  /// Draws the list into the current window.
  void draw();
  /// Puts the active object's row into editing, its name selected ("morl:rename").
  void startRename();

  /// One row of the tree: an object and how deep it sits.
  struct Row {
    const SceneObject* object;
    int depth;
  };
  /// The tree in list order: each object after its parent, siblings in `order`. Worked out
  /// again only after the document changed.
  const std::vector<Row>& rows();
  /// The context menu of an object's row.
  std::vector<MenuItem> contextMenu(const std::string& id);

  /// Where a part of a row was drawn last ("row", "eye", "lock"): its centre; none when the row
  /// was not in view.
  std::optional<std::pair<float, float>> placeOf(const std::string& id, const std::string& part) const {
    return places_.at(id + "/" + part);
  }

 private:
  void drawRow(const Row& row, int index, const std::vector<Row>& all);
  void click(const std::string& id, int index, const std::vector<Row>& all);
  void drop(const std::string& target, float rowTop, float rowHeight, const std::vector<Row>& all);
  /// The objects a drag of this row carries: the pick when the row is in it, else the row.
  std::vector<std::string> dragged(const std::string& id) const;
  bool isPicked(const std::string& id) const;

  Services s_;
  std::size_t listener_ = 0;
  std::vector<Row> rows_;
  bool rowsStale_ = true;  // the document changed since rows_ were worked out
  std::optional<std::string> renaming_;  // the object whose name is being edited
  bool focusRename_ = false;
  char name_[256] = {};
  std::optional<int> anchor_;  // the row of the last plain or Ctrl click, for Shift-clicks
  ControlPlaces places_;  // as drawn last
};

}  // namespace morl::ui
