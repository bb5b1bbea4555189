/*
 * Builds and draws the object tree of the layers panel. rows() flattens the project's objects into
 * depth-tagged rows, cached until the change listener registered in the constructor marks them
 * stale; draw() copies them and lets an ImGuiListClipper call drawRow for the rows in view.
 * drawRow draws the selectable row, kind mark, name, tag dot, eye and lock, and passes left clicks
 * to click(), drops to drop() and right clicks to a menu built by contextMenu(). places_ is
 * cleared each draw and refilled with where each part was drawn.
 */
#include "ui/object_list.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "ui/theme.h"
#include "workspace/menu_rows.h"

namespace morl::ui {
namespace {

// The payload is the dragged row's id with its terminating null, so receivers read it back as a C
// string.
constexpr const char* kPayload = "MORL_OBJECT";
constexpr float kIndent = 14;   // per level of the tree
constexpr float kButton = 20;   // the eye and the lock
constexpr float kMarkRoom = 16;  // the kind mark before the name

// The object's kind, as its mark says: none for a plain voxel object.
const char* kindName(const Project& project, const SceneObject& o) {
  if (o.isGroup()) return "Group";
  if (o.isLight()) return "Light";
  if (o.isSocket()) return "Attachment point";
  // The checks run in order, so a group is never called a cutter, and a cutter that is also a
  // variant shows as Cutter.
  if (project.isCutter(o)) return "Cutter";
  if (o.variantOf) return "Variant";
  // A volume shared by more than one owner marks a linked copy.
  if (o.volume.use_count() > 1) return "Linked copy";
  return nullptr;
}

// Draws the mark for a name that kindName returns, centred at c; any other name draws nothing.
// Light uses its own fill colour instead of ink.
void drawMark(ImDrawList* list, ImVec2 c, std::string_view kind, std::uint32_t ink) {
  const ImU32 colour = packColor(ink);
  const float r = 4.5f;
  if (kind == "Group") {
    list->AddRect(ImVec2(c.x - r, c.y - r + 2), ImVec2(c.x + r, c.y + r), colour, 1.5f);
    list->AddLine(ImVec2(c.x - r, c.y - r + 2), ImVec2(c.x - 1, c.y - r), colour);
  } else if (kind == "Light") {
    list->AddCircleFilled(c, r - 0.5f, packColor(0xffd9a8));
  } else if (kind == "Attachment point") {
    list->AddCircle(c, r - 0.5f, colour, 12, 1.5f);
    list->AddCircleFilled(c, 1.5f, colour);
  } else if (kind == "Cutter") {
    for (int i = 0; i < 4; ++i) {
      // Four chords, one per quarter turn, each spanning 0.8 radians of the circle of radius r.
      const float a = static_cast<float>(i) * 1.5708f;
      list->AddLine(ImVec2(c.x + r * std::cos(a), c.y + r * std::sin(a)),
                    ImVec2(c.x + r * std::cos(a + 0.8f), c.y + r * std::sin(a + 0.8f)), colour, 1.5f);
    }
  } else if (kind == "Variant") {
    list->AddQuad(ImVec2(c.x, c.y - r), ImVec2(c.x + r, c.y), ImVec2(c.x, c.y + r), ImVec2(c.x - r, c.y), colour, 1.5f);
  } else if (kind == "Linked copy") {
    list->AddCircle(ImVec2(c.x - 2, c.y), 3, colour, 10, 1.2f);
    list->AddCircle(ImVec2(c.x + 2, c.y), 3, colour, 10, 1.2f);
  }
}

}  // namespace

ObjectList::ObjectList(Services services) : s_(services) {
  // The listener only marks the rows stale, and the destructor removes it by this handle, since
  // the lambda captures this.
  listener_ = s_.project.onChange([this](const ChangeEvent&) { rowsStale_ = true; });
}

ObjectList::~ObjectList() { s_.project.removeListener(listener_); }

const std::vector<ObjectList::Row>& ObjectList::rows() {
  if (!rowsStale_) return rows_;
  rowsStale_ = false;
  const Project& project = s_.project;
  // The string_view keys point into the objects' own id strings, so the maps hold only while the
  // objects stay unchanged, which they do within this call.
  std::unordered_map<std::string_view, const SceneObject*> byId;
  for (const SceneObject* o : project.objects()) byId.emplace(o->id, o);
  std::unordered_map<std::string_view, std::vector<const SceneObject*>> children;
  std::vector<const SceneObject*> top;
  for (const std::string& id : project.order()) {
    const auto found = byId.find(id);
    // Ids in the order with no object are skipped.
    if (found == byId.end()) continue;
    const SceneObject* o = found->second;
    // An object whose parent is not in the project is listed at the top level rather than dropped.
    if (o->parent && byId.count(*o->parent)) {
      children[*o->parent].push_back(o);
    } else {
      top.push_back(o);
    }
  }
  std::vector<Row>& out = rows_;
  out.clear();
  out.reserve(project.order().size());
  // Depth first, children after their parent; a stack of (object, depth) in reverse.
  std::vector<Row> stack;
  // Pushed in reverse so the first top-level object pops first, keeping list order.
  for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back({*it, 0});
  while (!stack.empty()) {
    const Row row = stack.back();
    stack.pop_back();
    out.push_back(row);
    // Descent stops at depth 1000, bounding the walk.
    if (row.depth >= 1000) continue;
    if (const auto found = children.find(row.object->id); found != children.end()) {
      for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) stack.push_back({*it, row.depth + 1});
    }
  }
  return out;
}

