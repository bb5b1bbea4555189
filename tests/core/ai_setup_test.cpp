/*
 * Checks the AI-app setup helpers. These produce, for each chooser option, the text a user pastes
 * into an app's configuration, and they keep the chosen option in settings. The snippets embed the
 * executable path, a port and a token, and options without a snippet give an empty string.
 */
#include "core/ai_setup.h"

#include <gtest/gtest.h>

#include "support/memory_settings.h"

namespace morl {
namespace {

// The path contains spaces and backslashes, so each snippet format must quote or escape it in its
// own way.
constexpr const char* kExe = R"(C:\Program Files\Morl\morl.exe)";

// Three options share this JSON entry, in which each backslash of the path is doubled.
const char* const kMcpServersEntry = R"({
  "mcpServers": {
    "morl": {
      "command": "C:\\Program Files\\Morl\\morl.exe",
      "args": [
        "--mcp-stdio"
      ]
    }
  }
})";

TEST(CopySetupTest, OneSnippetPerOption) {
  struct Case {
    const char* option;
    std::string snippet;
  };
  // The TOML snippet uses a single-quoted literal string, so the backslashes stay undoubled. The
  // command-line snippet wraps the path in double quotes. The web-address snippet uses the port
  // and token passed to the call. An unknown option gives an empty snippet.
  const Case cases[] = {
      {"claude-desktop", kMcpServersEntry},
      {"cursor", kMcpServersEntry},
      {"lm-studio", kMcpServersEntry},
      {"vscode", R"({
  "servers": {
    "morl": {
      "type": "stdio",
      "command": "C:\\Program Files\\Morl\\morl.exe",
      "args": [
        "--mcp-stdio"
      ]
    }
  }
})"},
      {"codex", "[mcp_servers.morl]\ncommand = 'C:\\Program Files\\Morl\\morl.exe'\nargs = [\"--mcp-stdio\"]\n"},
      {"claude-code", R"(claude mcp add morl -- "C:\Program Files\Morl\morl.exe" --mcp-stdio)"},
      {"other", R"({
  "mcpServers": {
    "morl": {
      "type": "http",
      "url": "http://127.0.0.1:47333/mcp",
      "headers": {
        "Authorization": "Bearer t0k"
      }
    }
  }
})"},
      {"notepad", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(copySetupSnippet(c.option, kExe, 47333, "t0k"), c.snippet);
  }
}

TEST(CopySetupTest, TheChooserListsSevenApps) {
  std::vector<std::string_view> labels;
  for (const CopySetupOption& option : kCopySetupOptions) labels.push_back(option.label);
  // The chooser shows seven labels in this fixed order.
  EXPECT_EQ(labels, (std::vector<std::string_view>{"Claude Desktop", "Claude Code", "Cursor", "VS Code (Copilot)",
                                                    "LM Studio", "Codex CLI", "Other (web address)"}));
}

TEST(CopySetupTest, TheChosenAppIsRemembered) {
  morl::testing::MemorySettings settings;
  // With nothing stored, the first option is the default.
  EXPECT_EQ(readAiApp(settings), "claude-desktop") << "nothing stored";
  ASSERT_TRUE(writeAiApp(settings, "codex").ok());
  EXPECT_EQ(settings.values["morl.aiApp"], "codex");
  EXPECT_EQ(readAiApp(settings), "codex");

  // Writing an unknown option fails with a message naming it and leaves the stored choice
  // unchanged.
  const auto refused = writeAiApp(settings, "notepad");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Unknown app notepad");
  EXPECT_EQ(readAiApp(settings), "codex");

  // The stored value must match an option id exactly, so the quoted form falls back to the
  // default.
  settings.values["morl.aiApp"] = "\"cursor\"";  // not an option as stored
  EXPECT_EQ(readAiApp(settings), "claude-desktop");
}

}  // namespace
}  // namespace morl
