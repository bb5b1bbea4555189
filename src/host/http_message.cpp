/*
 * Reads one HTTP/1.1 request bit by bit and formats responses. `feed` collects bytes until an
 * empty line ends the head. `parseHead` then fills the request and the body length. The caller
 * inspects the head and calls `readBody`, which moves any buffered bytes into the body; later
 * `feed` calls add bytes up to the declared length. `refuse` frees the buffers and marks the
 * reader Refused, and `finish` picks the error when input stops early. Complete and Refused are
 * final.
 */
#include "host/http_message.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "core/text.h"

namespace morl {
namespace {

// Codes not listed get the reason "Error".
const char* reasonOf(int code) {
  switch (code) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    default: return "Error";
  }
}

}  // namespace

// "+42" gives 42. "", "+", "-1" and "4 2" give nothing. Each step checks whether value*10+digit
// would pass the maximum, so "99999999999999999999" stays at 2^64-1, which a Content-Length check
// then refuses as too large.
std::optional<std::uint64_t> parseDecimal(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      value = std::numeric_limits<std::uint64_t>::max();
    } else {
      value = value * 10 + digit;
    }
  }
  return value;
}

HttpResponse plainResponse(int code, std::string message) { return {code, "text/plain", std::move(message), {}}; }

HttpResponse jsonResponse(int code, std::string body) { return {code, "application/json", std::move(body), {}}; }

std::string formatResponse(const HttpResponse& response) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n"
                                "Cache-Control: no-store\r\n",
                                response.code, reasonOf(response.code), response.type, response.body.size());
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  out += response.body;
  return out;
}

// Releases the buffers' memory, not just their contents, so a refused request keeps nothing it
// sent.
RequestReader::Step RequestReader::refuse(int code, std::string message) {
  refusal_ = plainResponse(code, std::move(message));
  received_.clear();
  received_.shrink_to_fit();
  request_.body.clear();
  request_.body.shrink_to_fit();
  return step_ = Step::Refused;
}

RequestReader::Step RequestReader::feed(std::string_view bytes) {
  // Once Complete or Refused, further bytes are ignored.
  if (step_ == Step::Refused || step_ == Step::Complete) return step_;
  if (readingBody_) {
    // `room` is what the body still lacks; extra bytes are dropped. With length 10 and 4 bytes
    // held, a 9-byte read keeps 6.
    const std::size_t room = static_cast<std::size_t>(bodyLength_) - request_.body.size();
    request_.body.append(bytes.substr(0, room));
    if (request_.body.size() == bodyLength_) step_ = Step::Complete;
    return step_;
  }
  if (step_ == Step::HeadReady) {
    // Bytes beyond the head wait for readBody().
    const std::size_t room = static_cast<std::size_t>(bodyLength_) - std::min<std::size_t>(received_.size(), bodyLength_);
    received_.append(bytes.substr(0, std::min(room, bytes.size())));
    return step_;
  }
  // The head ends at an empty line; each line ends at a line feed (an optional CR before it).
  received_.append(bytes);
  // `scanned_` marks the end of the last complete line, so each byte is searched once and a
  // partial line restarts there.
  std::size_t lineStart = scanned_;
  while (true) {
    const std::size_t newline = received_.find('\n', scanned_);
    if (newline == std::string::npos) break;
    const std::size_t end = newline + 1;
    if (end > kMaxRequestHead) return refuse(413, "Headers too large");
    std::string_view line(received_.data() + lineStart, newline - lineStart);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    scanned_ = end;
    // A leading empty line does not end the head.
    if (line.empty() && lineStart != 0) {
      // Bytes after the empty line already belong to the body. They are kept, then cut to the
      // declared length once it is known.
      const std::string rest = received_.substr(end);
      received_.resize(end);
      if (parseHead(received_) == Step::Refused) return step_;
      received_ = rest.substr(0, static_cast<std::size_t>(bodyLength_));
      if (bodyLength_ == 0) return step_ = Step::Complete;
      return step_ = Step::HeadReady;
    }
    lineStart = end;
  }
  if (received_.size() > kMaxRequestHead) return refuse(413, "Headers too large");
  return step_;
}

RequestReader::Step RequestReader::parseHead(std::string_view head) {
  std::size_t at = 0;
  bool first = true;
  while (at < head.size()) {
    const std::size_t newline = head.find('\n', at);
    std::string_view line = head.substr(at, newline - at);
    // The head passed in always ends with a line feed, so `find` always succeeds here.
    at = newline + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      std::vector<std::string> words;
      std::size_t pos = 0;
      // Only the method and target are taken; anything after them is ignored. "/mcp?x=1" becomes
      // "/mcp".
      while (words.size() < 2) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string_view::npos) break;
        const std::size_t end = line.find_first_of(" \t", pos);
        words.emplace_back(line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        pos = end;
      }
      if (!words.empty()) request_.method = words[0];
      if (words.size() > 1) request_.path = words[1].substr(0, words[1].find('?'));
      continue;
    }
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    // A line without a colon is skipped; a repeated header name keeps its last value.
    if (colon == std::string_view::npos) continue;
    request_.headers[asciiLower(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
  }
  // "chunked", for example, is refused.
  if (const std::string* encoding = request_.header("transfer-encoding"); encoding && asciiLower(*encoding) != "identity") {
    return refuse(400, "Send a Content-Length body");
  }
  if (const std::string* length = request_.header("content-length")) {
    // A Content-Length that does not parse is ignored, leaving the body length at 0.
    if (const auto bytes = parseDecimal(*length)) {
      if (*bytes > kMaxRequestBody) return refuse(413, "Request larger than 8 MB");
      bodyLength_ = *bytes;
    }
  }
  // The step is still NeedMore here; `feed` sets the next step after this returns.
  return step_;
}

RequestReader::Step RequestReader::readBody() {
  if (step_ != Step::HeadReady) return step_;
  readingBody_ = true;
  request_.body = std::move(received_);
  request_.body.reserve(static_cast<std::size_t>(bodyLength_));
  received_ = std::string();
  step_ = Step::NeedMore;
  // Bytes buffered with the head may already make up the whole body.
  if (request_.body.size() >= bodyLength_) {
    request_.body.resize(static_cast<std::size_t>(bodyLength_));
    step_ = Step::Complete;
  }
  return step_;
}

RequestReader::Step RequestReader::finish() {
  if (step_ == Step::Complete || step_ == Step::Refused) return step_;
  // Tells apart input that stopped inside the body from input that stopped inside the head.
  if (readingBody_ || step_ == Step::HeadReady) return refuse(400, "Body shorter than Content-Length");
  return refuse(400, "Bad request");
}

}  // namespace morl
