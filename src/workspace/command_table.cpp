/*
 * Builds the editor's full list of commands and the menu bar that refers to them. A Table collects
 * rows in call order and stamps each one with the category last set. The group functions fill the
 * table through add and choice, then set parameters or a shortcut on the row they get back.
 * commandTable runs the groups in a fixed order ending with laterCommands, so the list's order
 * follows these calls. menuBar lays out the top menus as trees of command ids, "-" entries and
 * named submenus, and adds the update check to Help only on a desktop host.
 */
#include "workspace/command_table.h"

#include <utility>

namespace morl {
namespace {

using Names = std::vector<std::string>;

// Shorthands for the parameter kinds. Only intParam sets bounds, here both min and max. A colour's
// range comes from clampTo's colour case instead, and an axis default is the text "x", "y" or "z"
// that axisArg reads.
Param intParam(std::string key, std::string label, std::int64_t value, std::int64_t min, std::int64_t max) {
  return {std::move(key), std::move(label), ParamType::Int, value, min, max};
}
// For steps and offsets that may be any size or sign. With min and max both empty, clampTo passes
// the value through unchanged.
Param unbounded(std::string key, std::string label, std::int64_t value) {
  return {std::move(key), std::move(label), ParamType::Int, value, std::nullopt, std::nullopt};
}
// A colour parameter defaults to slot 1 unless a caller names another, as Replace Colour's "to"
// does with 5.
Param colour(std::string key, std::string label, std::int64_t slot = 1) {
  return {std::move(key), std::move(label), ParamType::Color, slot, std::nullopt, std::nullopt};
}
Param axis(std::string key, std::string label, std::string value) {
  return {std::move(key), std::move(label), ParamType::Axis, std::move(value), std::nullopt, std::nullopt};
}

// Upper-cases only a leading ASCII letter from a to z, subtracting the 32 that separates the two
// cases in ASCII. "slow" gives "Slow", and an empty or already capitalised word comes back
// unchanged.
std::string capitalised(std::string_view word) {
  std::string out(word);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

// Collects the rows. category() applies to every row added after it until the next call, so each
// group function sets its category before its first add.
class Table {
 public:
  void category(std::string name) { category_ = std::move(name); }

  // The row is returned so a caller can set params or shortcut on it at once. The reference lasts
  // only until the next add, because push_back may move the vector's storage.
  Command& add(std::string id, std::string label, std::string description, std::string shortcut = {},
               Names keys = {}, Names aliases = {}) {
    Command command;
    command.id = std::move(id);
    command.label = std::move(label);
    // Copied, not moved, so the category stays set for the rows that follow.
    command.category = category_;
    command.description = std::move(description);
    command.shortcut = std::move(shortcut);
    command.keys = std::move(keys);
    command.aliases = std::move(aliases);
    rows.push_back(std::move(command));
    return rows.back();
  }
  // One option of a mutually exclusive set. It has no shortcut or further keys here, so callers
  // that need one assign it to the returned row.
  Command& choice(std::string id, std::string label, std::string description, Names aliases = {}) {
    Command& command = add(std::move(id), std::move(label), std::move(description), {}, {}, std::move(aliases));
    command.choice = true;
    return command;
  }

  // Public so that commandTable can move the finished list out and viewCommands can reach the row
  // just added.
  std::vector<Command> rows;

 private:
  std::string category_;
};

// Each add passes the id, label, description, shortcut, further key combinations and aliases, in
// that order. An empty shortcut means none.
void fileCommands(Table& t) {
  t.category("File");
  t.add("file.new", "New Project", "Start a new project with an empty base plate.", "Ctrl+N", {},
        {"new", "start over", "blank", "reset"});
  t.add("file.open", "Open Project…", "Open a saved Morl project file.", "Ctrl+O", {}, {"load", "open file", "morl"});
  t.add("file.save", "Save", "Save the project to its file, asking where the first time.", "Ctrl+S", {},
        {"write", "store", "keep"});
  t.add("file.saveAs", "Save As…", "Save the project to a new file.", "Ctrl+Shift+S", {},
        {"save copy", "rename file", "save to"});
  // Several file kinds sit only in the aliases, so they reach this row without appearing in its
  // label.
  t.add("file.openVox", "Import Voxel File…", "Open a voxel file from another program as a new project.", "Ctrl+I", {},
        {"import", "magica", "vox", "qb", "qbt", "gox", "schem", "schematic", "minecraft"});
  t.add("file.importImage", "Import Image…", "Turn a picture into voxels.", "Ctrl+Alt+I", {},
        {"picture", "png", "jpg", "photo", "pixel art", "heightmap"});
  t.add("file.importMesh", "Import 3D Model (GLB, glTF, OBJ)…", "Turn a 3D model into voxels.", {}, {},
        {"mesh", "voxelize", "voxelise", "gltf", "glb", "obj", "convert"});
  t.add("file.exportVox", "Export .vox…", "Write all visible objects as one .vox file.", "Ctrl+E", {},
        {"magica", "vox", "save vox"});
  t.add("file.exportQb", "Export .qb…", "Write the visible objects as layers of a Qubicle file.", {}, {},
        {"qubicle", "qb", "layers"});
  // The only File command with a parameter: voxels per metre, 1 to 256, default 16. Its label
  // already ends in "…", so menuLabel leaves it unchanged.
  t.add("file.exportGlb", "Export GLB…", "Write the model as a binary glTF file for games and 3D programs.",
        "Ctrl+Shift+E", {}, {"gltf", "glb", "mesh", "3d model", "unity", "godot", "blender"})
      .params = {intParam("vpm", "Voxels per metre", 16, 1, 256)};
  t.add("file.exportObj", "Export OBJ…", "Write the model as an OBJ mesh with vertex colours.", {}, {},
        {"obj", "wavefront", "mesh"});
  t.add("file.exportSlices", "Export Layer Slices (PNG)…", "Write every horizontal layer of the model as one picture.",
        {}, {}, {"slices", "layers", "png", "build guide"});
  t.add("file.exportBatch", "Export Each Object Separately…",
        "Write every visible object to its own .vox or .obj file in a folder.", {}, {},
        {"batch", "separate files", "each", "folder"});
  t.add("file.exportSprites", "Export Sprite Sheet…", "Render the model from several angles into a sprite sheet.",
        "Ctrl+Shift+P", {}, {"sprites", "sheet", "2d", "isometric", "frames"});
  t.add("file.importLinked", "Import .vox as Linked Part…",
        "Bring in a .vox file as parts that follow changes to the file.", {}, {},
        {"link", "reference", "external", "vox"});
  t.add("file.reloadLinked", "Reload Linked Parts", "Read the linked .vox files again where they changed.", {}, {},
        {"refresh", "update", "link"});
  t.add("file.exportGame", "Export for Game…", "Export the model with the settings a game engine needs.", {}, {},
        {"game", "engine", "unity", "godot", "unreal", "roblox"});
  t.add("file.exportVariants", "Export Variants as Files…",
        "Write each object and its variants as separate .glb files in a folder.", {}, {},
        {"variants", "skins", "batch", "glb"});
}

void editCommands(Table& t) {
  t.category("Edit");
  t.add("edit.repeatLast", "Repeat Last Action", "Do the last shape, colour, transform or object action again.",
        "Shift+R", {}, {"again", "redo last", "repeat"});
  t.add("edit.repeatOps", "Repeat Last Operation", "Apply the last operations stack again.", "Ctrl+Shift+R", {},
        {"operations", "stack", "again"});
  t.add("edit.undo", "Undo", "Take back the last change.", "Ctrl+Z", {}, {"back", "revert"});
  // Ctrl+Y is Redo's shortcut, and Ctrl+Shift+Z is a further combination kept in keys.
  t.add("edit.redo", "Redo", "Bring back the change you took back.", "Ctrl+Y", {"Ctrl+Shift+Z"}, {"forward"});
  t.add("edit.clear", "Delete Everything", "Remove every voxel of the active object (undoable).", {}, {},
        {"clear", "erase all", "empty", "wipe"});
  // Clipboard rows with sel. ids are filed under Edit, because the category comes from the last
  // category() call and not from the id.
  t.add("sel.copy", "Copy", "Copy the selected voxels.", "Ctrl+C", {}, {"clipboard"});
  t.add("sel.cut", "Cut", "Copy the selected voxels and remove them.", "Ctrl+X", {}, {"clipboard"});
  t.add("sel.paste", "Paste", "Paste the copied voxels to place them.", "Ctrl+V", {}, {"clipboard", "insert"});
  t.add("sel.pasteInPlace", "Paste in Place", "Paste the copied voxels where they were copied from.", "Ctrl+Shift+V",
        {}, {"clipboard", "same place"});
  t.add("sel.duplicate", "Duplicate", "Copy the selected voxels, or the active object when nothing is selected.",
        "Ctrl+J", {}, {"copy", "clone"});
  // Count is bounded 1 to 256 and defaults to 3. The three steps are unbounded and default to 0, 1
  // and 1.
  t.add("sel.repeat", "Repeat Selection…", "Place several copies of the selection in steps.", {}, {},
        {"array", "copies", "pattern", "stairs"})
      .params = {intParam("count", "Copies", 3, 1, 256), unbounded("x", "Step X", 0), unbounded("y", "Step Y", 1),
                 unbounded("z", "Step Z", 1)};
  t.add("edit.activeOnly", "Brushes Edit Only the Selected Layer",
        "Keep brushes from changing any object but the active one.", {}, {}, {"layer", "lock others", "active"});
}

void colourCommands(Table& t) {
  t.category("Color");
  t.add("palette.greyscale", "New Greyscale Palette", "Make a new palette of greys from black to white.", {}, {},
        {"grey", "gray", "greyscale", "grayscale", "palette"});
  // Both parameters are colour slots. A form keeps them within 1 ... 255, while an argument of 0
  // reaches the command as empty through intArg.
  t.add("color.replace", "Replace Colour", "Change every voxel of one colour into another.", {}, {},
        {"swap", "recolour", "recolor", "color"})
      .params = {colour("from", "From", 1), colour("to", "To", 5)};
  t.add("color.paintAll", "Paint Everything", "Set every voxel to the current colour.", {}, {},
        {"fill", "recolour", "recolor", "color all"});
}

void shapeCommands(Table& t) {
  t.category("Shape");
  // Each side runs 1 to 256 and defaults to 8. The colour defaults to slot 1 through colour().
  t.add("shape.box", "Add Box", "Add a solid box centred on the origin.", {}, {}, {"cube", "block", "primitive"})
      .params = {intParam("w", "Width", 8, 1, 256), intParam("h", "Height", 8, 1, 256), intParam("d", "Depth", 8, 1, 256),
                 colour("c", "Colour")};
  // The radius allows half the range of the box sides, 1 to 128, and defaults to 6.
  t.add("shape.sphere", "Add Sphere", "Add a solid sphere resting on the ground.", {}, {}, {"ball", "primitive", "round"})
      .params = {intParam("r", "Radius", 6, 1, 128), colour("c", "Colour")};
  t.add("shape.cylinder", "Add Cylinder", "Add an upright cylinder.", {}, {}, {"tube", "pillar", "column", "primitive"})
      .params = {intParam("r", "Radius", 4, 1, 128), intParam("h", "Height", 12, 1, 256), colour("c", "Colour")};
  t.add("shape.hollow", "Hollow Out", "Remove interior voxels, keeping a 1-voxel shell.", {}, {},
        {"shell", "empty inside", "hollow"});
  // One loop adds three brush-shape rows. For "cylinder" that gives id brushShape.cylinder, label
  // "Cylinder Brush", a description ending "cylinder stamp." and "cylinder" as the last alias.
  for (const char* shape : {"box", "sphere", "cylinder"}) {
    t.add(std::string("brushShape.") + shape, capitalised(shape) + " Brush",
          "Draw with a resting " + std::string(shape) + " stamp.", {}, {}, {"brush", "stamp", shape});
  }
}

void transformCommands(Table& t) {
  t.category("Transform");
  // The offset defaults to (0, 1, 0) and is unbounded on every axis, so it may be negative.
  t.add("xf.move", "Move Model", "Shift every voxel by an offset.", {}, {}, {"offset", "shift", "translate", "nudge"})
      .params = {unbounded("x", "X", 0), unbounded("y", "Y", 1), unbounded("z", "Z", 0)};
  // Flip defaults to the x axis and rotate to y. Both are read back through axisArg, which falls
  // back to these defaults for any text other than x, y or z.
  t.add("xf.flip", "Flip Model", "Mirror the whole model across an axis.", {}, {}, {"mirror", "reverse"})
      .params = {axis("axis", "Axis", "x")};
  t.add("xf.rotate", "Rotate 90°", "Rotate the model 90° around an axis.", {}, {}, {"turn", "spin", "rotate"})
      .params = {axis("axis", "Axis", "y")};
  t.add("xf.ground", "Drop to Ground & Centre", "Centre on X/Z and rest on Y = 0.", {}, {},
        {"centre", "center", "floor", "ground"});
  t.add("xf.scale2", "Double Resolution", "Each voxel becomes a 2×2×2 block (keeps the shape, doubles detail).", {}, {},
        {"scale", "upscale", "bigger", "double"});
  t.add("xf.scaleHalf", "Halve Resolution",
        "Halve the resolution. Each 2×2×2 block keeps its most common colour (lossy).", {}, {},
        {"scale", "downscale", "smaller", "half"});
}

void toolCommands(Table& t) {
  t.category("Tool");
  // A single letter is the whole shortcut. Attach also answers to B, and the Transform tool to W
  // and R.
  t.add("tool.attach", "Attach Brush", "Add voxels where you click.", "A", {"B"}, {"add", "draw", "place", "build"});
  t.add("tool.erase", "Erase Brush", "Remove voxels where you click.", "E", {}, {"delete", "remove", "eraser"});
  t.add("tool.paint", "Paint Brush", "Recolour voxels where you click.", "P", {}, {"colour", "color", "recolour"});
  // The square brackets size the brush, and selectCommands puts the same keys with Ctrl on Grow
  // and Shrink Selection.
  t.add("brush.bigger", "Bigger Brush", "Make the brush one size larger.", "]", {}, {"size", "increase", "larger"});
  t.add("brush.smaller", "Smaller Brush", "Make the brush one size smaller.", "[", {}, {"size", "decrease"});
  t.add("tool.select", "Select Tool", "Pick voxels to copy, move or change.", "S", {}, {"selection", "marquee", "pick"});
  t.add("tool.move", "Transform Tool", "Move, rotate and scale with a gizmo.", "T", {"W", "R"},
        {"move", "gizmo", "rotate", "translate"});
  // One row per kBrushModes entry, with the entry's position plus one as its shortcut: the first
  // mode takes "1" and the second "2". The id, label and description come from the entry's id,
  // label and tip.
  for (std::size_t i = 0; i < kBrushModes.size(); ++i) {
    const BrushMode& mode = kBrushModes[i];
    t.add("brush." + std::string(mode.id), "Brush: " + std::string(mode.label), std::string(mode.tip),
          std::to_string(i + 1), {}, {"brush mode", std::string(mode.id)});
  }
  // The mirror toggles take the axis letter itself as their shortcut, so X, Y and Z are used here.
  // The axis toggles in the next loop get none.
  for (const char* a : {"X", "Y", "Z"}) {
    t.add(std::string("tool.mirror") + a, std::string("Toggle Mirror ") + a,
          std::string("Mirror strokes across the ") + a + " plane through the object's centre.", a, {},
          {"symmetry", "mirror", "symmetric"});
  }
  for (const char* a : {"X", "Y", "Z"}) {
    t.add(std::string("tool.axis") + a, std::string("Toggle Axis ") + a,
          std::string("Act along the whole ") + a + " axis through the model.", {}, {}, {"axis", "lock", "line"});
  }
}

void selectCommands(Table& t) {
  t.category("Select");
  t.add("sel.toPattern", "Use Selection as Pattern", "Turn the selected voxels into the Pattern brush's stamp.", {}, {},
        {"stamp", "pattern", "brush"});
  t.add("sel.all", "Select All", "Select every voxel of the active object.", "Ctrl+A", {}, {"everything"});
  // Deselect answers to Escape, Alt+A and Ctrl+Shift+A as well as its shortcut Ctrl+D.
  t.add("sel.none", "Deselect", "Clear the selection.", "Ctrl+D", {"Escape", "Alt+A", "Ctrl+Shift+A"},
        {"select none", "clear selection", "unselect"});
  t.add("sel.invert", "Invert Selection", "Select what is not selected and deselect the rest.", "Ctrl+Shift+I", {},
        {"inverse", "reverse"});
  t.add("sel.color", "Select by Colour", "Select every voxel of the current colour.", {}, {},
        {"same colour", "same color", "magic wand"});
  t.add("sel.faceCamera", "Select Faces: Facing Camera", "Select the voxels whose open faces look at the camera.", {},
        {}, {"visible", "front", "faces"});
  t.add("sel.grow", "Grow Selection", "Add the voxels touching the selection.", "Ctrl+]", {}, {"expand", "bigger"});
  t.add("sel.shrink", "Shrink Selection", "Drop the selected voxels at the selection's edge.", "Ctrl+[", {},
        {"contract", "smaller"});
  t.add("sel.connected", "Select Connected", "Add every voxel connected to the selection.", "Ctrl+L", {},
        {"linked", "island", "flood"});
  // Delete is the shortcut and Backspace a further combination.
  t.add("sel.delete", "Delete Selected Voxels", "Remove the selected voxels.", "Delete", {"Backspace"},
        {"remove", "erase", "clear"});
  t.add("sel.paint", "Paint Selection", "Set the selected voxels to the current colour.", {}, {},
        {"fill", "recolour", "recolor"});
  // Each pair gives the id suffix and the direction text. {"North", "north (−Z)"} makes
  // sel.faceNorth, labelled "Select Faces: North", with a description ending "pointing north
  // (−Z).".
  static constexpr std::pair<const char*, const char*> kSides[] = {
      {"Top", "up"}, {"Bottom", "down"}, {"North", "north (−Z)"}, {"South", "south (+Z)"}, {"East", "east (+X)"},
      {"West", "west (−X)"}};
  for (const auto& [side, direction] : kSides) {
    t.add(std::string("sel.face") + side, std::string("Select Faces: ") + side,
          std::string("Select the voxels with an open face pointing ") + direction + ".", {}, {}, {"faces", "side"});
  }
}

void objectCommands(Table& t) {
  t.category("Object");
  // Separate Selection is filed under Object even though its id starts with sel.
  t.add("sel.separate", "Separate Selection into Object", "Move the selected voxels into a new child object.",
        "Ctrl+Shift+J", {}, {"split", "extract", "detach", "new layer"});
  t.add("obj.light", "Add Light", "Add a point light to the scene.", "Ctrl+Shift+L", {}, {"lamp", "lighting"});
  t.add("obj.trimToBox", "Trim to Space Box", "Remove the voxels of the active object that stick out of its space box.",
        {}, {}, {"crop", "cut off", "bounds"});
  t.add("obj.new", "New Object", "Add an empty object at the origin and make it active.", "Ctrl+Shift+N", {},
        {"layer", "add object", "new layer"});
  t.add("obj.socket", "Add Attachment Point", "Add a point where other parts attach.", {}, {},
        {"socket", "attach", "mount", "hardpoint"});
  t.add("obj.variant", "Make Variant", "Make a named variant of the active part or group.", {}, {},
        {"variant", "skin", "version", "alternative"});
  t.add("obj.linkedCopy", "Duplicate as Linked Copy", "Add a copy that shares its voxels with the original.", "Alt+D",
        {}, {"instance", "link", "clone"});
  t.add("obj.unlink", "Unlink Copy", "Give a linked copy voxels of its own.", {}, {}, {"make unique", "independent"});
  t.add("obj.duplicate", "Duplicate Object", "Copy the active object.", {}, {}, {"copy", "clone"});
  t.add("obj.delete", "Delete Object", "Delete the active object; its children move up.", {}, {},
        {"remove", "layer"});
  t.add("obj.merge", "Merge into Parent", "Merge the active object into its parent or the object above.", {}, {},
        {"combine", "flatten", "join"});
  t.add("obj.group", "Group Objects", "Put the objects picked in the list into a group.", "Ctrl+G", {},
        {"folder", "parent"});
  t.add("obj.ungroup", "Ungroup", "Move a group's objects out and remove the group.", "Ctrl+Shift+G", {},
        {"split", "dissolve"});
  t.add("obj.deletePicked", "Delete Picked Objects", "Delete every object picked in the list, with group contents.", {},
        {}, {"remove", "delete selected"});
  t.add("obj.toggleVisible", "Hide / Show Object", "Hide or show the active object.", "H", {},
        {"hide", "show", "visibility", "eye"});
  t.add("obj.toggleLock", "Lock / Unlock Object", "Protect the active object from changes, or allow them again.", "L",
        {}, {"lock", "unlock", "protect", "freeze"});
  t.add("obj.rename", "Rename Object", "Give the active object a new name.", "F2", {}, {"name", "label"});
  t.add("obj.unhideAll", "Show All Objects", "Show every hidden object.", "Alt+H", {}, {"unhide", "reveal"});
  t.add("obj.hideOthers", "Hide Other Objects", "Hide every object but the active one and its family.", "Shift+H", {},
        {"isolate", "solo", "focus"});
  t.add("space.fit", "Fit Space to Contents", "Shrink the space box to the voxels it holds.", {}, {},
        {"space box", "bounds", "fit", "size"});
  // Five space-box sizes as choices. 64 gives id space.64, label "64 × 64 × 64" and "64" as the
  // last alias.
  for (const int n : {16, 32, 64, 128, 256}) {
    const std::string size = std::to_string(n);
    t.choice("space." + size, size + " × " + size + " × " + size,
             "Make the active object's space box " + size + " voxels on each side.",
             {"space box", "size", "bounds", size});
  }
}

void viewCommands(Table& t) {
  t.category("View");
  t.add("view.checkScene", "Check Scene", "Look for problems before exporting: floating parts, hidden objects and more.",
        {}, {}, {"validate", "problems", "lint", "inspect"});
  t.add("view.collision", "Show Collision", "Show every collision shape.", {}, {}, {"collider", "physics", "hitbox"});
  // The four workspaces are choices, each given a shortcut on the returned row. Texture takes
  // Ctrl+2 and Animate Ctrl+3, which is not the order they are added in.
  t.choice("ws.model", "Model Workspace", "Build and shape the model.", {"workspace", "build", "edit"}).shortcut = "Ctrl+1";
  t.choice("ws.animate", "Animate Workspace", "Pose the parts and animate them.", {"workspace", "animation", "rig"})
      .shortcut = "Ctrl+3";
  t.choice("ws.paint", "Texture Workspace", "Paint detail onto the faces of the voxels.",
           {"workspace", "texture", "face paint"})
      .shortcut = "Ctrl+2";
  t.choice("ws.render", "Render Workspace", "Light the scene and render pictures.", {"workspace", "path tracer", "render"})
      .shortcut = "Ctrl+4";
  // Frame Selection answers to F and to "Num." as a further combination.
  t.add("view.frame", "Frame Selection", "Point the camera at the selection or the active object.", "F", {"Num."},
        {"focus", "zoom to", "center", "centre"});
  t.add("view.iso", "Isometric View", "Look at the model from an isometric angle.", "I", {}, {"camera", "angle"});
  t.add("view.front", "Front View", "Look at the model from the front.", "Num1", {}, {"camera"});
  t.add("view.top", "Top View", "Look down at the model from above.", "Num7", {}, {"camera", "above", "plan"});
  t.add("view.side", "Side View", "Look at the model from the side.", "Num3", {}, {"camera", "right"});
  t.choice("view.ortho", "Orthographic", "Switch between the orthographic and the perspective camera.",
           {"camera", "flat", "projection", "parallel"});
  // choice takes no shortcut, so Orthographic gets O and Num5 afterwards through rows.back(),
  // which is the row choice just added.
  t.rows.back().shortcut = "O";
  t.rows.back().keys = {"Num5"};
  t.choice("view.persp", "Perspective", "Use the perspective camera.", {"camera", "projection"});
  t.add("view.shading", "Shading", "Switch between lit and flat display.", {}, {}, {"flat", "unlit", "lighting"});
  t.add("nav.zoomCursor", "Zoom Toward Cursor", "Zoom toward the point under the pointer.", {}, {},
        {"navigation", "zoom", "mouse"});
  t.add("nav.orbitCursor", "Orbit Around Cursor", "Orbit around the point under the pointer.", {}, {},
        {"navigation", "orbit", "pivot"});
  t.add("view.world", "World View", "Arrange whole objects instead of editing voxels.", "Tab", {},
        {"tab", "scene", "arrange", "objects"});
  // Find an Action answers to Ctrl+K, with F3 and Space as further combinations.
  t.add("palette.find", "Find an Action", "Search every action by name and run it.", "Ctrl+K", {"F3", "Space"},
        {"search", "command palette"});
  t.add("help.checkUpdates", "Check for Updates…", "See whether a newer version of Morl is available.", {}, {},
        {"update", "version", "upgrade"});
  t.add("help.report", "Report a Problem…", "Gather the details to send when something goes wrong.", {}, {},
        {"bug", "feedback", "log", "error"});
  t.add("help.about", "About Morl", "Show the version of Morl.", {}, {}, {"version", "credits", "licence", "license"});
  t.add("help.shortcuts", "Keyboard Shortcuts", "List every keyboard shortcut.", "F1", {"Shift+?"},
        {"keys", "hotkeys", "keyboard", "help"});
  t.add("view.frameAll", "Frame Everything", "Point the camera at the whole scene.", "Home", {},
        {"zoom all", "fit", "show all"});
  // Zoom In has two further combinations, Ctrl++ and Num+. Zoom Out has one, Num-.
  t.add("view.zoomIn", "Zoom In", "Move the camera closer.", "Ctrl+=", {"Ctrl++", "Num+"}, {"closer", "magnify"});
  t.add("view.zoomOut", "Zoom Out", "Move the camera further away.", "Ctrl+-", {"Num-"}, {"further", "away"});
  t.add("app.settings", "Settings", "Change how Morl looks and behaves.", "Ctrl+,", {},
        {"preferences", "options", "config"});
  t.add("view.fullscreen", "Fullscreen", "Fill the whole screen with the window.", "F11", {},
        {"full screen", "maximise", "maximize"});
  t.add("view.sidebars", "Toggle Sidebars", "Hide both side panels, or show them again.", "Ctrl+B", {},
        {"panels", "hide ui", "focus"});
  t.add("view.leftPanel", "Left Panels", "Show or hide the left panels.", {}, {}, {"panel", "sidebar"});
  t.add("view.rightPanel", "Right Panel", "Show or hide the right panel.", {}, {}, {"panel", "sidebar", "inspector"});
  t.add("view.isolate", "Hide Everything Except Active Object", "Show only the active object while you work on it.",
        {}, {}, {"isolate", "solo", "focus"});
  t.add("render.image", "Render Image…", "Render a finished picture of the scene.", "F12", {},
        {"path tracer", "picture", "still", "photo"});
  t.add("view.screenshot", "Screenshot Model", "Save a picture of the viewport.", "Ctrl+P", {},
        {"capture", "picture", "snapshot", "png"});
  // Eight display switches share one pattern. "wire" makes view.wire, labelled "Wireframe",
  // described "Show or hide the Wireframe.".
  static constexpr std::pair<const char*, const char*> kFlags[] = {
      {"others", "Other Objects"}, {"grid", "Grid"},   {"boxes", "Space Boxes"},  {"frames", "Frames"},
      {"wire", "Wireframe"},       {"edges", "Voxel Edges"}, {"shadows", "Shadows"}, {"ground", "Ground Plane"}};
  for (const auto& [flag, label] : kFlags) {
    // Only grid gets a shortcut, G. The other seven get an empty string, which means none.
    t.add(std::string("view.") + flag, label, std::string("Show or hide the ") + label + ".",
          std::string(flag) == "grid" ? "G" : "", {}, {"display", "show", "toggle"});
  }
  static constexpr std::pair<const char*, const char*> kLayouts[] = {
      {"single", "Single View"},
      {"h2", "Two Views, Stacked"},
      {"v2", "Two Views, Side by Side"},
      {"quad", "Four Views"},
      {"t-left", "Three Views, Big Left"},
      {"t-right", "Three Views, Big Right"},
      {"t-top", "Three Views, Big Top"},
      {"t-bottom", "Three Views, Big Bottom"}};
  // Each layout becomes layout.<id> with the label closing its description. "quad" gives
  // layout.quad and "Split the viewport: Four Views.".
  for (const auto& [id, label] : kLayouts) {
    t.choice(std::string("layout.") + id, label, std::string("Split the viewport: ") + label + ".",
             {"layout", "split screen", "viewports"});
  }
  for (const char* speed : {"slow", "normal", "fast"}) {
    // "fast" becomes orbit.fast, labelled "Fast" by capitalised.
    t.choice(std::string("orbit.") + speed, capitalised(speed),
             std::string("Make the camera orbit at ") + speed + " speed.", {"orbit speed", "camera", "sensitivity"});
  }
  static constexpr std::array<std::array<const char*, 3>, 3> kSchemes{{
      {"magica", "Standard", "Right-drag orbits, middle-drag pans."},
      {"blender", "Middle-drag orbit", "Middle-drag orbits, Shift+middle-drag pans."},
      {"maya", "Alt-drag orbit", "Alt+left-drag orbits, Alt+middle-drag pans."},
  }};
  // Each scheme unpacks into an id, label and description, and the id is also appended to the
  // aliases, so nav.maya lists "maya".
  for (const auto& [id, label, description] : kSchemes) {
    t.choice(std::string("nav.") + id, label, description, {"navigation", "mouse", "controls", id});
  }
}

void animateCommands(Table& t) {
  t.category("Animate");
  t.add("anim.play", "Play / Pause", "Play the clip, or pause it.", {}, {}, {"play", "pause", "stop", "preview"});
  // Key All uses K, and the frame steps below use the comma and the full stop.
  t.add("anim.keyAll", "Key All Parts", "Record the pose of every part at this frame.", "K", {},
        {"keyframe", "key", "record"});
  t.add("anim.prev", "Previous Frame", "Step back one frame.", ",", {}, {"back", "step"});
  t.add("anim.next", "Next Frame", "Step forward one frame.", ".", {}, {"forward", "step"});
  t.add("anim.mirror", "Mirror Pose to Other Side", "Copy the pose of one side onto the other.", "M", {},
        {"symmetry", "flip pose"});
  t.add("anim.copy", "Copy Pose", "Copy the pose at this frame.", {}, {}, {"pose", "clipboard"});
  t.add("anim.paste", "Paste Pose", "Paste the copied pose at this frame.", {}, {}, {"pose", "clipboard"});
  t.add("anim.pasteMirror", "Paste Pose Mirrored", "Paste the copied pose with left and right swapped.", {}, {},
        {"pose", "mirror", "flip"});
  t.add("anim.newClip", "New Clip", "Start a new animation clip.", {}, {}, {"animation", "clip", "action"});
}

// Rows that come after the main list, in the order the registry adds them.
void laterCommands(Table& t) {
  t.category("Object");
  // One row per kBooleanOps entry. Its extra alias is "cut" for subtract, "merge" for union, and
  // otherwise the operation's own id. The description is the entry's tip, a full stop, then the
  // layer instruction.
  for (const BooleanOp& op : kBooleanOps) {
    Names aliases = {"boolean", "csg", "combine"};
    const std::string id(op.id);
    aliases.push_back(id == "subtract" ? "cut" : id == "union" ? "merge" : id);
    t.add("obj.bool." + id, "Boolean: " + std::string(op.label),
          std::string(op.tip) + ". Pick two or more layers; the active layer is the target.", {}, {}, std::move(aliases));
  }
  t.category("View");
  // Nine save and nine go rows, interleaved in pairs. For 4 this gives view.save4 on Ctrl+Alt+4,
  // then view.go4 on Alt+4.
  for (int n = 1; n <= 9; ++n) {
    const std::string digit = std::to_string(n);
    t.add("view.save" + digit, "Save View " + digit, "Remember the camera as view " + digit + ".", "Ctrl+Alt+" + digit,
          {}, {"camera", "bookmark", "store view"});
    t.add("view.go" + digit, "Go to View " + digit, "Move the camera to saved view " + digit + ".", "Alt+" + digit, {},
          {"camera", "bookmark", "recall view"});
  }
  t.add("view.focusCursor", "Frame What's Under the Cursor", "Point the camera at what is under the pointer.", "Alt+F",
        {}, {"focus", "zoom to", "centre", "center"});
  t.add("view.clip", "Section Cut", "Cut the view open to see inside the model.", "Alt+B", {},
        {"clip", "slice", "cross section", "x-ray"});
  // The category switches back and forth, so these File rows sit in the list after the View rows
  // above, not beside the other File commands.
  t.category("File");
  t.add("file.reexport", "Export Again", "Repeat the last export to the same file without asking.", "Ctrl+Alt+E", {},
        {"re-export", "export last", "repeat export"});
  t.add("file.saveVersion", "Save a Version", "Keep a named version of the project to go back to.", "Ctrl+Alt+S", {},
        {"snapshot", "checkpoint", "history", "version"});
  t.add("file.versions", "Versions…", "See the saved versions of the project and restore one.", {}, {},
        {"history", "snapshots", "restore"});
  t.add("file.start", "Start Screen", "Show the start screen with recent projects and templates.", {}, {},
        {"home", "welcome", "recent", "templates"});
  t.category("View");
  t.add("view.addReference", "Add Reference Image…", "Show a picture beside the model to build from.", {}, {},
        {"reference", "blueprint", "background", "image"});
}

}  // namespace

// Runs the groups in a fixed order, and the returned list keeps that order. The rows are moved out
// of the local table instead of being copied.
std::vector<Command> commandTable() {
  Table t;
  fileCommands(t);
  editCommands(t);
  colourCommands(t);
  shapeCommands(t);
  transformCommands(t);
  toolCommands(t);
  selectCommands(t);
  objectCommands(t);
  viewCommands(t);
  animateCommands(t);
  laterCommands(t);
  return std::move(t.rows);
}

// Each menu names commands only by their id strings, so an id renamed in the tables above must be
// changed here as well.
std::vector<Menu> menuBar(bool desktopHost) {
  const auto items = [](std::initializer_list<const char*> ids) {
    std::vector<MenuEntry> out;
    // Every "-" becomes a default MenuEntry, the same value the View menu passes bare as
    // MenuEntry{} between two submenus.
    for (const char* id : ids) out.push_back(std::string_view(id) == "-" ? MenuEntry{} : MenuEntry{id, {}, {}});
    return out;
  };
  // A submenu entry: an empty id, the submenu's name, and its own list of entries built by items.
  const auto sub = [&](const char* name, std::initializer_list<const char*> ids) {
    return MenuEntry{{}, name, items(ids)};
  };
  // Takes a by value, appends b and returns it. Nested joins therefore build a menu from items,
  // submenus and more items in reading order.
  const auto join = [](std::vector<MenuEntry> a, const std::vector<MenuEntry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  std::vector<Menu> bar;
  // File holds the plain items first, then the Import and Export submenus, then Export Again
  // through Screenshot Model.
  bar.push_back({"File", join(join(items({"file.new", "file.open", "file.start", "-", "file.save", "file.saveAs",
                                          "file.saveVersion", "file.versions", "-"}),
                                   {sub("Import", {"file.openVox", "file.importImage", "file.importMesh", "-",
                                                   "file.importLinked", "file.reloadLinked"}),
                                    sub("Export", {"file.exportGame", "file.exportGlb", "file.exportObj", "-",
                                                   "file.exportVox", "file.exportQb", "-", "file.exportSprites",
                                                   "file.exportSlices", "-", "file.exportBatch", "file.exportVariants"})}),
                              items({"file.reexport", "view.checkScene", "-", "render.image", "view.screenshot"}))});
  bar.push_back({"Edit", items({"edit.undo", "edit.redo", "edit.repeatLast", "-", "sel.cut", "sel.copy", "sel.paste",
                                "sel.pasteInPlace", "sel.duplicate", "-", "color.replace", "color.paintAll",
                                "palette.greyscale", "-", "edit.clear", "-", "app.settings"})});
  bar.push_back({"Select", items({"sel.all", "sel.none", "sel.invert", "-", "sel.color", "sel.connected",
                                  "sel.faceCamera", "-", "sel.grow", "sel.shrink", "-", "sel.paint", "sel.delete",
                                  "sel.separate", "sel.toPattern", "sel.repeat"})});
  bar.push_back({"Object", items({"obj.new", "obj.light", "obj.socket", "-", "obj.duplicate", "obj.linkedCopy",
                                  "obj.unlink", "obj.variant", "-", "obj.group", "obj.ungroup", "obj.merge", "-",
                                  "obj.rename", "obj.toggleVisible", "obj.toggleLock", "obj.hideOthers",
                                  "obj.unhideAll", "-", "obj.delete"})});
  // Tools nests four joins: the tools and brush modes, the Brush shape submenu, the size items,
  // the Add shape submenu, and Hollow Out last.
  bar.push_back(
      {"Tools",
       join(join(items({"tool.attach", "tool.erase", "tool.paint", "tool.select", "tool.move", "-", "brush.voxel",
                        "brush.face", "brush.box", "brush.line", "brush.fill", "brush.terrain", "-"}),
                 {sub("Brush shape", {"brushShape.box", "brushShape.sphere", "brushShape.cylinder"})}),
            join(join(items({"brush.bigger", "brush.smaller", "-"}),
                      {sub("Add shape", {"shape.box", "shape.sphere", "shape.cylinder"})}),
                 items({"shape.hollow"})))});
  bar.push_back({"Transform", items({"xf.move", "xf.rotate", "xf.flip", "xf.ground", "-", "xf.scale2", "xf.scaleHalf",
                                     "-", "space.fit", "obj.trimToBox"})});
  bar.push_back({"Animate", items({"anim.play", "anim.prev", "anim.next", "-", "anim.newClip", "anim.keyAll", "-",
                                   "anim.copy", "anim.paste", "anim.pasteMirror", "anim.mirror", "-",
                                   "file.exportSprites"})});
  // View puts its submenus first, then a bare MenuEntry{} and Camera and Navigation, and after
  // those the display switches and framing items.
  bar.push_back(
      {"View",
       join(join(items({"view.fullscreen", "view.sidebars"}),
                 {sub("Panels", {"view.leftPanel", "view.rightPanel"}),
                  sub("Split screen", {"layout.single", "layout.h2", "layout.v2", "layout.quad", "-", "layout.t-left",
                                       "layout.t-right", "layout.t-top", "layout.t-bottom"}),
                  sub("Workspace", {"ws.model", "ws.paint", "ws.animate", "ws.render"}), MenuEntry{},
                  sub("Camera", {"view.persp", "view.ortho", "-", "view.iso", "view.front", "view.side", "view.top", "-",
                                 "view.world"}),
                  sub("Navigation", {"nav.magica", "nav.blender", "nav.maya", "-", "nav.zoomCursor", "nav.orbitCursor",
                                     "-", "orbit.slow", "orbit.normal", "orbit.fast"})}),
            items({"-", "view.shading", "view.grid", "view.boxes", "view.ground", "view.shadows", "view.edges",
                   "view.wire", "view.frames", "view.collision", "-", "view.clip", "view.addReference", "-",
                   "view.frame", "view.frameAll", "view.isolate", "view.others"}))});
  // Help lists Find an Action and the shortcuts, then the update check only when desktopHost is
  // true, then Report and About appended after it.
  std::vector<MenuEntry> help = items({"palette.find", "help.shortcuts", "-"});
  if (desktopHost) help.push_back({"help.checkUpdates", {}, {}});
  const auto rest = items({"help.report", "help.about"});
  help.insert(help.end(), rest.begin(), rest.end());
  bar.push_back({"Help", std::move(help)});
  return bar;
}

}  // namespace morl
