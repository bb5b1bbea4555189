/*
 * Creates the shared states behind Completion handles and settles them. done and failed return
 * handles that are already settled, while pending pairs an open state with a Settle function that
 * holds its own reference to that state.
 */
#include "core/completion.h"

namespace morl {

Completion Completion::done() {
  auto state = std::make_shared<State>();
  state->settled = true;
  return Completion(std::move(state));
}

Completion Completion::failed(std::exception_ptr error) {
  auto state = std::make_shared<State>();
  state->settled = true;
  state->error = std::move(error);
  return Completion(std::move(state));
}

std::pair<Completion, Completion::Settle> Completion::pending() {
  auto state = std::make_shared<State>();
  // The lambda keeps the state alive, so settling still works after every handle is gone.
  Settle settleIt = [state](std::exception_ptr error) { settle(*state, std::move(error)); };
  return {Completion(std::move(state)), std::move(settleIt)};
}

void Completion::settle(State& state, std::exception_ptr error) {
  if (state.settled) return;
  state.settled = true;
  state.error = std::move(error);
  // Callbacks may attach further callbacks (they run at once, the state being settled).
  std::vector<Callback> waiting = std::move(state.waiting);
  // A moved-from vector has no guaranteed contents; clearing it leaves it surely empty.
  state.waiting.clear();
  for (auto& callback : waiting) callback(state.error);
}

void Completion::then(Callback callback) const {
  if (state_->settled) {
    callback(state_->error);
  } else {
    state_->waiting.push_back(std::move(callback));
  }
}

}  // namespace morl