bool ObjectList::isPicked(const std::string& id) const {
  const auto& picked = s_.project.picked();
  return std::find(picked.begin(), picked.end(), id) != picked.end();
}

std::vector<std::string> ObjectList::dragged(const std::string& id) const {
  // Dragging a picked row carries the whole pick.
  if (isPicked(id)) return s_.project.picked();
  return {id};
}

void ObjectList::startRename() {
  const SceneObject* active = s_.project.object(s_.project.activeId());
  if (!active) return;
  renaming_ = active->id;
  // A name longer than the 255 characters name_ holds is cut short; the buffer stays
  // null-terminated.
  std::snprintf(name_, sizeof name_, "%s", active->name.c_str());
  // drawRow takes this focus request the next time the row is drawn, then clears it.
  focusRename_ = true;
}

void ObjectList::draw() {
  places_.clear();
  // A renamed object that went away ends the editing.
  if (renaming_ && !s_.project.object(*renaming_)) renaming_.reset();
  const std::vector<Row> all = rows();  // a copy: a click below may change the document
  ImGui::PushID("object-list");
  // No vertical spacing, so each row is exactly one frame height, the height the clipper is told.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(all.size()), ImGui::GetFrameHeight());
  // The row being renamed stays drawn, so its field keeps the keyboard when scrolled away.
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) drawRow(all[static_cast<std::size_t>(i)], i, all);
  }
  ImGui::PopStyleVar();
  // The room under the rows: dropping there moves to the top level.
  ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, std::max(ImGui::GetFrameHeight(), 24.0f)));
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kPayload)) {
      const std::string source(static_cast<const char*>(payload->Data));
      // No parent means the top level; the whole pick moves when the source is in it.
      s_.commands.reparent(dragged(source), std::nullopt);
    }
    ImGui::EndDragDropTarget();
  }
  ImGui::PopID();
}

