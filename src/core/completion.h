// completion.h - The outcome of an action that may finish later: success, or an error.
//
// A Completion is a shared handle: the code that started the work keeps the settle function,
// anyone holding the handle attaches callbacks with then(). Callbacks attached after the outcome
// is known run at once; the others run, in the order they were attached, when it is settled.
// The first settle wins; later ones are ignored. Editor thread only: work finishing on another
// thread posts its outcome to the editor loop first.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace morl {

class Completion {
 public:
  /// Called with null on success, else with the error.
  using Callback = std::function<void(std::exception_ptr)>;
  using Settle = std::function<void(std::exception_ptr)>;

  /// Already succeeded.
  static Completion done();
  /// Already failed with `error`.
  static Completion failed(std::exception_ptr error);
  /// Not settled yet, and the function that settles it (null for success).
  static std::pair<Completion, Settle> pending();

  void then(Callback callback) const;
  bool settled() const { return state_->settled; }
  /// The error of a settled failure; null while pending or after success.
  std::exception_ptr error() const { return state_->error; }

 private:
  struct State {
    bool settled = false;
    std::exception_ptr error;
    std::vector<Callback> waiting;
  };
  explicit Completion(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static void settle(State& state, std::exception_ptr error);

  std::shared_ptr<State> state_;
};

}  // namespace morl
