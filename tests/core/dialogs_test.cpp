/*
 * Tests the editor's small interface helpers: the dialog queue with its confirm wrapper, how save
 * paths get an extension, the toast line's timer, digit grouping, and popup menu cleanup and
 * placement. The toast test drives time through a FakeClock, so timers fire only when the test
 * calls runPending after advancing the clock.
 */
#include "core/dialogs.h"

#include <gtest/gtest.h>

#include "core/popup_menu.h"
#include "core/text.h"
#include "core/toasts.h"

namespace morl {
namespace {

using namespace std::chrono_literals;

// Builds a question with two buttons, "keep" and "discard"; the second is marked Danger so the
// confirm test can contrast it with the default kinds.
ChooseRequest question(std::string title) {
  return {std::move(title), "message", std::nullopt, {{"keep", "Keep"}, {"discard", "Discard", ButtonKind::Danger}}};
}

TEST(DialogQueueTest, ASecondQuestionWaitsForTheFirst) {
  DialogQueue queue;
  std::vector<std::string> answers;
  // Each callback captures the shared answers vector by reference and its own label by value, so
  // every call appends one "label=id" entry. A dismissal has no id and shows as "(none)".
  const auto record = [&](std::string who) {
    return [&answers, who](std::optional<std::string> id) { answers.push_back(who + "=" + id.value_or("(none)")); };
  };
  queue.choose(question("first"), record("first"));
  queue.choose(question("second"), record("second"));
  ASSERT_NE(queue.current(), nullptr);
  EXPECT_EQ(queue.current()->title, "first");
  // The count includes the question on screen as well as the one behind it, so one shown plus one
  // queued gives 2.
  EXPECT_EQ(queue.waiting(), 2u);
  EXPECT_TRUE(answers.empty());

  // Answering calls the current question's callback and only then shows the next one, so "second"
  // becomes current after "first=discard" is recorded.
  queue.answer("discard");
  EXPECT_EQ(answers, (std::vector<std::string>{"first=discard"}));
  ASSERT_NE(queue.current(), nullptr);
  EXPECT_EQ(queue.current()->title, "second");

  queue.answer(std::nullopt);  // dismissed
  EXPECT_EQ(answers, (std::vector<std::string>{"first=discard", "second=(none)"}));
  EXPECT_EQ(queue.current(), nullptr);
}

// A callback may call choose on the same queue while it is being answered. The follow-up must
// become current once the outer question is finished.
TEST(DialogQueueTest, AnAnswerMayAskTheNextQuestionAndUnknownIdsDismiss) {
  DialogQueue queue;
  std::vector<std::string> answers;
  queue.choose(question("outer"), [&](std::optional<std::string> id) {
    answers.push_back(id.value_or("(none)"));
    queue.choose(question("follow-up"), [&](std::optional<std::string> next) { answers.push_back(next.value_or("(none)")); });
  });
  // No button has this id, so the outer callback receives nullopt, the same as a dismissal, and
  // records "(none)".
  queue.answer("not-a-button");
  ASSERT_NE(queue.current(), nullptr);
  EXPECT_EQ(queue.current()->title, "follow-up");
  queue.answer("keep");
  EXPECT_EQ(answers, (std::vector<std::string>{"(none)", "keep"}));
}

TEST(DialogQueueTest, ConfirmIsTrueOnlyForOk) {
  struct Case {
    const char* name;
    std::optional<std::string> pressed;
    bool expected;
  } cases[] = {{"ok", "ok", true}, {"cancel", "cancel", false}, {"dismissed", std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogQueue queue;
    std::optional<bool> answer;
    // The last two arguments set the confirm button's label and mark it Danger. The Cancel button
    // always comes first and stays Plain.
    confirmDialog(queue, "Delete object", "Delete \"Tree\"?", [&](bool ok) { answer = ok; }, "Delete", true);
    ASSERT_NE(queue.current(), nullptr);
    const auto& buttons = queue.current()->buttons;
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].label, "Cancel");
    EXPECT_EQ(buttons[0].kind, ButtonKind::Plain);
    EXPECT_EQ(buttons[1].label, "Delete");
    EXPECT_EQ(buttons[1].kind, ButtonKind::Danger);
    // The confirm button answers with "ok" whatever its label. Only that id yields true; "cancel"
    // and a dismissal both yield false.
    queue.answer(c.pressed);
    EXPECT_EQ(answer, c.expected);
  }
  DialogQueue queue;
  // Without the optional arguments, the confirm button is labelled "OK" and has the Primary kind.
  confirmDialog(queue, "t", "m", [](bool) {});
  EXPECT_EQ(queue.current()->buttons[1].label, "OK");
  EXPECT_EQ(queue.current()->buttons[1].kind, ButtonKind::Primary);
}

// An extension that matches any extension of any filter, ignoring case, is kept as it is.
// Otherwise the first filter's first extension is appended. For "/m/tree.v1", ".v1" matches
// neither "morl" nor "vox", so the result is "/m/tree.v1.morl". A leading dot, as in ".hidden",
// counts as part of the name and not as an extension.
TEST(SaveExtensionTest, AppendsTheFirstExtensionWhenNoneFits) {
  const std::vector<FileFilter> filters = {{"Project", {"morl"}}, {"MagicaVoxel", {"vox"}}};
  struct Case {
    const char* chosen;
    const char* expected;
  } cases[] = {{"/m/tree", "/m/tree.morl"}, {"/m/tree.MORL", "/m/tree.MORL"}, {"/m/tree.vox", "/m/tree.vox"},
               {"/m/tree.v1", "/m/tree.v1.morl"}, {"/m/.hidden", "/m/.hidden.morl"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(withSaveExtension(c.chosen, filters), std::filesystem::path(c.expected));
  }
  // With no filters there is no extension to append, so the path comes back unchanged.
  EXPECT_EQ(withSaveExtension("/m/tree", {}), std::filesystem::path("/m/tree"));
}

// Each toast stays for 3500 ms from the moment it is shown. "Saved" would hide at 3500 ms. The
// second toast, shown at 3000 ms, must stay until 6500 ms, so the first toast's timer has to be
// cancelled or ignored when the second one is shown.
TEST(ToastLineTest, ShowsForThreeAndAHalfSecondsAndNewerReplaces) {
  FakeClock clock;
  EditorLoop loop(clock);
  ToastLine toasts(loop);
  toasts.toast("Saved");
  clock.advance(3000ms);
  loop.runPending();
  toasts.toast("Exported " + groupDigits(1234567) + " voxels");
  EXPECT_EQ(toasts.text(), "Exported 1,234,567 voxels");
  clock.advance(3499ms);
  loop.runPending();
  EXPECT_TRUE(toasts.visible());  // the first toast's timer did not hide the second
  clock.advance(1ms);
  loop.runPending();
  EXPECT_FALSE(toasts.visible());
}

// Covers zero, the edge at 999 and 1000, a negative value, and the largest long long.
TEST(DigitGroupingTest, Counts) {
  struct Case {
    long long value;
    const char* expected;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {-1234567, "-1,234,567"},
               {9223372036854775807LL, "9,223,372,036,854,775,807"}};
  for (const Case& c : cases) EXPECT_EQ(groupDigits(c.value), c.expected);
  // The smallest long long is written as max minus one because its magnitude is too large to be a
  // positive literal. Its digits cannot be negated within long long, so it is checked on its own.
  EXPECT_EQ(groupDigits(-9223372036854775807LL - 1), "-9,223,372,036,854,775,808");
}

// Separators at the start or end are dropped and runs of separators collapse into one, and the
// same happens inside submenus. The outer list [sep, heading, action, sep, sep, submenu, sep]
// becomes heading, action, sep, submenu, and the submenu keeps only "a". A list holding only
// separators becomes empty.
TEST(PopupMenuTest, SeparatorsAreCleaned) {
  using K = MenuItem::Kind;
  std::vector<MenuItem> items = {MenuItem::separator(), MenuItem::heading("Space size"), MenuItem::action("16", {}),
                                 MenuItem::separator(), MenuItem::separator(),
                                 MenuItem::subMenu("More", {MenuItem::separator(), MenuItem::action("a", {}),
                                                            MenuItem::separator()}),
                                 MenuItem::separator()};
  const auto cleaned = cleanMenuItems(std::move(items));
  std::vector<K> kinds;
  for (const auto& item : cleaned) kinds.push_back(item.kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::Heading, K::Action, K::Separator, K::SubMenu}));
  ASSERT_EQ(cleaned.back().items.size(), 1u);
  EXPECT_EQ(cleaned.back().items[0].label, "a");
  EXPECT_TRUE(cleanMenuItems({MenuItem::separator(), MenuItem::separator()}).empty());
}

// A menu that would cross an edge of the 1000×800 window is moved back so that it ends 6 px
// inside. For "too far right", x becomes 1000−6−200 = 794; for "too low", y becomes 800−6−300 =
// 494. A menu larger than the window is pinned at 0,0.
TEST(PopupMenuTest, PlacementStaysSixPixelsInside) {
  struct Case {
    const char* name;
    MenuPoint at, size;
    float x, y;
  } cases[] = {
      {"fits", {100, 100}, {200, 300}, 100, 100},
      {"too far right", {900, 100}, {200, 300}, 794, 100},
      {"too low", {100, 700}, {200, 300}, 100, 494},
      {"bigger than the window", {10, 10}, {2000, 900}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MenuPoint placed = placeMenu(c.at, c.size, {1000, 800});
    EXPECT_FLOAT_EQ(placed.x, c.x);
    EXPECT_FLOAT_EQ(placed.y, c.y);
  }
  // Of the two positions in a 1000-wide window, 800 makes a submenu open to the left and 760 does
  // not.
  EXPECT_TRUE(subMenuOpensLeft(800, 1000));
  EXPECT_FALSE(subMenuOpensLeft(760, 1000));
}

}  // namespace
}  // namespace morl
