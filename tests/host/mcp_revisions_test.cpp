// The stateless revision's checks: the envelope, and headers that must say what the body says.
#include "host/mcp_revisions.h"

#include <gtest/gtest.h>

namespace morl {
namespace {

using nlohmann::json;

// Builds the three `_meta` entries a stateless request must carry: its revision, its client
// capabilities as an object, and its client info as an object.
json envelope(std::string version = "2026-07-28") {
  return {{"io.modelcontextprotocol/protocolVersion", version},
          {"io.modelcontextprotocol/clientCapabilities", json::object()},
          {"io.modelcontextprotocol/clientInfo", {{"name", "c"}, {"version", "1"}}}};
}

// A tools/call request with id 7 and empty arguments, carrying the given envelope.
json call(const std::string& tool, json meta = envelope()) {
  return {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
          {"params", {{"name", tool}, {"arguments", json::object()}, {"_meta", std::move(meta)}}}};
}

HttpRequest withHeaders(std::map<std::string, std::string> headers) {
  HttpRequest request;
  request.headers = std::move(headers);
  return request;
}

// Each case changes one thing from a request whose body and headers agree. A missing or mismatched
// header gives -32020, a revision the server does not know gives -32022, and a malformed envelope
// gives -32602. Every refusal uses HTTP status 400.
TEST(McpRevisionsTest, StatelessRequestsAreCheckedAgainstTheirHeaders) {
  const std::map<std::string, std::string> good = {
      {"mcp-protocol-version", "2026-07-28"}, {"mcp-method", "tools/call"}, {"mcp-name", "set_voxels"}};
  const auto without = [&](const std::string& name) {
    auto headers = good;
    headers.erase(name);
    return headers;
  };
  const auto with = [&](const std::string& name, const std::string& value) {
    auto headers = good;
    headers[name] = value;
    return headers;
  };
  json noCapabilities = envelope();
  noCapabilities.erase("io.modelcontextprotocol/clientCapabilities");
  json badInfo = envelope();
  badInfo["io.modelcontextprotocol/clientInfo"] = "me";
  struct Case {
    const char* name;
    json message;
    std::map<std::string, std::string> headers;
    int code;  // 0: accepted
  };
  const Case cases[] = {
      {"all agree", call("set_voxels"), good, 0},
      {"name in base64", call("set_voxels"), with("mcp-name", "=?base64?c2V0X3ZveGVscw==?="), 0},
      {"no version header", call("set_voxels"), without("mcp-protocol-version"), -32020},
      {"other version header", call("set_voxels"), with("mcp-protocol-version", "2025-06-18"), -32020},
      {"no method header", call("set_voxels"), without("mcp-method"), -32020},
      {"other method", call("set_voxels"), with("mcp-method", "tools/list"), -32020},
      {"no name header", call("set_voxels"), without("mcp-name"), -32020},
      {"other name", call("set_voxels"), with("mcp-name", "get_scene"), -32020},
      {"broken base64 name", call("set_voxels"), with("mcp-name", "=?base64?***?="), -32020},
      {"unknown revision in the body", call("set_voxels", envelope("2027-01-01")), good, -32022},
      {"capabilities missing", call("set_voxels", noCapabilities), good, -32602},
      {"client info not an object", call("set_voxels", badInfo), good, -32602},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case claims the envelope, even the malformed ones, so each is judged by the stateless
    // checks.
    ASSERT_TRUE(hasEnvelopeClaim(c.message));
    const auto refused = checkStatelessRequest(c.message, withHeaders(c.headers));
    EXPECT_EQ(refused ? refused->code : 0, c.code);
    if (refused) {
      EXPECT_EQ(refused->status, 400);
    }
  }
  const auto unsupported = checkStatelessRequest(call("x", envelope("2027-01-01")), withHeaders(good));
  // The refusal's data lists the supported stateless revisions and repeats the one that was asked
  // for.
  EXPECT_EQ(unsupported->data["supported"], json::array({"2026-07-28"}));
  EXPECT_EQ(unsupported->data["requested"], "2027-01-01");
}

TEST(McpRevisionsTest, VersionHeadersOutsideTheListAreRefusedNamingTheList) {
  // A missing header and a listed older version are both accepted; only an unlisted version is
  // refused.
  EXPECT_FALSE(checkVersionHeader(withHeaders({})));
  EXPECT_FALSE(checkVersionHeader(withHeaders({{"mcp-protocol-version", "2024-11-05"}})));
  const auto refused = checkVersionHeader(withHeaders({{"mcp-protocol-version", "2030-01-01"}}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  // The message names the rejected version and every version the server speaks.
  EXPECT_EQ(refused->message,
            "Unsupported protocol version 2030-01-01; this server speaks 2026-07-28, 2025-11-25, 2025-06-18, "
            "2025-03-26, 2024-11-05");
}

TEST(McpRevisionsTest, TheRelayDerivesHeadersThatCannotBreakALine) {
  // The tool name holds a non-ASCII character, so its header value is sent in the encoded form.
  json message = call("regi\xC3\xB3n");
  EXPECT_EQ(statelessHeaders(message),
            (std::vector<std::pair<std::string, std::string>>{{"MCP-Protocol-Version", "2026-07-28"},
                                                              {"Mcp-Method", "tools/call"},
                                                              {"Mcp-Name", "=?base64?cmVnacOzbg==?="}}));
  // A carriage return and line feed in the method must not reach a header value, so the method
  // cannot add a header of its own.
  message["method"] = "tools/call\r\nX-Evil: 1";
  for (const auto& [name, value] : statelessHeaders(message)) {
    EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << name;
  }
  // A request without an envelope gets no stateless headers.
  EXPECT_TRUE(statelessHeaders(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}}).empty());
  // Encoding and then decoding keeps the leading and trailing spaces.
  EXPECT_EQ(decodeHeaderValue(encodeHeaderValue(" padded ")), " padded ");
}

}  // namespace
}  // namespace morl
