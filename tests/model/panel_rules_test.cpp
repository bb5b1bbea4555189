/*
 * Checks the swatch grid's mapping from places to slots, its picking rules, the recent-colours
 * list, reference pictures on a Project, and base64 encoding.
 */
#include <gtest/gtest.h>

#include "core/base64.h"
#include "model/palette_panel.h"
#include "model/project.h"

namespace morl {
namespace {

// The grid is 32 rows of 8. Rows 0 ... 15 hold the first eight slots of each block of 16 and rows
// 16 ... 31 hold the last eight, so (1, 0) is 17 and (16, 0) is 9. Slot 0, slot 256 and places off
// the grid have no mapping. Every slot's place must map back to that slot.
TEST(SwatchGridTest, PlacesAndSlots) {
  struct Case {
    int row, column;
    std::optional<int> slot;
  } cases[] = {{0, 0, 1}, {0, 7, 8}, {1, 0, 17}, {15, 7, 248}, {16, 0, 9}, {16, 7, 16}, {31, 6, 255},
               {31, 7, std::nullopt}, {32, 0, std::nullopt}, {0, 8, std::nullopt}, {-1, 0, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
    EXPECT_EQ(slotAtGrid(c.row, c.column), c.slot);
    if (c.slot) {
      EXPECT_EQ(gridOfSlot(*c.slot), std::make_pair(c.row, c.column));
    }
  }
  for (int slot = 1; slot <= 255; ++slot) {
    const auto place = gridOfSlot(slot);
    ASSERT_TRUE(place);
    EXPECT_EQ(slotAtGrid(place->first, place->second), slot);
  }
  EXPECT_EQ(gridOfSlot(0), std::nullopt);
}

// A plain click sets the current slot and clears the picks, and ctrl-click toggles one slot.
// Shift-click picks a grid range from the current slot, and a true flag keeps the earlier picks. A
// drag picks a rectangle. Setting a current slot that is not picked clears the picks.
TEST(SwatchGridTest, PickingSlots) {
  SwatchPick pick;
  pick.click(3);
  pick.ctrlClick(5);
  pick.ctrlClick(20);
  EXPECT_EQ(pick.picked(), (std::vector<int>{5, 20}));
  pick.ctrlClick(5);
  EXPECT_EQ(pick.picked(), (std::vector<int>{20}));
  pick.click(7);
  EXPECT_TRUE(pick.picked().empty());
  EXPECT_EQ(pick.current(), 7);
  pick.shiftClick(18, false);  // 7, 8 on row 0, then 17, 18 on row 1
  EXPECT_EQ(pick.picked(), (std::vector<int>{7, 8, 17, 18}));
  pick.shiftClick(1, true);
  EXPECT_EQ(pick.picked(), (std::vector<int>{7, 8, 17, 18, 1, 2, 3, 4, 5, 6}));
  pick.dragRectangle(2, 19);  // rows 0 ... 1, columns 1 ... 2
  EXPECT_EQ(pick.picked(), (std::vector<int>{2, 3, 18, 19}));
  pick.setCurrent(3);
  EXPECT_EQ(pick.picked().size(), 4u);
  pick.setCurrent(100);
  EXPECT_TRUE(pick.picked().empty());
}

TEST(SwatchGridTest, RecentColours) {
  std::vector<int> recent;
  // The newest colour comes first, a repeat moves to the front, and the list holds eight entries
  // at most, so 1 drops out.
  for (int slot : {1, 2, 3, 2, 4, 5, 6, 7, 8, 9}) addRecentColour(recent, slot);
  EXPECT_EQ(recent, (std::vector<int>{9, 8, 7, 6, 5, 4, 2, 3}));
}

// Adding a reference marks the project unsaved without adding undo steps. The name loses its
// extension, and the image becomes a data URL whose type follows the extension. A patch is
// clamped: size 5000 becomes 1024, distance -4 becomes 0, and opacity 0.33 becomes 0.35; an
// unknown side is ignored. Listeners hear 3 adds, 1 update and 1 removal, giving 5; removing an
// unknown id fails without notifying them.
TEST(ReferencePicturesTest, SidesMessagesRangesAndUnsavedState) {
  FakeClock clock;
  Project project(clock);
  int changes = 0;
  project.onReferencesChanged([&] { ++changes; });
  const Bytes png = toBytes("\x89PNG");
  EXPECT_EQ(project.addReference("front.png", png),
            "Added reference \"front.png\" (front). Adjust it in World view \xE2\x86\x92 References.");
  project.addReference("side view.JPG", png);
  project.addReference("plan.webp", png);
  ASSERT_EQ(project.references().size(), 3u);
  EXPECT_EQ(project.references()[1].side, "side");
  EXPECT_EQ(project.references()[1].name, "side view");
  EXPECT_TRUE(project.references()[1].image.starts_with("data:image/jpeg;base64,"));
  EXPECT_EQ(project.references()[2].side, "top");
  EXPECT_EQ(dataUrlBytes(project.references()[2].image), png);
  EXPECT_TRUE(project.hasUnsavedChanges());
  EXPECT_TRUE(project.history().undoEntries().empty());

  project.markSaved();
  ReferencePatch patch;
  patch.size = 5000;
  patch.opacity = 0.33;
  patch.distance = -4;
  patch.side = "sideways";
  EXPECT_TRUE(project.updateReference(project.references()[0].id, patch));
  EXPECT_EQ(project.references()[0].size, 1024);
  EXPECT_DOUBLE_EQ(project.references()[0].opacity, 0.35);
  EXPECT_EQ(project.references()[0].distance, 0);
  EXPECT_EQ(project.references()[0].side, "front");
  EXPECT_TRUE(project.hasUnsavedChanges());
  EXPECT_TRUE(project.removeReference(project.references()[0].id));
  EXPECT_FALSE(project.removeReference("ref-none"));
  EXPECT_EQ(changes, 5);
}

TEST(Base64Test, RoundTripsAndRejectsDamage) {
  struct Case {
    std::string bytes, text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xff", 2), "AP8="}};
  for (const Case& c : cases) {
    EXPECT_EQ(base64Encode(toBytes(c.bytes)), c.text);
    EXPECT_EQ(base64Decode(c.text), toBytes(c.bytes));
  }
  // These are refused: wrong padding length, a stray character, data after padding, and padding
  // first.
  for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zg="}) EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace morl
