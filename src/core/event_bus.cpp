/*
 * Keeps handlers in one vector in the order they were added, with ids counting up from 1. raise
 * works on a snapshot of the handlers, so handlers added or removed during delivery take effect
 * from the next raise.
 */
#include "core/event_bus.h"

#include <algorithm>

namespace morl {

std::size_t EventBus::on(std::string name, Handler handler) {
  handlers_.push_back({nextId_, std::move(name), std::move(handler)});
  return nextId_++;
}

std::size_t EventBus::onEvery(Handler handler) {
  handlers_.push_back({nextId_, {}, std::move(handler), true});
  return nextId_++;
}

void EventBus::off(std::size_t id) {
  // An unknown id removes nothing.
  std::erase_if(handlers_, [id](const Entry& entry) { return entry.id == id; });
}

std::size_t EventBus::raise(std::string_view name, BusDetail detail) {
  const BusEvent event{std::string(name), std::move(detail)};
  // Copy the matching handlers first: a handler may add or remove handlers.
  std::vector<Handler> matching, watching;
  for (const Entry& entry : handlers_) {
    if (entry.every) {
      watching.push_back(entry.handler);
    } else if (entry.name == name) {
      matching.push_back(entry.handler);
    }
  }
  for (const Handler& handler : matching) handler(event);
  for (const Handler& handler : watching) handler(event);
  // Only named handlers are counted; zero means nobody listened by name.
  return matching.size();
}

std::size_t EventBus::handlerCount(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(handlers_.begin(), handlers_.end(), [name](const Entry& entry) { return !entry.every && entry.name == name; }));
}

}  // namespace morl
