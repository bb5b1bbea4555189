/*
 * Tests parseJsonInput and parseOrderedJsonInput, which bound nesting depth while parsing and
 * report None, TooDeep or Syntax. A failed parse leaves a discarded value.
 */
#include "core/json_input.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace morl {
namespace {

// Gives depth openers followed by as many closers; nested(2) is "[[]]".
std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

// The default limit allows 64 levels, and objects count the same as arrays. The depth is checked
// during the parse, so 200,000 unclosed brackets report TooDeep, not Syntax. Trailing text,
// comments and empty input are syntax errors. The second argument lowers the limit, so three
// levels fail with a limit of 2.
TEST(JsonInputTest, NestingIsBoundedWhileParsing) {
  struct Case {
    const char* name;
    std::string text;
    JsonInputError error;
  };
  std::string objects;
  for (int i = 0; i < 65; ++i) objects += "{\"a\":";
  objects += "1" + std::string(65, '}');
  const Case cases[] = {
      {"64 arrays", nested(64), JsonInputError::None},
      {"65 arrays", nested(65), JsonInputError::TooDeep},
      {"65 objects", objects, JsonInputError::TooDeep},
      {"200,000 arrays, never closed", std::string(200'000, '['), JsonInputError::TooDeep},
      {"200,000 arrays", nested(200'000), JsonInputError::TooDeep},
      {"deep inside a shallow request",
       R"({"jsonrpc":"2.0","id":)" + nested(100) + R"(,"method":"ping"})", JsonInputError::TooDeep},
      {"broken", "{\"a\":", JsonInputError::Syntax},
      {"text after the value", "[1] [2]", JsonInputError::Syntax},
      {"comments are not JSON", "// x\n[1]", JsonInputError::Syntax},
      {"empty", "", JsonInputError::Syntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parseJsonInput(c.text);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.value.is_discarded(), c.error != JsonInputError::None);
  }
  EXPECT_EQ(parseJsonInput(nested(3), 2).error, JsonInputError::TooDeep);
}

// The result must equal the library's own parse, including the largest 64-bit unsigned number. The
// ordered variant keeps "z" ahead of "a".
TEST(JsonInputTest, BuildsTheSameValueAsTheLibrary) {
  const std::string text = R"({"z":[1,-2,3.5,"x\u00e9",null,true,{"k":{}}],"a":18446744073709551615})";
  const auto parsed = parseJsonInput(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed.value, nlohmann::json::parse(text));
  const auto ordered = parseOrderedJsonInput(text);
  ASSERT_TRUE(ordered);
  EXPECT_EQ(ordered.value.begin().key(), "z") << "keys keep their order";
}

}  // namespace
}  // namespace morl
