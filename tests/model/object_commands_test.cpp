/*
 * Tests ObjectCommands, which carries out the editor's object actions on a Project and reports
 * messages through a toast sink. A Scene bundles a fake clock, the project, a recording toast sink
 * and the commands, with helpers that add objects through Project::addObject. One table-driven
 * test checks, for each action, its undo label and last toast, that refusals leave the project
 * unchanged, and that undo and redo restore the exact dumped state. The other tests check copy
 * naming, which descendants copies bring, merging, moving groups, variants, space sizing and where
 * new lights go.
 */
#include "model/object_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "support/project_dump.h"
#include "support/recording.h"

namespace morl {
namespace {

using morl::testing::dumpProject;
using morl::testing::RecordingToasts;

// Members are built in declaration order: the project takes the clock, and the commands take the
// project and the toasts, so each must come after what it refers to.
struct Scene {
  FakeClock clock;
  Project project{clock};
  RecordingToasts toasts;
  ObjectCommands commands{project, toasts};

  // Every helper ends here, so each added object is one undo step.
  std::string add(const std::string& name, NewObject options = {}) {
    options.name = name;
    return project.addObject("New object", std::move(options));
  }
  // Each cell is x, y, z and the value stored there.
  std::string addWithCells(const std::string& name, std::vector<std::array<int, 4>> cells, NewObject options = {}) {
    options.cells = std::move(cells);
    return add(name, std::move(options));
  }
  std::string child(const std::string& name, const std::string& parent, NewObject options = {}) {
    options.parent = parent;
    return add(name, std::move(options));
  }
  std::string group(const std::string& name) {
    NewObject options;
    options.group = true;
    return add(name, options);
  }
};

// setup prepares the scene, and its toasts are discarded; only act is checked against label and
// toast.
struct ActionCase {
  const char* name;
  std::function<void(Scene&)> setup;
  std::function<void(Scene&)> act;
  std::string label;  // the new undo step's label; empty: no step
  std::string toast;  // the last toast; empty: none
};

// A new Project starts with one object, listed as Model and active, so cases with no setup act on
// it. That object has no cells, which the empty pivot and fit-space cases rely on.
TEST(ObjectCommandsTest, EveryActionsLabelToastRefusalAndUndo) {
  const auto none = [](Scene&) {};
  // Base and Top follow the first object, so order() holds the first object, Base and Top at 0, 1
  // and 2, and Top ends active.
  const auto twoCubes = [](Scene& s) {
    s.project.setActive(s.addWithCells("Base", {{0, 0, 0, 1}, {1, 0, 0, 2}}));
    s.project.setActive(s.addWithCells("Top", {{0, 1, 0, 3}}));
  };
  // Cases with an empty label are refusals or no-ops. The act must add no undo step and leave the
  // dump unchanged, for example renaming to blanks with no toast at all.
  const ActionCase cases[] = {
      {"new object", none, [](Scene& s) { s.commands.newObject(); }, "New object", ""},
      {"add light", none, [](Scene& s) { s.commands.addLight(); }, "Add light", ""},
      {"duplicate", twoCubes, [](Scene& s) { s.commands.duplicate(); }, "Duplicate object", ""},
      {"copy while moving", twoCubes, [](Scene& s) { s.commands.copyWhileMoving(s.project.activeId(), {3, 0, 0}); },
       "Copy \"Top\"", ""},
      {"linked copy", twoCubes, [](Scene& s) { s.commands.linkedCopy(); }, "Linked copy",
       "Linked copy made. Editing any of the 2 copies changes all of them."},
      {"linked copy of a light", [](Scene& s) { s.project.setActive(s.commands.addLight()); },
       [](Scene& s) { s.commands.linkedCopy(); }, "", "Pick a part with voxels to make a linked copy"},
      {"unlink when not linked", none, [](Scene& s) { s.commands.unlink(); }, "", "This part isn't linked to anything"},
      {"unlink", [](Scene& s) { s.project.addLinkedCopy(s.project.activeId()); }, [](Scene& s) { s.commands.unlink(); },
       "Unlink \"Model 2\"", ""},
      {"delete", twoCubes, [](Scene& s) { s.commands.deleteActive(); }, "Delete \"Top\"", ""},
      {"delete the last object", none, [](Scene& s) { s.commands.deleteActive(); }, "Clear the scene",
       "Scene cleared. Ctrl+Z brings it back."},
      {"delete picked", twoCubes,
       [](Scene& s) {
         // Picks Base and Top, leaving the first object.
         s.project.setPicked({s.project.order()[1], s.project.order()[2]});
         s.commands.deletePicked();
       },
       "Delete 2 objects", ""},
      {"delete picked, nothing left", none, [](Scene& s) { s.commands.deletePicked(); }, "Clear the scene",
       "Scene cleared. Ctrl+Z brings it back."},
      {"merge with nothing above", none, [](Scene& s) { s.commands.mergeIntoParent(); }, "", "Nothing to merge into"},
      {"merge into a group", [](Scene& s) { s.project.setActive(s.child("Part", s.group("Body"))); },
       [](Scene& s) { s.commands.mergeIntoParent(); }, "", "Pick a part with voxels to merge into"},
      {"merge into a locked object",
       [](Scene& s) {
         // Base is locked through setProps before its child is made active, so the merge must be
         // refused with the lock toast.
         const std::string base = s.addWithCells("Base", {{0, 0, 0, 1}});
         ObjectPatch lock;
         lock.locked = true;
         s.project.setProps("Lock", base, lock);
         s.project.setActive(s.child("Part", base));
       },
       [](Scene& s) { s.commands.mergeIntoParent(); }, "", "\"Base\" is locked"},
      {"merge", twoCubes, [](Scene& s) { s.commands.mergeIntoParent(); }, "Merge \"Top\" into \"Base\"", ""},
      {"group", twoCubes,
       [](Scene& s) {
         s.project.setPicked({s.project.order()[1], s.project.order()[2]});
         s.commands.group();
       },
       "Group 2 objects", ""},
      {"ungroup nothing", none, [](Scene& s) { s.commands.ungroup(); }, "", "Pick a group to ungroup"},
      {"ungroup", [](Scene& s) { s.child("In", s.group("G")); s.project.setActive(s.project.order()[1]); },
       [](Scene& s) { s.commands.ungroup(); }, "Ungroup", ""},
      {"hide picked", none, [](Scene& s) { s.commands.toggleVisibilityOfPicked(); }, "Hide", ""},
      {"show only this", twoCubes, [](Scene& s) { s.commands.showOnlyThis(s.project.activeId()); }, "Show only this", ""},
      {"show everything",
       [](Scene& s) { s.commands.toggleActiveVisibility(); }, [](Scene& s) { s.commands.showEverything(); },
       "Show everything", ""},
      {"hide object (H)", none, [](Scene& s) { s.commands.toggleActiveVisibility(); }, "Hide object", ""},
      {"show object (H)", [](Scene& s) { s.commands.toggleActiveVisibility(); },
       [](Scene& s) { s.commands.toggleActiveVisibility(); }, "Show object", ""},
      {"lock object (L)", none, [](Scene& s) { s.commands.toggleActiveLock(); }, "Lock object", ""},
      {"unlock object (L)", [](Scene& s) { s.commands.toggleActiveLock(); },
       [](Scene& s) { s.commands.toggleActiveLock(); }, "Unlock object", ""},
      {"lock picked", none, [](Scene& s) { s.commands.setLockOfPicked(true); }, "Lock", ""},
      {"show all (Alt+H)", [](Scene& s) { s.commands.toggleActiveVisibility(); },
       [](Scene& s) { s.commands.showAllObjects(); }, "Show all", ""},
      {"hide others (Shift+H)", twoCubes, [](Scene& s) { s.commands.hideOthers(); }, "Hide others", ""},
      {"rename", none, [](Scene& s) { s.commands.rename(s.project.activeId(), "  Tree  "); }, "Rename object", ""},
      {"rename to blanks", none, [](Scene& s) { s.commands.rename(s.project.activeId(), "   "); }, "", ""},
      {"colour tag", none, [](Scene& s) { s.commands.setColourTag(6); }, "Colour tag: Blue", ""},
      {"reparent into its own child",
       [](Scene& s) { s.child("Child", s.project.activeId()); },
       [](Scene& s) { s.commands.reparent({s.project.order().front()}, s.project.order()[1]); }, "",
       "Can\xE2\x80\x99t put an object inside its own child"},
      {"reparent", twoCubes,
       [](Scene& s) { s.commands.reparent({s.project.activeId()}, s.project.order()[1]); }, "Move into \"Base\"", ""},
      {"to the top level", [](Scene& s) { s.project.setActive(s.child("Child", s.project.activeId())); },
       [](Scene& s) { s.commands.reparent({s.project.activeId()}, std::nullopt); }, "Move to top level", ""},
      {"move (panel)", none, [](Scene& s) { s.commands.moveObject(s.project.activeId(), {1.4, 5000, -2.5}); },
       "Move object", ""},
      {"move pivot (panel)", none, [](Scene& s) { s.commands.movePivot(s.project.activeId(), {0.3, 1, 0}); },
       "Move pivot", ""},
      {"move tool, group", [](Scene& s) { s.project.setActive(s.group("Body")); s.child("Arm", s.project.activeId()); },
       [](Scene& s) { s.commands.moveByTool(s.project.order()[1], {1, 0, 0}); }, "Move \"Body\"", ""},
      {"cutter without a parent", none, [](Scene& s) { s.commands.setCutter(s.project.activeId(), true); }, "",
       "A cutter needs a parent: drag this object onto the one it should cut, in the list above."},
      {"cutter (panel)", [](Scene& s) { s.project.setActive(s.child("Hole", s.project.activeId())); },
       [](Scene& s) { s.commands.setCutter(s.project.activeId(), true); }, "Make \"Hole\" a cutter", ""},
      {"cutter (context menu)", [](Scene& s) { s.project.setActive(s.child("Hole", s.project.activeId())); },
       [](Scene& s) { s.commands.setCutter(s.project.activeId(), true, false); }, "Make cutter", ""},
      {"pivot to base, empty", none, [](Scene& s) { s.commands.pivotToBaseCentre(s.project.activeId(), true); }, "",
       "This object has no voxels"},
      {"pivot to base", twoCubes, [](Scene& s) { s.commands.pivotToBaseCentre(s.project.order()[1]); },
       "Pivot to base centre", ""},
      {"pivot to centre", twoCubes, [](Scene& s) { s.commands.pivotToCentre(s.project.order()[1]); }, "Pivot to centre", ""},
      {"light colour", [](Scene& s) { s.project.setActive(s.commands.addLight()); },
       [](Scene& s) { s.commands.setLightColour(s.project.activeId(), "#ffffff"); }, "Light colour", ""},
      {"light power", [](Scene& s) { s.project.setActive(s.commands.addLight()); },
       [](Scene& s) { s.commands.setLightPower(s.project.activeId(), 333); }, "Light power", ""},
      {"collision", none, [](Scene& s) { s.commands.setCollision(s.project.activeId(), Collision::Boxes); }, "Collision", ""},
      {"make variant", twoCubes, [](Scene& s) { s.commands.makeVariant(); }, "Make variant of Top", ""},
      {"swap variant colour", twoCubes, [](Scene& s) { s.commands.swapVariantColour(3, 9); }, "Swap variant colour", ""},
      {"resize space", none, [](Scene& s) { s.commands.resizeSpace(s.project.activeId(), 0, 10); }, "Resize space", ""},
      {"fit space, empty", none, [](Scene& s) { s.commands.fitSpace(s.project.activeId()); }, "",
       "This object has no voxels yet"},
      {"fit space", twoCubes, [](Scene& s) { s.commands.fitSpace(s.project.activeId()); }, "Fit space", ""},
      {"reset space", none, [](Scene& s) { s.commands.resetSpace(s.project.activeId()); }, "Reset space", ""},
      {"space 64", none, [](Scene& s) { s.commands.setSpaceSize(s.project.activeId(), 64); }, "Space 64\xC2\xB3",
       "Space is now 64 \xC3\x97 64 \xC3\x97 64"},
      {"space of a group", [](Scene& s) { s.project.setActive(s.group("G")); },
       [](Scene& s) { s.commands.setSpaceSize(s.project.activeId(), 64); }, "",
       "Pick an object (not a group) to size its space"},
  };
  // Each case starts from a fresh Scene, so no state leaks from one case into the next.
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    c.setup(scene);
    // Toasts from setup are cleared, so the check below sees only what act showed.
    scene.toasts.shown.clear();
    // This dump is the reference: a refused action must leave it identical, and undo must return
    // to it exactly.
    const std::string before = dumpProject(scene.project);
    const std::size_t steps = scene.project.history().undoEntries().size();
    c.act(scene);
    EXPECT_EQ(scene.toasts.shown.empty() ? "" : scene.toasts.shown.back(), c.toast);
    if (c.label.empty()) {
      EXPECT_EQ(scene.project.history().undoEntries().size(), steps);
      EXPECT_EQ(dumpProject(scene.project), before);
      continue;
    }
    // ASSERT stops the case here, so the label check below never reads an entry that was not
    // added.
    ASSERT_EQ(scene.project.history().undoEntries().size(), steps + 1);
    EXPECT_EQ(scene.project.history().undoEntries().back().label, c.label);
    // A recorded step must change the project.
    EXPECT_NE(dumpProject(scene.project), before);
    const std::string after = dumpProject(scene.project);
    // Undo must restore the dump taken before act, and redo the one taken after it. This checks
    // that each action records everything it changed.
    scene.project.undo();
    EXPECT_EQ(dumpProject(scene.project), before);
    scene.project.redo();
    EXPECT_EQ(dumpProject(scene.project), after);
  }
}

// The group named "Tree copy copy" is duplicated as "Tree 3", since Tree and Tree 2 already exist.
// The copy brings its cutter child, whose own volume holds the same cell, and the result asks for
// the move tool to be selected.
TEST(ObjectCommandsTest, DuplicatesCopyWhatMakesTheObjectAndNameAfterTheBase) {
  Scene s;
  s.add("Tree");
  s.add("Tree 2");
  const std::string body = s.group("Tree copy copy");
  NewObject hole;
  hole.cut = true;
  hole.cells = {{0, 0, 0, 1}};
  s.child("Hole", body, hole);
  s.project.setActive(body);
  const MadeObject made = s.commands.duplicate();
  ASSERT_TRUE(made.id);
  EXPECT_TRUE(made.selectMoveTool);
  const SceneObject& copy = *s.project.object(*made.id);
  EXPECT_EQ(copy.name, "Tree 3");
  EXPECT_TRUE(copy.group);
  const auto inside = s.project.descendants(*made.id);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_TRUE(s.project.object(inside[0])->cut);
  EXPECT_EQ(s.project.object(inside[0])->position, (Vec3{2, 0, 2}));
  EXPECT_EQ(s.project.object(inside[0])->volume->get(0, 0, 0), 1);
  // The copied child's volume is a different object from the original child's, so editing one
  // leaves the other alone.
  EXPECT_NE(s.project.object(inside[0])->volume, s.project.object(s.project.descendants(body)[0])->volume);
}

// Copies of a group bring its descendants, each under the copy of its parent, right after the
// copy in the list; any other object is copied alone. Names show the tree in the list:
// "Name<Parent".
TEST(ObjectCommandsTest, OnlyGroupsBringTheirDescendantsWhenCopied) {
  struct Case {
    const char* name;
    bool group;
    bool whileMoving;
    std::vector<std::string> listed;
  } cases[] = {
      {"duplicate a group", true, false, {"Model<", "Body<", "Body 2<", "Arm<Body 2", "Hand<Arm", "Arm<Body", "Hand<Arm"}},
      {"copy a group while moving", true, true, {"Model<", "Body<", "Body copy<", "Arm<Body copy", "Hand<Arm", "Arm<Body", "Hand<Arm"}},
      {"duplicate an object with children", false, false, {"Model<", "Body<", "Body 2<", "Arm<Body", "Hand<Arm"}},
      {"copy it while moving", false, true, {"Model<", "Body<", "Body copy<", "Arm<Body", "Hand<Arm"}},
  };
  // duplicate numbers the copy's name, while copyWhileMoving adds the word copy. Only for a group
  // are Arm and Hand copied under the new Body.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    NewObject body;
    body.group = c.group;
    body.cells = {{0, 0, 0, 1}};
    const std::string top = s.add("Body", body);
    s.child("Hand", s.child("Arm", top));
    s.project.setActive(top);
    if (c.whileMoving) {
      s.commands.copyWhileMoving(top, {3, 0, 0});
    } else {
      s.commands.duplicate();
    }
    std::vector<std::string> listed;
    for (const std::string& id : s.project.order()) {
      const SceneObject& o = *s.project.object(id);
      listed.push_back(o.name + "<" + (o.parent ? s.project.object(*o.parent)->name : ""));
    }
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(s.project.history().undoEntries().size(), 4u);  // the three added, and the copy
    s.project.undo();
    // One undo removes the copy and everything it brought, back to the first object, Body, Arm and
    // Hand.
    EXPECT_EQ(s.project.objectCount(), 4u);
  }
}

