// http_message.h - The AI connection's HTTP/1.1: reading one request with its limits, and
// writing a response. The reader works over any byte source, so the limits are tested without
// sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace morl {

inline constexpr std::size_t kMaxRequestHead = 16384;          // request line and headers
inline constexpr std::size_t kMaxRequestBody = 8 * 1024 * 1024;  // 8 MiB

struct HttpRequest {
  std::string method;
  std::string path;  // the target without its query string
  std::map<std::string, std::string> headers;  // names trimmed and lower-cased, values trimmed
  std::string body;

  const std::string* header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? nullptr : &found->second;
  }
};

struct HttpResponse {
  int code = 200;
  std::string type = "text/plain";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers, in order
};

HttpResponse plainResponse(int code, std::string message);
HttpResponse jsonResponse(int code, std::string body);
/// The status line, the fixed headers (type, length, "Connection: close", "Cache-Control:
/// no-store"), the extra ones, an empty line and the body, lines ending with CR LF.
std::string formatResponse(const HttpResponse& response);

/// A decimal number with an optional leading "+", as Content-Length and MORL_MCP_PORT are
/// written; values beyond 64 bits count as the largest. Nothing for anything else.
std::optional<std::uint64_t> parseDecimal(std::string_view text);

/// Reads from the source into `buffer` (at most `size` bytes): answers how many were read, 0 at
/// the end of the stream, or a negative number on an error (a time-out included).
using ReadSome = std::function<long(char* buffer, std::size_t size)>;

/// Reads one request: the request line and headers (together at most 16,384 bytes, else 413
/// "Headers too large"), then a Content-Length body (more than 8 MiB: 413 "Request larger than
/// 8 MB"; short: 400 "Body shorter than Content-Length"). A transfer encoding other than
/// "identity" is 400 "Send a Content-Length body"; a read failure is 400 "Bad request".
/// Answers the request, or the response that refuses it.
std::variant<HttpRequest, HttpResponse> readRequest(const ReadSome& read);

}  // namespace morl