void ObjectList::drawRow(const Row& row, int index, const std::vector<Row>& all) {
  const SceneObject& o = *row.object;
  const ThemeColors& theme = darkTheme();
  ImGui::PushID(o.id.c_str());
  const float height = ImGui::GetFrameHeight();
  const ImVec2 low = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // Indent is capped at 12 levels so deep rows keep room for a name; e.g. depth 3 indents 42
  // pixels.
  const float indent = static_cast<float>(std::min(row.depth, 12)) * kIndent;
  const bool visible = s_.project.isVisible(o.id), locked = s_.project.isLocked(o.id);

  if (renaming_ == o.id) {
    ImGui::SetCursorScreenPos(ImVec2(low.x + indent + kMarkRoom, low.y));
    ImGui::SetNextItemWidth(width - indent - kMarkRoom);
    if (focusRename_) {
      ImGui::SetKeyboardFocusHere();
      focusRename_ = false;
    }
    const bool entered = ImGui::InputText("##rename", name_, sizeof name_,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    places_.noteLastItem(o.id + "/row");
    // Enter, or leaving the field after typing, renames; Escape keeps the old name.
    if (entered || ImGui::IsItemDeactivatedAfterEdit()) {
      // The id is copied first because the rename may change the document that o lives in.
      const std::string id = o.id;
      renaming_.reset();
      s_.commands.rename(id, name_);
    } else if (ImGui::IsItemDeactivated()) {
      renaming_.reset();
    }
    ImGui::PopID();
    return;
  }

  const bool active = o.id == s_.project.activeId();
  // AllowItemOverlap lets the eye and lock buttons drawn over the row's right end take their own
  // clicks.
  ImGui::Selectable("##row", isPicked(o.id) || active,
                    ImGuiSelectableFlags_AllowDoubleClick | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(width, height));
  places_.noteLastItem(o.id + "/row");
  const bool rowHovered = ImGui::IsItemHovered();
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
    // The first click of a double-click has already gone through click(); the second makes the row
    // active and starts renaming.
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      s_.project.setActive(o.id);
      startRename();
    } else {
      click(o.id, index, all);
    }
  }
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
    // A right click on an unpicked row picks it alone, so the menu's actions on the pick apply to
    // it; on a picked row the pick is kept.
    if (!isPicked(o.id)) {
      s_.project.setActive(o.id);
      s_.project.setPicked({o.id});
    }
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    s_.menus.showPopupMenu(mouse.x, mouse.y, contextMenu(o.id));
  }
  if (ImGui::BeginDragDropSource()) {
    ImGui::SetDragDropPayload(kPayload, o.id.c_str(), o.id.size() + 1);
    const std::size_t count = dragged(o.id).size();
    // With more than one object carried, the tooltip shows the count instead of a name.
    ImGui::Text("%s", count > 1 ? (std::to_string(count) + " objects").c_str() : o.name.c_str());
    ImGui::EndDragDropSource();
  }
  if (ImGui::BeginDragDropTarget()) {
    drop(o.id, low.y, height, all);
    ImGui::EndDragDropTarget();
  }

  // The kind mark, the name and the tag colour.
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Hidden outranks locked for the name's colour.
  const std::uint32_t ink = !visible ? theme.muted : locked ? theme.dim : theme.fg;
  const char* kind = kindName(s_.project, o);
  const ImVec2 mark(low.x + indent + kMarkRoom / 2, low.y + height / 2);
  if (kind) {
    drawMark(list, mark, kind, theme.dim);
    // The tooltip shows only while the pointer is within the mark's 16-pixel slot.
    if (rowHovered && std::abs(ImGui::GetIO().MousePos.x - mark.x) < kMarkRoom / 2) {
      s_.tooltips.area(kind, ImVec2(mark.x - kMarkRoom / 2, low.y), ImVec2(mark.x + kMarkRoom / 2, low.y + height), true);
    }
  }
  const float buttons = 2 * kButton;
  const float textX = low.x + indent + kMarkRoom;
  // Room before the buttons: 14 pixels for a tag dot, 4 without; the max in the clip rectangle
  // keeps it from inverting on a narrow panel.
  const float textEnd = low.x + width - buttons - (o.tag > 0 ? 14 : 4);
  list->PushClipRect(ImVec2(textX, low.y), ImVec2(std::max(textX, textEnd), low.y + height), true);
  list->AddText(ImVec2(textX, low.y + (height - ImGui::GetFontSize()) / 2), packColor(ink), o.name.c_str());
  list->PopClipRect();
  // Tag 0 means none; a tag outside the table draws no dot.
  if (o.tag > 0 && o.tag < static_cast<int>(kColourTags.size())) {
    list->AddCircleFilled(ImVec2(low.x + width - buttons - 8, low.y + height / 2), 3.5f,
                          packColor(kColourTags[static_cast<std::size_t>(o.tag)].rgb));
  }

  // The eye and the lock, at the right end.
  ImGui::SetCursorScreenPos(ImVec2(low.x + width - buttons, low.y));
  if (ImGui::InvisibleButton("##eye", ImVec2(kButton, height))) {
    // Alt-click shows only this object; a plain click picks this row alone if it was not picked,
    // then toggles the visibility of the pick.
    if (ImGui::GetIO().KeyAlt) {
      s_.commands.showOnlyThis(o.id);
    } else {
      if (!isPicked(o.id)) s_.project.setPicked({o.id});
      s_.commands.toggleVisibilityOfPicked();
    }
  }
  places_.noteLastItem(o.id + "/eye");
  s_.tooltips.item(o.visible ? "Hide (Alt+click: show only this)" : "Show (Alt+click: show only this)");
  {
    const ImVec2 c((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2, low.y + height / 2);
    const ImU32 eye = packColor(o.visible ? theme.dim : theme.muted);
    if (o.visible) {
      // An eye: two arcs meeting at the corners, and the pupil.
      list->PathArcTo(ImVec2(c.x, c.y + 5), 7.5f, 3.1416f * 1.24f, 3.1416f * 1.76f, 10);
      list->PathStroke(eye, 0, 1.2f);
      list->PathArcTo(ImVec2(c.x, c.y - 5), 7.5f, 3.1416f * 0.24f, 3.1416f * 0.76f, 10);
      list->PathStroke(eye, 0, 1.2f);
      list->AddCircleFilled(c, 1.8f, eye);
    } else {
      list->AddLine(ImVec2(c.x - 6, c.y), ImVec2(c.x + 6, c.y), eye, 1.2f);
    }
  }
  ImGui::SameLine(0, 0);
  if (ImGui::InvisibleButton("##lock", ImVec2(kButton, height))) {
    // As with the eye, an unpicked row is picked alone first; the pick's lock is set to the
    // opposite of this row's.
    if (!isPicked(o.id)) s_.project.setPicked({o.id});
    s_.commands.setLockOfPicked(!o.locked);
  }
  places_.noteLastItem(o.id + "/lock");
  s_.tooltips.item(o.locked ? "Unlock" : "Lock");
  {
    const ImVec2 c((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2, low.y + height / 2 + 1);
    const ImU32 lock = packColor(o.locked ? theme.accent : theme.line);
    list->AddRectFilled(ImVec2(c.x - 4, c.y - 1), ImVec2(c.x + 4, c.y + 4), lock, 1);
    list->PathArcTo(ImVec2(c.x, c.y - 2), 2.8f, 3.1416f, 6.2832f, 8);
    list->PathStroke(lock, 0, 1.3f);
  }
  // Back to the row's start, one row down, with an empty item so ImGui counts the row's height
  // after the cursor jumps above.
  ImGui::SetCursorScreenPos(ImVec2(low.x, low.y + height));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopID();
}

void ObjectList::click(const std::string& id, int index, const std::vector<Row>& all) {
  const ImGuiIO& io = ImGui::GetIO();
  // Shift needs an earlier anchor; without one the click falls through to the Ctrl or plain case,
  // which sets it.
  if (io.KeyShift && anchor_) {
    // The run of rows from the last click to this one, added to the pick with Ctrl.
    std::vector<std::string> picked = io.KeyCtrl ? s_.project.picked() : std::vector<std::string>{};
    // E.g. anchor 2 and a Shift-click on row 5 pick rows 2 to 5; with Ctrl they join the pick
    // without duplicates. The anchor stays, so later Shift-clicks extend from it.
    const int from = std::min(*anchor_, index), to = std::max(*anchor_, index);
    // Bounded by the row count in case the anchor came from a longer list.
    for (int i = from; i <= to && i < static_cast<int>(all.size()); ++i) {
      const std::string& row = all[static_cast<std::size_t>(i)].object->id;
      if (std::find(picked.begin(), picked.end(), row) == picked.end()) picked.push_back(row);
    }
    s_.project.setPicked(std::move(picked));
    return;
  }
  anchor_ = index;
  // Ctrl toggles this row in the pick without changing the active object.
  if (io.KeyCtrl) {
    std::vector<std::string> picked = s_.project.picked();
    if (const auto found = std::find(picked.begin(), picked.end(), id); found != picked.end()) {
      picked.erase(found);
    } else {
      picked.push_back(id);
    }
    s_.project.setPicked(std::move(picked));
    return;
  }
  // A plain click makes the row active and the whole pick.
  s_.project.setActive(id);
  s_.project.setPicked({id});
}

void ObjectList::drop(const std::string& target, float rowTop, float rowHeight, const std::vector<Row>&) {
  const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kPayload);
  if (!payload) return;
  const std::string source(static_cast<const char*>(payload->Data));
  if (source == target) return;
  const float y = ImGui::GetIO().MousePos.y;
  // The top quarter of the row inserts before it, the bottom quarter after, the middle half
  // reparents; e.g. top 100 and height 20: y below 105 is before, above 115 after.
  const bool before = y < rowTop + rowHeight * 0.25f, after = y > rowTop + rowHeight * 0.75f;
  if (!before && !after) {
    s_.commands.reparent(dragged(source), target);
    return;
  }
  // Near a row's edge: the dragged object moves to that place in the list.
  const std::vector<std::string>& order = s_.project.order();
  // The index of id in the order, or order.size() when absent.
  const auto at = [&order](const std::string& id) {
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), id) - order.begin());
  };
  const std::size_t from = at(source);
  std::size_t to = at(target) + (after ? 1 : 0);
  // Taking the source out shifts later places down by one; e.g. source at 1 dropped after target 4
  // gives 5, then 4.
  if (from < to) --to;
  // Only the source row moves, not the whole pick.
  s_.project.reorder("Reorder objects", source, to);
}