// Unlike duplicate, makeVariant brings the children of an object that is not a group. colours
// holds the car's 4 and the wheel's 6.
TEST(ObjectCommandsTest, VariantsOfAnyObjectBringItsDescendants) {
  Scene s;
  const std::string car = s.addWithCells("Car", {{0, 0, 0, 4}});
  NewObject wheel;
  wheel.cells = {{0, 0, 0, 6}};
  s.child("Wheel", car, wheel);
  s.project.setActive(car);
  const auto variant = s.commands.makeVariant();
  ASSERT_TRUE(variant);
  const auto inside = s.project.descendants(variant->id);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(s.project.object(inside[0])->name, "Wheel");
  EXPECT_EQ(variant->colours, (std::vector<int>{4, 6}));
}

// Arm is picked twice and also lies inside Body. The count covers Body, Arm and Hand once each,
// and the first object and Other remain.
TEST(ObjectCommandsTest, DeletingPickedCountsEachObjectOnce) {
  Scene s;
  const std::string body = s.group("Body");
  const std::string arm = s.child("Arm", body);
  s.child("Hand", arm);
  s.add("Other");
  s.project.setPicked({arm, body, arm});  // the arm is inside the body as well
  s.commands.deletePicked();
  EXPECT_EQ(s.project.history().undoEntries().back().label, "Delete 3 objects");
  EXPECT_EQ(s.project.objectCount(), 2u);
}

