// event_bus.h - The editor's own announcements ("morl:frame", "morl:form", ...): a name and an
// optional detail, delivered on the editor thread to every handler of that name.
//
// Handlers run in the order they were added, synchronously inside raise(). A handler that throws
// stops the delivery and the error reaches whoever raised the event (a command run from the user
// interface reports it). Editor thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morl {

/// No detail, a text (an id, a direction) or a number (a size, a factor, a view number).
using BusDetail = std::variant<std::monostate, std::string, double>;

struct BusEvent {
  std::string name;
  BusDetail detail;

  const std::string* text() const { return std::get_if<std::string>(&detail); }
  const double* number() const { return std::get_if<double>(&detail); }
};

class EventBus {
 public:
  using Handler = std::function<void(const BusEvent&)>;

  /// Adds a handler for one event name; answers an id for off().
  std::size_t on(std::string name, Handler handler);
  /// Adds a handler that sees every event after its named handlers (the viewport wakes on any
  /// announcement); answers an id for off(). Not counted by raise() or handlerCount().
  std::size_t onEvery(Handler handler);
  void off(std::size_t id);
  /// Delivers the event to its handlers; answers how many there were.
  std::size_t raise(std::string_view name, BusDetail detail = {});
  std::size_t handlerCount(std::string_view name) const;

 private:
  struct Entry {
    std::size_t id;
    std::string name;
    Handler handler;
    bool every = false;
  };
  std::vector<Entry> handlers_;
  std::size_t nextId_ = 1;
};

}  // namespace morl
