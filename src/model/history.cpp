/*
 * Keeps the undo and redo stacks of UndoEntry. push gives each entry a serial and then either
 * holds it in the open batch or records it; recording trims the oldest entries, drops the redo
 * stack and emits the entry's event. transaction, squash and foldCall replace runs of entries with
 * one entry built by combine. Marks are serials kept in openMarks_, and trim spares the entries
 * above the oldest of them. undo and redo move entries between the stacks, keep undoBytes_ equal
 * to the sum over the undo stack, and raise editRevision_.
 */
#include "model/history.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace morl {

// firstSerial is the least of the parts' serials and bytes is their sum; both actions share one
// moved vector of the parts. parts must not be empty, since front() is read.
UndoEntry UndoHistory::combine(std::vector<UndoEntry> parts, std::string label, std::uint64_t serial) {
  UndoEntry entry;
  entry.label = std::move(label);
  entry.serial = serial;
  entry.firstSerial = parts.front().firstSerial;
  for (const UndoEntry& part : parts) {
    entry.firstSerial = std::min(entry.firstSerial, part.firstSerial);
    entry.bytes += part.bytes;
  }
  auto shared = std::make_shared<std::vector<UndoEntry>>(std::move(parts));
  entry.undo = [shared] {
    ChangeEvent change;
    // Undo reverses the parts newest first; redo below replays them oldest first.
    for (auto it = shared->rbegin(); it != shared->rend(); ++it) mergeChange(change, it->undo());
    return change;
  };
  entry.redo = [shared] {
    ChangeEvent change;
    for (const UndoEntry& part : *shared) mergeChange(change, part.redo());
    return change;
  };
  return entry;
}

void UndoHistory::push(std::string label, std::function<ChangeEvent()> undo, std::function<ChangeEvent()> redo,
                       const ChangeEvent& change, std::size_t bytes) {
  UndoEntry entry;
  entry.label = std::move(label);
  entry.bytes = bytes;
  entry.undo = std::move(undo);
  entry.redo = std::move(redo);
  entry.serial = nextSerial_++;
  entry.firstSerial = entry.serial;
  entry.aiCall = recordingCall_;
  // Inside a batch nothing is trimmed or emitted until the outermost transaction closes.
  if (batch_) {
    batch_->entries.push_back(std::move(entry));
    mergeChange(batch_->change, change);
    return;
  }
  record(std::move(entry), change);
}

void UndoHistory::record(UndoEntry entry, const ChangeEvent& change) {
  undoBytes_ += entry.bytes;
  undo_.push_back(std::move(entry));
  trim();
  redo_.clear();
  ++editRevision_;
  emit_(change);
}

void UndoHistory::trim() {
  // The entries above an open mark will become one step when their stroke is squashed: they
  // count as one, and are never dropped.
  std::size_t aboveMark = 0;
  if (!openMarks_.empty()) {
    while (aboveMark < undo_.size() && undo_[undo_.size() - 1 - aboveMark].serial >= *openMarks_.begin()) ++aboveMark;
  }
  // Entries above the oldest open mark count as one step and are never dropped. For example, 505
  // entries with 10 above a mark count as 496, so none go.
  const std::size_t stroke = aboveMark > 0 ? aboveMark - 1 : 0;
  const auto overBudget = [&] { return undoBytes_ > byteBudget_ && undo_.size() > 1; };  // the newest stays
  while ((undo_.size() - stroke > kMaxSteps || overBudget()) && undo_.size() > aboveMark) {
    undoBytes_ -= undo_.front().bytes;
    undo_.pop_front();
  }
}

void UndoHistory::setByteBudget(std::size_t bytes) {
  byteBudget_ = bytes;
  trim();
}

void UndoHistory::transaction(const std::string& label, const std::function<void()>& body, const std::string& aiCall) {
  if (batch_) {
    body();
    return;
  }
  batch_ = Batch{label, aiCall, {}, {}};
  // batch_ is cleared before recording, so undo works again by the time listeners hear the event;
  // an empty batch records nothing.
  const auto close = [this] {
    Batch batch = std::move(*batch_);
    batch_.reset();
    if (batch.entries.empty()) return;
    UndoEntry combined = combine(std::move(batch.entries), batch.label, nextSerial_++);
    combined.aiCall = batch.aiCall;
    combined.aiStep = !batch.aiCall.empty();
    record(std::move(combined), batch.change);
  };
  // On a throw, the gathered entries are still recorded, because they are already applied.
  try {
    body();
  } catch (...) {
    close();
    throw;
  }
  close();
}

std::uint64_t UndoHistory::mark() {
  // Returns the serial the next entry will get, without advancing it; the multiset lets one serial
  // be marked twice, and releaseMark erases only one instance.
  openMarks_.insert(nextSerial_);
  return nextSerial_;
}

void UndoHistory::releaseMark(std::uint64_t mark) {
  if (const auto found = openMarks_.find(mark); found != openMarks_.end()) openMarks_.erase(found);
  trim();
}