// Loose is cut but has no parent, so it merges into the object above it in the list as ordinary
// cells. Its value 5 lands at Base's (1, 0, 0) because Loose sits at x = 1.
TEST(ObjectCommandsTest, MergingACutObjectWithoutAParentMergesItsCells) {
  Scene s;
  const std::string base = s.addWithCells("Base", {{0, 0, 0, 1}});
  NewObject loose;
  loose.cut = true;  // no parent: not a cutter
  loose.position = {1, 0, 0};
  s.project.setActive(s.addWithCells("Loose", {{0, 0, 0, 5}}, loose));
  EXPECT_TRUE(s.commands.mergeIntoParent());  // into the object above it
  EXPECT_EQ(s.project.object(base)->volume->get(1, 0, 0), 5);
}

// Hole is a cutter child of Base at x = 1. Merging clears Base's cell there instead of writing 5,
// keeps the cells at 0 and 2, and removes Hole, leaving the first object and Base.
TEST(ObjectCommandsTest, MergingACutterErasesItsCells) {
  Scene s;
  const std::string base = s.addWithCells("Base", {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}});
  NewObject hole;
  hole.cut = true;
  hole.position = {1, 0, 0};
  s.project.setActive(s.addWithCells("Hole", {{0, 0, 0, 5}}, [&] {
    hole.parent = base;
    return hole;
  }()));
  EXPECT_TRUE(s.commands.mergeIntoParent());
  const Volume& merged = *s.project.object(base)->volume;
  EXPECT_EQ(merged.get(0, 0, 0), 1);
  EXPECT_EQ(merged.get(1, 0, 0), 0);
  EXPECT_EQ(merged.get(2, 0, 0), 1);
  EXPECT_EQ(s.project.objectCount(), 2u);
}

