/*
 * Parses outside JSON text into nlohmann values while bounding how deeply arrays and objects nest,
 * or only checks the text's syntax. parseLimited runs the library's strict SAX parser over a
 * builder that passes every event to the library's own DOM builder but refuses to open a container
 * past maxDepth. Any failure leaves a discarded value and an error that tells TooDeep from Syntax.
 * The public functions choose the plain or key-ordered type, and the record helpers build on the
 * ordered one.
 */
#include "core/json_input.h"

#include <nlohmann/json.hpp>

namespace morl {
namespace {

// Builds the value as the library's own parser does, and stops the parse as soon as an array
// or object would open past the depth limit.
template <class Json>
class DepthLimitedBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  // The inner builder is made with exceptions turned off, so parse errors come back as return
  // values instead of being thrown.
  DepthLimitedBuilder(Json& result, int maxDepth) : builder_(result, false), maxDepth_(maxDepth) {}

  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) { return builder_.number_float(value, text); }
  bool string(string_t& value) { return builder_.string(value); }
  bool binary(binary_t& value) { return builder_.binary(value); }
  bool key(string_t& value) { return builder_.key(value); }
  bool start_object(std::size_t size) { return enter() && builder_.start_object(size); }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t size) { return enter() && builder_.start_array(size); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return builder_.parse_error(position, token, error);
  }

  bool tooDeep() const { return tooDeep_; }

 private:
  bool enter() {
    // The counter rises before the check, so with maxDepth 64 the 64th nested opening passes and
    // the 65th is refused. Returning false stops the parser right there.
    if (++depth_ > maxDepth_) {
      tooDeep_ = true;
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> builder_;
  int maxDepth_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

template <class Json>
JsonInput<Json> parseLimited(std::string_view text, int maxDepth) {
  JsonInput<Json> input;
  DepthLimitedBuilder<Json> builder(input.value, maxDepth);
  // The final true asks for strict parsing: anything after the one value other than white space is
  // a syntax error.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  if (!ok || input.value.is_discarded()) {
    // Only a refusal from enter() sets tooDeep, so every other failure is reported as Syntax. The
    // value is reset so that a partly built value is never returned.
    input.error = builder.tooDeep() ? JsonInputError::TooDeep : JsonInputError::Syntax;
    input.value = Json(nlohmann::json::value_t::discarded);
  }
  return input;
}

// Accepts every value and keeps the first error's message.
struct SyntaxCheck {
  using Json = nlohmann::json;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool key(Json::string_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    // Returning false ends the parse, so only the first error reaches this point.
    message = error.what();
    return false;
  }
  std::optional<std::string> message;
};

}  // namespace

std::optional<std::string> jsonSyntaxError(std::string_view text) {
  SyntaxCheck check;
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &check, nlohmann::json::input_format_t::json, true);
  if (ok) return std::nullopt;
  // The fallback text covers a failed parse that never called parse_error.
  return check.message.value_or("The text is not JSON");
}

JsonInput<nlohmann::json> parseJsonInput(std::string_view text, int maxDepth) {
  return parseLimited<nlohmann::json>(text, maxDepth);
}

JsonInput<nlohmann::ordered_json> parseOrderedJsonInput(std::string_view text, int maxDepth) {
  return parseLimited<nlohmann::ordered_json>(text, maxDepth);
}

nlohmann::ordered_json parseRecordObject(std::string_view text) {
  auto parsed = parseOrderedJsonInput(text);
  // Uses the default depth of kMaxJsonDepth. A failed parse and a valid value that is not an
  // object both give an empty object.
  return parsed && parsed.value.is_object() ? std::move(parsed.value) : nlohmann::ordered_json::object();
}

std::string recordText(const nlohmann::ordered_json& record) {
  // Indent -1 dumps everything on one line. ensure_ascii false keeps non-ASCII characters as
  // UTF-8, and the replace handler writes U+FFFD for invalid UTF-8 instead of throwing.
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace morl
