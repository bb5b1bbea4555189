#include "model/history.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace morl {
namespace {

// A history over a list of numbers: each step appends a number, undo removes it.
class HistoryTest : public ::testing::Test {
 protected:
  void step(int value, const std::string& label = "") {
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
        ChangeEvent::forObject("list"));
  }

  std::vector<int> values;
  int emitted = 0;
  UndoHistory history{[this](const ChangeEvent&) { ++emitted; }};
};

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
    undone = history.undo();
  });
  EXPECT_FALSE(undone);
  EXPECT_EQ(values, (std::vector<int>{1, 2}));
}

TEST_F(HistoryTest, TheCapKeepsFiveHundredAndARecordingEmptiesRedo) {
  for (int i = 0; i < 501; ++i) step(i);
  EXPECT_EQ(history.undoEntries().size(), 500u);
  EXPECT_EQ(history.undoEntries().front().label, "v1");
  for (int i = 0; i < 500; ++i) EXPECT_TRUE(history.undo());
  EXPECT_FALSE(history.undo());
  EXPECT_EQ(values, std::vector<int>{0});
  history.redo();
  step(1000);
  EXPECT_TRUE(history.redoEntries().empty());
  EXPECT_EQ(history.undoMenuLabel(), "Undo v1000");
  EXPECT_EQ(history.redoMenuLabel(), "Redo");
}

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
  history.foldCall("call-b");
  history.foldCall("call-c");
  EXPECT_EQ(history.labels(), (std::vector<std::string>{"AI: Set voxels", "AI: Paint", "user", "AI: Fill", "AI: Paint",
                                                       "AI: Fill", "AI: Paint"}));
  for (int i = 0; i < 7; ++i) history.undo();
  EXPECT_TRUE(values.empty());
  for (int i = 0; i < 7; ++i) history.redo();
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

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