// moveByTool on a group leaves the group's own position unchanged and shifts each descendant,
// grandchildren included, by the offset. One undo restores them all.
TEST(ObjectCommandsTest, MovingAGroupMovesItsDescendantsInOneStep) {
  Scene s;
  const std::string body = s.group("Body");
  const std::string arm = s.child("Arm", body);
  const std::string hand = s.child("Hand", arm);
  s.commands.moveByTool(body, {1, 0, 0});
  EXPECT_EQ(s.project.object(body)->position, (Vec3{}));
  EXPECT_EQ(s.project.object(arm)->position, (Vec3{1, 0, 0}));
  EXPECT_EQ(s.project.object(hand)->position, (Vec3{1, 0, 0}));
  s.project.undo();
  EXPECT_EQ(s.project.object(hand)->position, (Vec3{}));
}

// A variant of a variant shares its variantOf, takes the next number, 3, and its undo label names
// Car, not the first variant. Each new variant becomes active.
TEST(ObjectCommandsTest, VariantsOfVariantsCountFromTheRoot) {
  Scene s;
  s.project.setActive(s.addWithCells("Car", {{0, 0, 0, 4}, {5, 0, 0, 7}}));
  const auto first = s.commands.makeVariant();
  ASSERT_TRUE(first);
  EXPECT_EQ(s.project.object(first->id)->name, "Car Variant 2");
  EXPECT_EQ(s.project.object(first->id)->position, (Vec3{8, 0, 0}));
  EXPECT_EQ(first->colours, (std::vector<int>{4, 7}));
  EXPECT_EQ(s.project.activeId(), first->id);
  const auto second = s.commands.makeVariant();
  EXPECT_EQ(s.project.object(second->id)->name, "Car Variant 3");
  EXPECT_EQ(s.project.object(second->id)->variantOf, s.project.object(first->id)->variantOf);
  EXPECT_EQ(s.project.history().undoEntries().back().label, "Make variant of Car");
}

