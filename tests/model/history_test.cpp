/*
 * Tests UndoHistory using a fixture whose steps append a number to a list, and whose undo and redo
 * callbacks pop it or push it back. The list's contents therefore show exactly which steps are
 * applied. The tests cover nested transactions, a throwing body, refusal inside a batch, the
 * 500-step cap, squashing a stroke after a mark, the byte budget, folding late AI-call steps and
 * jumping through the list. The fixture also counts the change events the history emits through
 * its callback.
 */
#include "model/history.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace morl {
namespace {

// A history over a list of numbers: each step appends a number, undo removes it. A step is
// charged `bytes` against the history's budget.
class HistoryTest : public ::testing::Test {
 protected:
  // The value is appended before push, so push records a step that is already done. The undo
  // callback pops it, and the redo callback appends the same captured value again. Each callback
  // returns a change event for the object named list.
  void step(int value, const std::string& label = "", std::size_t bytes = 100) {
    values.push_back(value);
    history.push(
        label.empty() ? "v" + std::to_string(value) : label,
        [this] {
          values.pop_back();
          return ChangeEvent::forObject("list");
        },
        [this, value] {
          values.push_back(value);
          return ChangeEvent::forObject("list");
        },
        ChangeEvent::forObject("list"), bytes);
  }
  std::vector<std::string> undoLabels() const {
    std::vector<std::string> out;
    for (const UndoEntry& e : history.undoEntries()) out.push_back(e.label);
    return out;
  }

