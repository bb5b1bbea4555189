// http_message.h - The AI connection's HTTP/1.1: reading one request with its limits, and
// writing a response. The reader takes bytes as they arrive from any source, so the limits are
// tested without sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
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

/// Reads one request as its bytes arrive: the request line and headers (together at most 16,384
/// bytes, else 413 "Headers too large"), then, once the caller has looked at the head and asked
/// for it, a Content-Length body (more than 8 MiB: 413 "Request larger than 8 MB"). A transfer
/// encoding other than "identity" is 400 "Send a Content-Length body". A stream that ends (or
/// runs out of time) inside the head is 400 "Bad request", inside the body 400 "Body shorter
/// than Content-Length". Holds at most the head and one read's worth of bytes beyond it until
/// the body is asked for, so a refused request never costs its body's memory.
class RequestReader {
 public:
  enum class Step {
    NeedMore,   // feed more bytes
    HeadReady,  // the head is parsed: check it, then readBody() (or refuse and stop reading)
    Complete,   // the whole request is here
    Refused,    // answer refusal()
  };

  Step feed(std::string_view bytes);
  /// Starts the body: room for all of it is reserved now.
  Step readBody();
  /// The stream ended, or its deadline passed.
  Step finish();

  /// The declared body length (valid from HeadReady on).
  std::uint64_t bodyLength() const { return bodyLength_; }
  HttpRequest& request() { return request_; }
  HttpResponse& refusal() { return refusal_; }

 private:
  Step refuse(int code, std::string message);
  Step parseHead(std::string_view head);

  Step step_ = Step::NeedMore;
  bool readingBody_ = false;
  std::string received_;  // the head so far; then what came after it, until readBody()
  std::size_t scanned_ = 0;
  std::uint64_t bodyLength_ = 0;
  HttpRequest request_;
  HttpResponse refusal_;
};

}  // namespace morl
