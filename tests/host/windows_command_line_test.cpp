/*
 * Checks quoteWindowsArgument, batchArgument and batchCommandLine by reading their output back.
 * Two local models, one of cmd.exe's reading and one of the C runtime's argument split, must
 * recover exactly the one original argument. For batch lines, neither of the two cmd readings may
 * meet cmd syntax.
 */
#include "host/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morl {
namespace {

// One reading of a line by cmd.exe, as far as these lines need it: outside quotes a caret makes
// the next character plain text and goes; a quote starts or ends a quoted part; & | < > ( ) ! and
// a % not made plain by a caret are cmd's own syntax (% and ! even between quotes).
struct CmdReading {
  std::string text;
  // Set once any character in the line would act as cmd syntax instead of text.
  bool syntax = false;
};

// For example, ^^^"mcp^^^" reads as ^"mcp^" on the first pass (^^ gives ^, ^" gives "), and the
// second pass gives "mcp". Carets inside a quoted part are kept literally.
CmdReading readAsCmd(std::string_view line) {
  CmdReading out;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Checked before the caret step, so % and ! count everywhere except right after a caret, which
    // consumes them through line[++i].
    if (c == '%' || c == '!') out.syntax = true;
    if (quoted) {
      quoted = c != '"';
    } else if (c == '^' && i + 1 < line.size()) {
      out.text += line[++i];
      continue;
    } else if (c == '"') {
      quoted = true;
    } else if (std::string_view("&|<>()").find(c) != std::string_view::npos) {
      out.syntax = true;
    }
    out.text += c;
  }
  return out;
}

// The arguments a program built with the C runtime finds in its command line.
std::vector<std::string> splitAsCRuntime(std::string_view line) {
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false, started = false;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '\\') {
      std::size_t count = 0;
      for (; i < line.size() && line[i] == '\\'; ++i) ++count;
      const bool beforeQuote = i < line.size() && line[i] == '"';
      // Before a quote, each pair of backslashes becomes one; elsewhere backslashes are literal.
      current.append(beforeQuote ? count / 2 : count, '\\');
      if (beforeQuote && count % 2 == 1) {
        current += '"';
        ++i;
      }
      // started makes "" produce an empty argument instead of nothing.
      started = true;
    } else if (c == '"') {
      quoted = !quoted;
      started = true;
      ++i;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (started) arguments.push_back(current);
      current.clear();
      started = false;
      ++i;
    } else {
      current += c;
      started = true;
      ++i;
    }
  }
  if (started) arguments.push_back(current);
  return arguments;
}

TEST(WindowsCommandLineTest, ArgumentsForProgramsAreQuotedOnlyWhenNeeded) {
  // Quotes are added only for an empty argument, whitespace or a quote. Trailing backslashes are
  // doubled only when a closing quote follows them, as in "C:\Program Files\\".
  const std::pair<const char*, const char*> cases[] = {
      {"mcp", "mcp"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"("a\\\"b")"},
  };
  for (const auto& [argument, quoted] : cases) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(quoteWindowsArgument(argument), quoted);
    EXPECT_EQ(splitAsCRuntime(quoteWindowsArgument(argument)), std::vector<std::string>{argument});
  }
}

TEST(WindowsCommandLineTest, BatchArgumentsSurviveBothReadingsAsPlainText) {
  struct Case {
    const char* name;
    std::string argument;
    std::string escaped;
  };
  const Case cases[] = {
      {"word", "mcp", R"(^^^"mcp^^^")"},
      {"empty", "", R"(^^^"^^^")"},
      {"spaces", "a b", R"(^^^"a b^^^")"},
      {"quotes", R"(say "hi")", R"(^^^"say \^^^"hi\^^^"^^^")"},
      {"percent", "50%", R"(^^^"50^^^%^^^")"},
      {"variable", "%PATH%", R"(^^^"^^^%PATH^^^%^^^")"},
      {"exclamation", "wow!", R"(^^^"wow^^^!^^^")"},
      {"caret", "a^b", R"(^^^"a^^^^b^^^")"},
      {"ampersand", "x&calc", R"(^^^"x^^^&calc^^^")"},
      {"pipe", "a|b", R"(^^^"a^^^|b^^^")"},
      {"redirections", "<in >out", R"(^^^"^^^<in ^^^>out^^^")"},
      {"parentheses", "(x)", R"(^^^"^^^(x^^^)^^^")"},
      {"trailing backslash", R"(C:\dir\)", R"(^^^"C:\dir\\^^^")"},
      {"two trailing backslashes", R"(C:\dir\\)", R"(^^^"C:\dir\\\\^^^")"},
      {"backslash before a quote", R"(a\"b)", R"(^^^"a\\\^^^"b^^^")"},
      {"a quote ends the quoting", R"(" & calc & ")", R"(^^^"\^^^" ^^^& calc ^^^& \^^^"^^^")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto escaped = batchArgument(c.argument);
    ASSERT_TRUE(escaped.has_value());
    EXPECT_EQ(*escaped, c.escaped);
    // The first reading is cmd's parse of the command line, the second the batch file expanding
    // %*; both must leave only text.
    const CmdReading first = readAsCmd(*escaped);  // cmd.exe's line
    const CmdReading second = readAsCmd(first.text);  // the batch file's %*
    EXPECT_FALSE(first.syntax || second.syntax) << first.text << " / " << second.text;
    EXPECT_EQ(splitAsCRuntime(second.text), std::vector<std::string>{c.argument});
  }
  // CR and LF are refused, and so is an embedded zero byte, as the check after this loop shows.
  for (const char* broken : {"a\nb", "a\rb"}) {
    SCOPED_TRACE(broken);
    EXPECT_FALSE(batchArgument(broken).has_value()) << "a line break would end cmd's command";
  }
  EXPECT_FALSE(batchArgument(std::string("a\0b", 3)).has_value());
}

TEST(WindowsCommandLineTest, TheBatchFileStaysOneWord) {
  const std::vector<std::string> arguments = {"mcp", "a&b"};
  // The path stays outside the argument quoting, with its space and parentheses escaped by a
  // single caret, and the whole line is wrapped in one pair of quotes.
  EXPECT_EQ(batchCommandLine(R"(C:\Program Files (x86)\nodejs\claude.cmd)", arguments),
            R"("C:\Program^ Files^ ^(x86^)\nodejs\claude.cmd ^^^"mcp^^^" ^^^"a^^^&b^^^"")");
  // A semicolon is caret-escaped too, and a quote in the path or a line break in an argument makes
  // the whole line unavailable.
  EXPECT_EQ(batchCommandLine(R"(C:\50%;off\claude.cmd)", {}), R"("C:\50^%^;off\claude.cmd")");
  EXPECT_FALSE(batchCommandLine(R"(C:\a"b\claude.cmd)", arguments).has_value());
  EXPECT_FALSE(batchCommandLine(R"(C:\bin\claude.cmd)", std::vector<std::string>{"line\nbreak"}).has_value());
}

}  // namespace
}  // namespace morl