  std::vector<int> values;
  int emitted = 0;
  // The callback counts every change event the history reports, which shows whether a transaction
  // emitted once or not at all.
  UndoHistory history{[this](const ChangeEvent&) { ++emitted; }};
};

// Three steps, one of them in a nested transaction, end as a single entry labelled by the
// outermost transaction, with one event. An empty transaction records nothing and emits nothing.
// One undo then removes all three values, and one redo restores them in order.
TEST_F(HistoryTest, TransactionsMakeOneStepWithTheOuterLabel) {
  history.transaction("outer", [&] {
    step(1);
    history.transaction("inner", [&] { step(2); });
    step(3);
  });
  EXPECT_EQ(history.labels(), std::vector<std::string>{"outer"});
  EXPECT_EQ(emitted, 1);
  history.transaction("nothing", [] {});
  EXPECT_EQ(history.labels().size(), 1u);
  EXPECT_EQ(emitted, 1);
  history.undo();
  EXPECT_TRUE(values.empty());
  history.redo();
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
}

// The step made before the throw is kept as an entry under the transaction's label. The exception
// still reaches the caller, and the batch is closed afterwards.
TEST_F(HistoryTest, AFailingBodyStillRecordsWhatItDid) {
  EXPECT_THROW(history.transaction("fails", [&] {
    step(1);
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_EQ(history.labels(), std::vector<std::string>{"fails"});
  EXPECT_FALSE(history.batchOpen());
}

TEST_F(HistoryTest, UndoAndRedoAreRefusedInsideABatch) {
  step(1);
  bool undone = true;
  history.transaction("t", [&] {
    step(2);
    // Undo returns false while the transaction is open, so value 2 stays in the list.
    undone = history.undo();
  });
  EXPECT_FALSE(undone);
  EXPECT_EQ(values, (std::vector<int>{1, 2}));
}

// Of 501 steps, only the newest 500 (v1 to v500) stay. Undoing all of them leaves v0's value 0 in
// the list, and a further undo is refused.
TEST_F(HistoryTest, TheCapKeepsFiveHundredAndARecordingEmptiesRedo) {
  for (int i = 0; i < 501; ++i) step(i);
  EXPECT_EQ(history.undoEntries().size(), 500u);
  EXPECT_EQ(history.undoEntries().front().label, "v1");
  for (int i = 0; i < 500; ++i) EXPECT_TRUE(history.undo());
  EXPECT_FALSE(history.undo());
  EXPECT_EQ(values, std::vector<int>{0});
  history.redo();
  // Recording a new step after a redo empties the redo list.
  step(1000);
  EXPECT_TRUE(history.redoEntries().empty());
  EXPECT_EQ(history.undoMenuLabel(), "Undo v1000");
  EXPECT_EQ(history.redoMenuLabel(), "Redo");
}

// While the stroke's mark is open, its steps are not dropped by the cap. After squashing, the
// stroke is one entry, leaving 500 with v1 oldest. Undoing it removes all 30 stroke values and
// leaves the 500 values 0 to 499.
TEST_F(HistoryTest, SquashingWorksWhenTheHistoryIsFull) {
  for (int i = 0; i < 500; ++i) step(i);
  const auto mark = history.mark();
  for (int i = 0; i < 30; ++i) step(1000 + i);  // a stroke of 30 steps past the cap
  EXPECT_EQ(history.undoEntries().size(), 529u);  // 499 older steps and the stroke's 30
  history.squash(mark, "Terrain");
  EXPECT_EQ(history.undoEntries().size(), 500u);
  EXPECT_EQ(history.undoEntries().back().label, "Terrain");
  EXPECT_EQ(history.undoEntries().front().label, "v1");
  history.undo();
  EXPECT_EQ(values.size(), 500u);
  EXPECT_EQ(values.back(), 499);

  // A single step is only relabelled.
  const auto one = history.mark();
  step(7);
  history.squash(one, "Layer opacity");
  EXPECT_EQ(history.undoEntries().back().label, "Layer opacity");
}

// With a 1000-byte budget, oldest steps go until the rest fit. 400 + 400 + 300 = 1100 drops v0,
// leaving 700. 200 × 3 + 900 = 1500 drops all three older steps, since 900 + 200 is still over.
// Exactly 1000 is kept. A step larger than the whole budget stays as the newest, until a newer one
// arrives.
TEST_F(HistoryTest, TheByteBudgetDropsTheOldestStepsButNeverTheNewest) {
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;  // the bytes of steps v0, v1, ... recorded in turn
    std::vector<std::string> kept;
  } cases[] = {
      {"within the budget", {300, 300, 300}, {"v0", "v1", "v2"}},
      {"exactly the budget", {500, 500}, {"v0", "v1"}},
      {"one past it drops the oldest", {400, 400, 300}, {"v1", "v2"}},
      {"a big step drops several", {200, 200, 200, 900}, {"v3"}},
      {"a step above the budget stays alone", {100, 5000}, {"v1"}},
      {"and goes when the next comes", {5000, 100}, {"v1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    values.clear();
    history.clear();
    history.setByteBudget(1000);
    for (std::size_t i = 0; i < c.sizes.size(); ++i) step(static_cast<int>(i), "", c.sizes[i]);
    EXPECT_EQ(undoLabels(), c.kept);
    std::size_t total = 0;
    for (const UndoEntry& e : history.undoEntries()) total += e.bytes;
    // undoBytes must equal the sum of the kept entries' bytes.
    EXPECT_EQ(history.undoBytes(), total);
    EXPECT_EQ(history.undoMenuLabel(), "Undo " + c.kept.back());
    // What is left undoes to the state before the oldest kept step, and no further.
    for (std::size_t i = 0; i < c.kept.size(); ++i) EXPECT_TRUE(history.undo());
    EXPECT_FALSE(history.undo());
    // Dropped steps stay applied, so the list keeps one value for each of them.
    EXPECT_EQ(values.size(), c.sizes.size() - c.kept.size());
    EXPECT_EQ(history.undoBytes(), 0u);
  }
}

// The 600-byte batch plus stroke steps of 300 reaches 1200 on the second stroke step, so the batch
// is dropped, leaving 600. The stroke then grows to 1200 over budget, because its steps are
// protected while its mark is open.
TEST_F(HistoryTest, BudgetTrimmingKeepsCombinedStepsAndOpenStrokesWhole) {
  history.setByteBudget(1000);
  history.transaction("batch", [&] {
    step(1, "", 300);
    step(2, "", 300);
  });
  ASSERT_EQ(history.undoEntries().size(), 1u);
  EXPECT_EQ(history.undoEntries().back().bytes, 600u);  // a combined step weighs its parts

  // A stroke's steps are never dropped while its mark is open, even past the budget; the steps
  // below the mark go first.
  const auto mark = history.mark();
  for (int i = 0; i < 4; ++i) step(10 + i, "", 300);
  EXPECT_EQ(undoLabels(), (std::vector<std::string>{"v10", "v11", "v12", "v13"}));
  EXPECT_EQ(history.undoBytes(), 1200u);
  history.squash(mark, "Terrain");
  EXPECT_EQ(undoLabels(), std::vector<std::string>{"Terrain"});
  EXPECT_EQ(history.undoMenuLabel(), "Undo Terrain");
  EXPECT_EQ(history.undoBytes(), 1200u);

  // The next step pushes the oversized stroke out; undo and redo carry the bytes along.
  step(20, "", 100);
  EXPECT_EQ(undoLabels(), std::vector<std::string>{"v20"});
  history.undo();
  // Undo takes the entry's bytes out of undoBytes, and redo adds them back.
  EXPECT_EQ(history.undoBytes(), 0u);
  history.redo();
  EXPECT_EQ(history.undoBytes(), 100u);

  // A lower budget trims at once.
  step(21, "", 150);
  // v20 and v21 weigh 100 + 150 = 250, over the new 200, so v20 is dropped at once.
  history.setByteBudget(200);
  EXPECT_EQ(undoLabels(), std::vector<std::string>{"v21"});
  EXPECT_EQ(history.undoBytes(), 150u);
}

// A transaction given a call id can receive later steps through withCall. foldCall merges them
// into the call's entry only when no other entry came after it. For call-a, nothing intervened, so
// step 2 joins the first entry and one undo later removes both 1 and 2.
TEST_F(HistoryTest, LateAiStepsFoldIntoTheirCallOnlyWhenNothingCameBetween) {
  history.transaction("AI: Set voxels", [&] { step(1); }, "call-a");
  history.withCall("call-a", [&] { step(2, "late"); });
  history.foldCall("call-a");
  EXPECT_EQ(history.labels(), std::vector<std::string>{"AI: Set voxels"});

  // A user step comes between the call's step and its late steps: they become their own step.
  history.transaction("AI: Paint", [&] { step(3); }, "call-b");
  step(4, "user");
  history.transaction("AI: Fill", [&] { step(5); }, "call-c");
  history.withCall("call-b", [&] { step(6, "late b"); });
  history.withCall("call-c", [&] { step(7, "late c"); });
  history.withCall("call-b", [&] { step(8, "late b"); });
  // Each late step of call-b and call-c had another entry before it, so each becomes its own entry
  // under its call's label: 3, 4, 5, then 6, 7 and 8 separately.
  history.foldCall("call-b");
  history.foldCall("call-c");
  EXPECT_EQ(history.labels(), (std::vector<std::string>{"AI: Set voxels", "AI: Paint", "user", "AI: Fill", "AI: Paint",
                                                       "AI: Fill", "AI: Paint"}));
  for (int i = 0; i < 7; ++i) history.undo();
  EXPECT_TRUE(values.empty());
  for (int i = 0; i < 7; ++i) history.redo();
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// jumpTo(2) undoes three steps, leaving two applied; jumpTo(4) redoes two. The labels list spans
// both undo and redo entries. editRevision counts each push, undo and redo once: 5 + 3 + 2.
TEST_F(HistoryTest, JumpingInTheHistoryList) {
  for (int i = 0; i < 5; ++i) step(i);
  history.jumpTo(2);
  EXPECT_EQ(values, (std::vector<int>{0, 1}));
  EXPECT_EQ(history.labels(), (std::vector<std::string>{"v0", "v1", "v2", "v3", "v4"}));
  history.jumpTo(4);
  EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(history.redoMenuLabel(), "Redo v4");
  EXPECT_EQ(history.editRevision(), 5u + 3u + 2u);
}

}  // namespace
}  // namespace morl
