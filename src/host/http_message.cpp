#include "host/http_message.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "core/text.h"

namespace morl {
namespace {

constexpr std::size_t kBufferSize = 8192;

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

// An 8 KiB buffered reader over the source.
class BufferedReader {
 public:
  explicit BufferedReader(const ReadSome& read) : read_(read), buffer_(kBufferSize) {}

  enum class Line { Ok, TooLong, Failed };
  /// One line without its CR LF; `budget` is what the head may still use and shrinks by the
  /// line's bytes.
  Line readLine(std::string& line, std::size_t& budget) {
    line.clear();
    while (true) {
      if (begin_ == end_ && !fill()) return Line::Failed;
      const char* start = buffer_.data() + begin_;
      const char* stop = buffer_.data() + end_;
      const char* newline = std::find(start, stop, '\n');
      const std::size_t take = static_cast<std::size_t>(newline - start) + (newline != stop ? 1 : 0);
      if (take > budget) return Line::TooLong;
      budget -= take;
      line.append(start, newline);
      begin_ += take;
      if (newline != stop) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return Line::Ok;
      }
    }
  }

  /// Exactly `count` bytes, or false when the stream ends first.
  bool readExactly(std::string& out, std::size_t count) {
    out.clear();
    out.reserve(count);
    while (out.size() < count) {
      if (begin_ == end_ && !fill()) return false;
      const std::size_t take = std::min(count - out.size(), end_ - begin_);
      out.append(buffer_.data() + begin_, take);
      begin_ += take;
    }
    return true;
  }

 private:
  bool fill() {
    const long got = read_(buffer_.data(), buffer_.size());
    if (got <= 0) return false;
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
  }

  const ReadSome& read_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
};

}  // namespace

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

std::variant<HttpRequest, HttpResponse> readRequest(const ReadSome& read) {
  BufferedReader reader(read);
  std::size_t budget = kMaxRequestHead;
  std::string line;
  HttpRequest request;

  switch (reader.readLine(line, budget)) {
    case BufferedReader::Line::TooLong: return plainResponse(413, "Headers too large");
    case BufferedReader::Line::Failed: return plainResponse(400, "Bad request");
    case BufferedReader::Line::Ok: break;
  }
  {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (words.size() < 2) {
      at = line.find_first_not_of(" \t", at);
      if (at == std::string::npos) break;
      const std::size_t end = line.find_first_of(" \t", at);
      words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end;
    }
    if (!words.empty()) request.method = words[0];
    if (words.size() > 1) request.path = words[1].substr(0, words[1].find('?'));
  }
  while (true) {
    switch (reader.readLine(line, budget)) {
      case BufferedReader::Line::TooLong: return plainResponse(413, "Headers too large");
      case BufferedReader::Line::Failed: return plainResponse(400, "Bad request");
      case BufferedReader::Line::Ok: break;
    }
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers[asciiLower(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
  }

  if (const std::string* encoding = request.header("transfer-encoding"); encoding && asciiLower(*encoding) != "identity") {
    return plainResponse(400, "Send a Content-Length body");
  }
  if (const std::string* length = request.header("content-length")) {
    if (const auto bytes = parseDecimal(*length)) {
      if (*bytes > kMaxRequestBody) return plainResponse(413, "Request larger than 8 MB");
      if (!reader.readExactly(request.body, static_cast<std::size_t>(*bytes))) {
        return plainResponse(400, "Body shorter than Content-Length");
      }
    }
  }
  return request;
}

}  // namespace morl