// Cells at x = 0 and x = 39 span 40, more than 32. The x extent is therefore widened to cover
// them, while y keeps exactly 32, and a toast explains it.
TEST(ObjectCommandsTest, SpaceSizeKeepsRoomForBiggerVoxels) {
  Scene s;
  s.project.setActive(s.addWithCells("Wide", {{0, 0, 0, 1}, {39, 0, 0, 1}}));
  s.commands.setSpaceSize(s.project.activeId(), 32);
  EXPECT_EQ(s.toasts.shown.back(), "Your voxels are bigger than 32, so the box was kept large enough to hold them.");
  const SpaceBox box = *s.project.object(s.project.activeId())->box;
  EXPECT_LE(box.min[0], 0);
  EXPECT_GE(box.max[0], 39);
  EXPECT_EQ(box.max[1] - box.min[1] + 1, 32);
}

// With cells spanning x -3 to 4, y 0 to 9 and z 0 to 2, the light goes to (1.5, 13.5, 1.5). x is
// round(0.5) + 0.5, z is 1 + 0.5, and y is 9 + 4.5. The second light's name is numbered 2.
TEST(ObjectCommandsTest, AddedLightsSitAboveTheModel) {
  Scene s;
  EXPECT_EQ(s.project.object(s.commands.addLight())->position, (Vec3{0.5, 6.5, 0.5}));
  s.addWithCells("Block", {{-3, 0, 0, 1}, {4, 9, 2, 1}});
  const SceneObject& light = *s.project.object(s.commands.addLight());
  EXPECT_EQ(light.name, "Light 2");
  EXPECT_EQ(light.position, (Vec3{1.5, 13.5, 1.5}));
  EXPECT_EQ(light.light->color, "#ffd9a8");
}