std::vector<MenuItem> ObjectList::contextMenu(const std::string& id) {
  const SceneObject* o = s_.project.object(id);
  if (!o) return {};
  std::vector<MenuItem> items;
  if (o->isVoxelObject()) {
    items.push_back(MenuItem::action(o->cut ? "Make solid" : "Make cutter",
                                     [this, id, cut = o->cut] { s_.commands.setCutter(id, !cut, false); }));
    items.push_back(MenuItem::action("Pivot to base centre", [this, id] { s_.commands.pivotToBaseCentre(id, true); }));
  }
  std::vector<MenuItem> tags;
  for (std::size_t i = 0; i < kColourTags.size(); ++i) {
    // The object's current tag is the checked entry.
    MenuItem tag = MenuItem::action(kColourTags[i].name, [this, i] { s_.commands.setColourTag(static_cast<int>(i)); });
    tag.checked = o->tag == static_cast<int>(i);
    tags.push_back(std::move(tag));
  }
  items.push_back(MenuItem::subMenu("Colour tag", std::move(tags)));
  items.push_back(MenuItem::separator());
  // Rows for the registered object commands, built by menuRows from their ids.
  for (MenuItem& row : menuRows(s_.registry,
                                {{"obj.duplicate", {}, {}}, {"obj.linkedCopy", {}, {}}, {"obj.unlink", {}, {}},
                                 {"obj.variant", {}, {}}, {}, {"obj.group", {}, {}}, {"obj.ungroup", {}, {}},
                                 {"obj.merge", {}, {}}},
                                {})) {
    items.push_back(std::move(row));
  }
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::action(o->visible ? "Hide" : "Show", [this] { s_.commands.toggleVisibilityOfPicked(); }));
  items.push_back(MenuItem::action(o->locked ? "Unlock" : "Lock", [this, locked = o->locked] {
    s_.commands.setLockOfPicked(!locked);
  }));
  items.push_back(MenuItem::separator());
  for (MenuItem& row : menuRows(s_.registry, {{"obj.delete", {}, {}}, {"obj.deletePicked", {}, {}}}, {})) {
    // Marked danger so the menu draws them in its danger colour.
    row.danger = true;
    items.push_back(std::move(row));
  }
  return items;
}

}  // namespace morl::ui
