// history.h - The undo history: entries, batches, squashing and the AI calls' late steps.
//
// Every change to the document is applied at once by the operation that makes it and then
// recorded here as one UndoEntry, whose undo and redo actions re-apply a state and answer the
// ChangeEvent of what they touched. The history emits events through the function it is given
// (the Project adds linked copies and calls the listeners).
//
// - push: records an entry. Inside an open batch (transaction) entries gather and one combined
//   entry is recorded when the outermost transaction ends. At most 500 steps are kept, and the
//   steps kept may hold at most the byte budget (1 GiB unless set): each entry carries an
//   estimate of the memory it keeps alive (a cell write its diff, a property change its copies,
//   a removed object its record and Volume; a combined entry the sum of its parts). The oldest
//   go first, but never the newest step and never one above an open mark, so a single step
//   larger than the budget stays until the next one comes.
// - mark / squash: a stroke takes a mark, records a step per pointer move, and squashes them
//   into one step when it ends. The mark is a serial, not a stack height, so it keeps working
//   when the history is full.
// - AI calls: a call's transaction records its step with the call's id; steps the call records
//   later (withCall) are folded into that step by foldCall when nothing else came in between,
//   else they become one separate step with the same label.
// - undo and redo are refused while a batch is open.
//
// Editor thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/change.h"

namespace morl {

struct UndoEntry {
  std::string label;
  std::function<ChangeEvent()> undo;
  std::function<ChangeEvent()> redo;
  std::uint64_t serial = 0;       // order of recording; combined entries get a new one
  std::uint64_t firstSerial = 0;  // the serial of the earliest entry it combines
  std::string aiCall;             // the AI call that recorded it; empty for the user's steps
  bool aiStep = false;            // the call's own step (its transaction), which late steps join
  std::size_t bytes = 0;          // memory the entry keeps alive (an estimate); parts summed when combined
};

class UndoHistory {
 public:
  static constexpr std::size_t kMaxSteps = 500;
  static constexpr std::size_t kDefaultByteBudget = std::size_t(1) << 30;  // 1 GiB
  /// What any step costs besides the data it copies: its label, actions and their captures.
  static constexpr std::size_t kStepBytes = 256;
  using Emit = std::function<void(const ChangeEvent&)>;

  explicit UndoHistory(Emit emit) : emit_(std::move(emit)) {}

  /// Records an entry whose effect is already applied; `change` is the event of that first
  /// application; `bytes` estimates the memory the entry keeps alive.
  void push(std::string label, std::function<ChangeEvent()> undo, std::function<ChangeEvent()> redo,
            const ChangeEvent& change, std::size_t bytes);
  /// Runs `body` so that everything it records becomes one step with `label`. Nested
  /// transactions join the outer one. The step is recorded even when the body throws (the
  /// exception goes on). `aiCall` marks the step as that AI call's.
  void transaction(const std::string& label, const std::function<void()>& body, const std::string& aiCall = {});
  bool batchOpen() const { return batch_.has_value(); }

  /// A mark for squash: entries recorded after it are squashed together.
  std::uint64_t mark();
  /// Combines the entries recorded since the mark into one step labelled `label` (a single one
  /// is only relabelled), then closes the mark and trims the history to its cap. No event.
  void squash(std::uint64_t mark, const std::string& label);
  /// Closes a mark without squashing.
  void releaseMark(std::uint64_t mark);

  /// Runs `body` with its recorded entries marked as the AI call's late steps.
  void withCall(const std::string& aiCall, const std::function<void()>& body);
  /// Folds the call's late steps into its step, or into one step of their own when other steps
  /// came in between.
  void foldCall(const std::string& aiCall);

  bool canUndo() const { return !undo_.empty() && !batch_; }
  bool canRedo() const { return !redo_.empty() && !batch_; }
  bool undo();  // false when nothing was undone (empty, or a batch is open)
  bool redo();
  /// Undoes or redoes until `keep` steps remain in the undo stack (the history list's choice).
  void jumpTo(std::size_t keep);
  /// Forgets every step (loading a document) and resets the edit revision.
  void clear();

  /// The most memory the undo steps may keep alive, by their estimates; a lower budget trims
  /// the oldest steps at once (never the newest, never one above an open mark).
  void setByteBudget(std::size_t bytes);
  std::size_t byteBudget() const { return byteBudget_; }
  /// What the undo steps keep alive, by their estimates.
  std::size_t undoBytes() const { return undoBytes_; }

  /// Raised by every recorded step, every undo and every redo; zero after clear().
  std::uint64_t editRevision() const { return editRevision_; }
  std::uint64_t nextSerial() const { return nextSerial_; }

  const std::deque<UndoEntry>& undoEntries() const { return undo_; }
  const std::vector<UndoEntry>& redoEntries() const { return redo_; }
  /// The undo labels oldest first, then the redo labels next redo first.
  std::vector<std::string> labels() const;
  std::string undoMenuLabel() const;  // "Undo {label}" or "Undo"
  std::string redoMenuLabel() const;  // "Redo {label}" or "Redo"

 private:
  struct Batch {
    std::string label;
    std::string aiCall;
    std::vector<UndoEntry> entries;
    ChangeEvent change;
  };

  void record(UndoEntry entry, const ChangeEvent& change);
  void trim();
  static UndoEntry combine(std::vector<UndoEntry> parts, std::string label, std::uint64_t serial);

  Emit emit_;
  std::deque<UndoEntry> undo_;
  std::vector<UndoEntry> redo_;
  std::optional<Batch> batch_;
  std::multiset<std::uint64_t> openMarks_;
  std::string recordingCall_;
  std::uint64_t nextSerial_ = 1;
  std::uint64_t editRevision_ = 0;
  std::size_t byteBudget_ = kDefaultByteBudget;
  std::size_t undoBytes_ = 0;  // the sum of the undo entries' bytes
};

}  // namespace morl
