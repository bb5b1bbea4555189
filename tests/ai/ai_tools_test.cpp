/*
 * Exercises the AI tool set against a real Project through executeNow, which returns a result
 * object that the helpers unpack into its text and error flag. The tests check the tool
 * definitions, voxel writes and reads with their undo steps, argument refusals that leave history
 * untouched, fill modes, read limits, and palette, object and scene reporting. The fixture's
 * providers fix the current colour at 7 and the project name at "Robot", and several assertions
 * depend on those values.
 */
#include "ai/ai_tools.h"

#include <gtest/gtest.h>

#include "core/editor_loop.h"

namespace morl {
namespace {

using nlohmann::json;

class AiToolsTest : public ::testing::Test {
 protected:
  // Each call gets a new request id. The access level defaults to "save", so only the permission
  // case passes a lower one.
  json call(const std::string& name, const json& args = json::object(), const std::string& level = "save") {
    return tools.executeNow(++nextId, name, args, level);
  }
  // The result text is taken from the first content item, which for reads holds the JSON that the
  // tests parse again.
  static std::string text(const json& result) { return result["content"][0]["text"].get<std::string>(); }
  // A result without "isError" counts as a success.
  static bool failed(const json& result) { return result.value("isError", false); }

  FakeClock clock;
  EditorLoop loop{clock};
  Project project{clock, &loop};
  // The first lambda supplies the colour that fills use when none is given; the second supplies
  // the project name reported by get_scene.
  AiTools tools{{project, [] { return 7; }, [] { return std::string("Robot"); }}};
  std::uint64_t nextId = 0;
};

TEST_F(AiToolsTest, DefinitionsHaveTheClientShape) {
  const json list = tools.registrations();
  // The list has 11 entries, and tier "read" must agree with readOnlyHint for each one.
  ASSERT_EQ(list.size(), 11u);
  for (const json& entry : list) {
    SCOPED_TRACE(entry["name"].get<std::string>());
    const json& d = entry["definition"];
    EXPECT_EQ(d["name"], entry["name"]);
    EXPECT_TRUE(d["inputSchema"]["properties"].is_object()) << "never null: clients reject the whole list";
    EXPECT_EQ(d["inputSchema"]["additionalProperties"], false);
    EXPECT_EQ(d["annotations"]["readOnlyHint"], entry["tier"] == "read");
    if (d["inputSchema"].contains("required")) {
      EXPECT_FALSE(d["inputSchema"]["required"].empty());
    }
  }
  EXPECT_EQ(list[0]["name"], "get_scene");
  EXPECT_EQ(list[2]["definition"]["inputSchema"]["required"], json::array({"voxels"}));
}

TEST_F(AiToolsTest, SetVoxelsIsOneStepThatUndoRemoves) {
  // This starts from a known history state, so the step count below measures only the AI write.
  project.transaction("Start", [&] { project.writeCells("Clear", std::vector<CellWrite>{{0, 0, 0, 0}}); });
  const std::size_t steps = project.history().undoEntries().size();
  // Three voxels written in one call must produce exactly one undo entry.
  const json written = call("set_voxels", {{"voxels", {{1, 2, 3, 4}, {1, 2, 4, 5}, {-1, 0, 0, 9}}}});
  ASSERT_FALSE(failed(written)) << written;
  EXPECT_EQ(text(written), "Wrote 3 voxels in \"Model\"");
  EXPECT_EQ(project.history().undoEntries().size(), steps + 1);
  EXPECT_EQ(project.history().undoEntries().back().label, "AI: Set voxels");

  // The min and max bounds are inclusive, so (1, 2, 4) is included. The result is ordered by x,
  // then y, then z.
  const json read = json::parse(text(call("get_voxels", {{"min", {-1, 0, 0}}, {"max", {1, 2, 4}}})));
  EXPECT_EQ(read["voxels"], json::parse("[[-1,0,0,9],[1,2,3,4],[1,2,4,5]]"));
  EXPECT_EQ(read["count"], 3);
  EXPECT_EQ(json::parse(text(call("get_scene")))["undo"], "AI: Set voxels");

  EXPECT_EQ(text(call("undo")), "Undid \"AI: Set voxels\"");
  EXPECT_EQ(project.volume().get(1, 2, 3), 0);
  EXPECT_EQ(project.volume().get(-1, 0, 0), 0);
  EXPECT_EQ(text(call("redo")), "Redid \"AI: Set voxels\"");
  EXPECT_EQ(project.volume().get(1, 2, 4), 5);
}

TEST_F(AiToolsTest, RefusalsNameTheirArgumentAndChangeNothing) {
  ObjectPatch lock;
  lock.locked = true;
  NewObject locked;
  locked.name = "Stone";
  // A locked object named "Stone" gives set_voxels a target it must refuse.
  const std::string stone = project.addObject("Add", locked, false);
  project.setProps("Lock", stone, lock);
  const std::size_t steps = project.history().undoEntries().size();
  struct Case {
    const char* tool;
    json args;
    std::string message;
  };
  // A fill_box from 0 to (199, 100, 199) counts both corners: 200 * 101 * 200 = 4040000 cells,
  // just over the 4000000 limit.
  const Case cases[] = {
      {"set_voxels", {{"voxels", {{1, 2, 3}}}}, "\"voxels\" must be a list of [x, y, z, slot]"},
      {"set_voxels", {{"voxels", {{1e9, 0, 0, 1}}}}, "\"voxels\" is outside the coordinate range"},
      {"set_voxels", {{"voxels", {{0, 0, 0, 300}}}}, "Colour must be a palette slot 0-255"},
      {"set_voxels", {{"object", "Stone"}, {"voxels", {{0, 0, 0, 1}}}}, "\"Stone\" is locked"},
      {"set_voxels", {{"object", "Nobody"}, {"voxels", json::array()}}, "No object \"Nobody\""},
      {"fill_box", {{"min", {0, 0, 0}}, {"max", {"a", 0, 0}}}, "\"max\" must be [x, y, z]"},
      {"fill_box", {{"min", {0, 0, 0}}, {"max", {199, 100, 199}}}, "Box has 4040000 cells; the limit is 4000000"},
      {"fill_sphere", {{"center", {0, 0, 0}}, {"radius", "big"}}, "\"radius\" must be a number"},
      {"set_palette", {{"colors", json::array()}}, "\"colors\" must be a non-empty list"},
      {"set_palette", {{"colors", {{{"slot", 0}, {"color", "#ffffff"}}}}}, "slot must be 1-255"},
      {"set_palette", {{"colors", {{{"slot", 3}, {"color", "blue"}}}}}, "\"blue\" is not #rrggbb"},
      {"nothing", json::object(), "Unknown tool: nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + std::string(" ") + c.args.dump());
    const json result = call(c.tool, c.args);
    EXPECT_TRUE(failed(result));
    EXPECT_EQ(text(result), c.message);
  }
  // None of the refused calls may add an undo step.
  EXPECT_EQ(project.history().undoEntries().size(), steps);
  // The same valid write is denied at level "read", so the tier is checked before anything else.
  EXPECT_EQ(text(call("set_voxels", {{"voxels", {{0, 0, 0, 1}}}}, "read")), "Permission denied: set_voxels");
}

TEST_F(AiToolsTest, BoxesAndSpheresWriteWithTheirModes) {
  // The corners are given high-to-low and are reordered. Both are inclusive, which gives 4 * 2 * 4
  // = 32 cells in the provider's colour 7.
  EXPECT_EQ(text(call("fill_box", {{"min", {3, 1, 3}}, {"max", {0, 0, 0}}})), "32 cells changed in \"Model\"");
  EXPECT_EQ(project.volume().get(2, 1, 2), 7) << "the current colour by default";
  // Paint mode changes only filled cells, so painting over an empty region reports 0.
  EXPECT_EQ(text(call("fill_box", {{"min", {0, 5, 0}}, {"max", {3, 6, 3}}, {"mode", "paint"}, {"color", 2}})),
            "0 cells changed in \"Model\"") << "paint over empty space";
  // Erasing the y = 1 layer clears 4 * 4 = 16 of the cells from the first fill.
  EXPECT_EQ(text(call("fill_box", {{"min", {0, 1, 0}}, {"max", {3, 1, 3}}, {"mode", "erase"}})),
            "16 cells changed in \"Model\"");
  // r = 1: the six neighbours and the centre (d² ≤ 1.5).
  EXPECT_EQ(text(call("fill_sphere", {{"center", {0, 20, 0}}, {"radius", 1}, {"color", 3}})), "7 cells changed in \"Model\"");
  EXPECT_EQ(project.volume().get(0, 21, 0), 3);
  // (1, 21, 0) is a diagonal of the centre with d² = 2 > 1.5, so it stays empty.
  EXPECT_EQ(project.volume().get(1, 21, 0), 0);
}

TEST_F(AiToolsTest, GetVoxelsStopsAtItsLimitButCountsEverything) {
  std::vector<CellWrite> cells;
  // The block holds 50 * 40 * 25 = 50000 cells, shifted to x ≥ 100 so it stays apart from other
  // content.
  for (int x = 0; x < 50; ++x)
    for (int y = 0; y < 40; ++y)
      for (int z = 0; z < 25; ++z) cells.push_back({x + 100, y, z, 1});
  const std::string id = project.addObject("Add", {}, false);
  project.writeCells("Fill", cells, id);
  const json all = json::parse(text(call("get_voxels", {{"object", id}})));
  EXPECT_EQ(all["count"], 50000);
  // With no limit argument, at most 20000 voxels are returned, but "count" still reports all 50000
  // matches.
  EXPECT_EQ(all["voxels"].size(), 20000u);
  EXPECT_TRUE(all["truncated"].get<bool>());
  // The range covers 1 * 1 * 5 = 5 cells, and limit 3 keeps the first three in z order.
  const json some = json::parse(text(call("get_voxels", {{"object", id}, {"min", {100, 0, 0}}, {"max", {100, 0, 4}}, {"limit", 3}})));
  EXPECT_EQ(some["count"], 5);
  EXPECT_EQ(some["voxels"], json::parse("[[100,0,0,1],[100,0,1,1],[100,0,2,1]]"));
}

TEST_F(AiToolsTest, PaletteObjectsAndTheScene) {
  // The colour is accepted without the leading #, and a material may be set in the same step.
  EXPECT_EQ(text(call("set_palette", {{"colors", {{{"slot", 3}, {"color", "FF0000"}, {"material", "glass"}},
                                                  {{"slot", 4}, {"color", "#00ff00"}}}}})),
            "Set 2 palette slots");
  EXPECT_EQ(project.palette()[3], 0xFF0000u);
  EXPECT_EQ(project.materialOf(3), MaterialKind::Glass);
  EXPECT_EQ(project.history().undoEntries().back().label, "AI: Set palette colours") << "colours and materials: one step";

  call("set_voxels", {{"voxels", {{0, 0, 0, 4}}}});
  const json added = json::parse(text(call("add_object", {{"name", "Tower"}, {"position", {4, 0, -2}}})));
  EXPECT_EQ(added["name"], "Tower");
  EXPECT_EQ(project.activeId(), added["id"]);
  EXPECT_EQ(project.picked(), std::vector<std::string>{added["id"].get<std::string>()});
  const std::string first = project.order().front();
  EXPECT_EQ(text(call("select_object", {{"object", "Model"}})), "Active object: \"Model\" (" + first + ")");
  EXPECT_EQ(project.activeId(), first);

  const json scene = json::parse(text(call("get_scene")));
  EXPECT_EQ(scene["project"], "Robot");
  EXPECT_EQ(scene["objects"].size(), 2u);
  EXPECT_EQ(scene["objects"][1]["position"], json::parse("[4.0,0.0,-2.0]"));
  // The new object is still empty, so it has no bounds to report.
  EXPECT_TRUE(scene["objects"][1]["bounds"].is_null());
  EXPECT_EQ(scene["palette"]["colors"].size(), 256u);
  // Slot 0 is reported as null because it means empty, while the list still has 256 entries.
  EXPECT_TRUE(scene["palette"]["colors"][0].is_null());
  EXPECT_EQ(scene["palette"]["colors"][3], "#ff0000");
  EXPECT_EQ(scene["palette"]["materials"]["3"], "glass");
  // Only slot 4 holds voxels; slot 3 was given a colour but never used.
  EXPECT_EQ(scene["palette"]["usedSlots"], json::array({4}));
  // The select_object call left the top undo label unchanged, so selecting added no step.
  EXPECT_EQ(scene["undo"], "AI: Add object");
}

}  // namespace
}  // namespace morl