void UndoHistory::squash(std::uint64_t mark, const std::string& label) {
  // Counts the top entries recorded at or after the mark; trimming from the bottom cannot shift
  // this count.
  std::size_t count = 0;
  while (count < undo_.size() && undo_[undo_.size() - 1 - count].serial >= mark) ++count;
  if (count == 1) {
    undo_.back().label = label;
  } else if (count > 1) {
    std::vector<UndoEntry> parts(std::make_move_iterator(undo_.end() - static_cast<std::ptrdiff_t>(count)),
                                 std::make_move_iterator(undo_.end()));
    undo_.erase(undo_.end() - static_cast<std::ptrdiff_t>(count), undo_.end());
    undo_.push_back(combine(std::move(parts), label, nextSerial_++));
  }
  releaseMark(mark);
}

void UndoHistory::withCall(const std::string& aiCall, const std::function<void()>& body) {
  const std::string saved = std::exchange(recordingCall_, aiCall);
  try {
    body();
  } catch (...) {
    recordingCall_ = saved;
    throw;
  }
  recordingCall_ = saved;
}

void UndoHistory::foldCall(const std::string& aiCall) {
  if (aiCall.empty()) return;
  const auto isLate = [&](const UndoEntry& e) { return e.aiCall == aiCall && !e.aiStep; };
  // The call's own step: the newest one it recorded through its transaction.
  std::optional<std::size_t> step;
  for (std::size_t i = undo_.size(); i-- > 0;) {
    if (undo_[i].aiStep && undo_[i].aiCall == aiCall) {
      step = i;
      break;
    }
  }
  // Late entries are sought only above the step, or in the whole stack when the call has no step.
  const std::size_t from = step ? *step + 1 : 0;
  std::vector<std::size_t> late;
  for (std::size_t i = from; i < undo_.size(); ++i) {
    if (isLate(undo_[i])) late.push_back(i);
  }
  if (late.empty()) return;
  const std::string label = step ? undo_[*step].label : undo_[late.front()].label;

  // Replaces entries [first, last] with one step of the call, in place.
  const auto fold = [&](std::size_t first, std::size_t last) {
    const auto begin = undo_.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = undo_.begin() + static_cast<std::ptrdiff_t>(last + 1);
    std::vector<UndoEntry> parts(std::make_move_iterator(begin), std::make_move_iterator(end));
    UndoEntry combined = combine(std::move(parts), label, nextSerial_++);
    combined.aiCall = aiCall;
    combined.aiStep = true;
    // The combined entry takes a new serial and the place of the range, and is marked as the
    // call's step.
    undo_.insert(undo_.erase(begin, end), std::move(combined));
  };
  // Directly above the call's step, with nothing of anyone else's in between: one step.
  if (step && late.front() == *step + 1 && late.back() == *step + late.size()) {
    // Reached when the late indices run step+1, step+2, and so on without a gap, for example step
    // 3 with late 4, 5, 6.
    fold(*step, late.back());
    return;
  }
  // Otherwise each unbroken run of late steps becomes a step of its own, in place, so that the
  // order of undo stays the order of the changes. Runs are folded from the top down.
  for (std::size_t end = late.size(); end > 0;) {
    // Working from the top keeps the lower indices valid: step 3 with late 5, 6, 9 folds [9]
    // first, then [5, 6].
    std::size_t start = end - 1;
    while (start > 0 && late[start - 1] + 1 == late[start]) --start;
    fold(late[start], late[end - 1]);
    end = start;
  }
}

bool UndoHistory::undo() {
  if (batch_ || undo_.empty()) return false;
  UndoEntry entry = std::move(undo_.back());
  undo_.pop_back();
  // The event is emitted only after the entry sits on the redo stack.
  undoBytes_ -= entry.bytes;
  ++editRevision_;
  const ChangeEvent change = entry.undo();
  redo_.push_back(std::move(entry));
  emit_(change);
  return true;
}

bool UndoHistory::redo() {
  if (batch_ || redo_.empty()) return false;
  UndoEntry entry = std::move(redo_.back());
  redo_.pop_back();
  ++editRevision_;
  const ChangeEvent change = entry.redo();
  undoBytes_ += entry.bytes;
  undo_.push_back(std::move(entry));
  // A redone step may push the oldest undo steps over the caps.
  trim();
  emit_(change);
  return true;
}

void UndoHistory::jumpTo(std::size_t keep) {
  // The loops end as soon as undo or redo refuses, so an unreachable keep stops; each step emits
  // its own event.
  while (undo_.size() > keep && undo()) {
  }
  while (undo_.size() < keep && redo()) {
  }
}

void UndoHistory::clear() {
  undo_.clear();
  redo_.clear();
  openMarks_.clear();
  undoBytes_ = 0;
  editRevision_ = 0;
}

std::vector<std::string> UndoHistory::labels() const {
  std::vector<std::string> out;
  for (const UndoEntry& e : undo_) out.push_back(e.label);
  for (auto it = redo_.rbegin(); it != redo_.rend(); ++it) out.push_back(it->label);
  return out;
}

std::string UndoHistory::undoMenuLabel() const { return undo_.empty() ? "Undo" : "Undo " + undo_.back().label; }
std::string UndoHistory::redoMenuLabel() const { return redo_.empty() ? "Redo" : "Redo " + redo_.back().label; }

}  // namespace morl
