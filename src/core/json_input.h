// json_input.h - JSON that comes from outside the program (clients, settings files), parsed
// with a bound on how deeply arrays and objects nest. The bound is checked while parsing, so a
// text nested a hundred thousand levels deep is refused at level 65 without building anything
// deeper: nothing downstream (copies, dumps, comparisons, all recursive) ever sees such a value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace morl {

inline constexpr int kMaxJsonDepth = 64;

enum class JsonInputError { None, Syntax, TooDeep };

template <class Json>
struct JsonInput {
  Json value;  // discarded (is_discarded()) unless `error` is None
  JsonInputError error = JsonInputError::None;
  explicit operator bool() const { return error == JsonInputError::None; }
};

/// Parses `text` as one JSON value (no comments, nothing after it but white space). Arrays and
/// objects may nest `maxDepth` levels; a deeper text is refused with TooDeep.
JsonInput<nlohmann::json> parseJsonInput(std::string_view text, int maxDepth = kMaxJsonDepth);
/// The parser's message for a text that is not one JSON value, nothing for one that is. Builds
/// nothing and nests without bound, so it serves any text.
std::optional<std::string> jsonSyntaxError(std::string_view text);

/// The same, keeping the order of object keys.
JsonInput<nlohmann::ordered_json> parseOrderedJsonInput(std::string_view text, int maxDepth = kMaxJsonDepth);

/// A settings record: `text` as a JSON object, keeping the order of its keys; any other text (not
/// JSON, not an object, nested too deep) gives an empty object.
nlohmann::ordered_json parseRecordObject(std::string_view text);
/// A record as it is stored: compact, with invalid UTF-8 replaced.
std::string recordText(const nlohmann::ordered_json& record);

}  // namespace morl
