#include "ui/tooltip.h"

#include <gtest/gtest.h>

namespace morl::ui {
namespace {

TEST(TooltipTest, KeyHintSplitting) {
  struct Case {
    const char* text;
    TooltipText expected;
  } cases[] = {
      {"Frame model (F)", {"Frame model", "F"}},
      {"Undo (Ctrl+Z)", {"Undo", "Ctrl+Z"}},
      {"Find an action (Ctrl+K)", {"Find an action", "Ctrl+K"}},
      {"Grid on (G)  ", {"Grid on", "G"}},
      {"Step ( [ )", {"Step", "["}},
      {"Size (. or ,)", {"Size", ". or ,"}},
      {"Settings", {"Settings", ""}},
      {"Space box size (fits 256)", {"Space box size", "fits 256"}},
      {"Too long (Shift+Ctrl+Alt+F)", {"Too long (Shift+Ctrl+Alt+F)", ""}},
      {"Starts wrong (+X)", {"Starts wrong (+X)", ""}},
      {"Empty ()", {"Empty ()", ""}},
      {"Nested (a (b))", {"Nested (a (b))", ""}},
      {"Mid (x) text", {"Mid (x) text", ""}},
      {"Over twenty-four (abcdefghijklmnopqrstuvwxy)", {"Over twenty-four (abcdefghijklmnopqrstuvwxy)", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(splitKeyHint(c.text), c.expected);
  }
}

TEST(TooltipTest, DelayQuickReshowAndDismissal) {
  TooltipTimer timer;
  timer.frame(1, 0, false);
  timer.frame(1, 249, false);
  EXPECT_FALSE(timer.showing(1));
  timer.frame(1, 250, false);
  EXPECT_TRUE(timer.showing(1));

  // Moving to a neighbour within 600 ms shows its tooltip at once.
  timer.frame(2, 400, false);
  EXPECT_TRUE(timer.showing(2));
  EXPECT_FALSE(timer.showing(1));

  // A press hides it until the pointer moves elsewhere.
  timer.frame(2, 500, true);
  timer.frame(2, 2000, false);
  EXPECT_FALSE(timer.showing(2));

  // Long after the last tooltip hid, the full delay applies again.
  timer.frame(0, 2100, false);
  timer.frame(3, 3000, false);
  EXPECT_FALSE(timer.showing(3));
  timer.frame(3, 3250, false);
  EXPECT_TRUE(timer.showing(3));
}

}  // namespace
}  // namespace morl::ui