// The light goes above what worldCells shows: hidden objects, groups' own cells, cutters and the
// cells they carve are left out; a cut object without a parent counts.
TEST(ObjectCommandsTest, LightsGoAboveTheVisibleWorldCells) {
  Scene s;
  const std::string base = s.addWithCells("Base", {{0, 0, 0, 1}, {0, 8, 0, 1}, {6, 0, 2, 1}});
  NewObject carve;
  carve.cut = true;
  carve.parent = base;
  s.addWithCells("Carve", {{0, 8, 0, 1}, {30, 30, 30, 1}}, carve);  // takes the top cell off
  NewObject hidden;
  hidden.position = {0, 50, 0};
  const std::string far = s.addWithCells("Far", {{0, 0, 0, 1}}, hidden);
  ObjectPatch hide;
  hide.visible = false;
  s.project.setProps("Hide", far, hide);
  NewObject loose;
  loose.cut = true;
  loose.position = {-4, 0, 0};
  s.addWithCells("Loose", {{0, 3, 0, 1}}, loose);
  NewObject group;
  group.group = true;
  s.addWithCells("Group", {{90, 90, 90, 1}}, group);

  // Carve clears Base's (0, 8, 0), and its own cells, hidden Far at y = 50 and Group's cell are
  // left out. Loose, cut without a parent, adds (-4, 3, 0).
  const auto cells = s.project.worldCells();
  std::array<int, 3> low = {cells[0][0], cells[0][1], cells[0][2]}, high = low;
  for (const auto& c : cells) {
    for (std::size_t a = 0; a < 3; ++a) {
      low[a] = std::min(low[a], c[a]);
      high[a] = std::max(high[a], c[a]);
    }
  }
  ASSERT_EQ(low, (std::array<int, 3>{-4, 0, 0}));
  ASSERT_EQ(high, (std::array<int, 3>{6, 3, 2}));
  const SceneObject& light = *s.project.object(s.commands.addLight());
  EXPECT_EQ(light.position, (Vec3{1.5, 7.5, 1.5}));  // x: round(1) + 0.5, y: 3 + 4.5, z: round(1) + 0.5
}

// With the others already hidden, a second showOnlyThis on the same object shows every object and
// records the step as Show all.
TEST(ObjectCommandsTest, ShowOnlyThisTwiceShowsEverything) {
  Scene s;
  const std::string a = s.add("A");
  s.add("B");
  s.commands.showOnlyThis(a);
  EXPECT_FALSE(s.project.isVisible(s.project.order().back()));
  s.commands.showOnlyThis(a);
  for (const SceneObject* o : s.project.objects()) EXPECT_TRUE(o->visible);
  EXPECT_EQ(s.project.history().undoEntries().back().label, "Show all");
}

}  // namespace
}  // namespace morl
