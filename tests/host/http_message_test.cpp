// The request reader fed as bytes arrive: the same outcome however the bytes are split, and no
// body kept before the caller has looked at the head.
#include "host/http_message.h"

#include <gtest/gtest.h>

namespace morl {
namespace {

using Step = RequestReader::Step;

// Compares every field: a refused read keeps the refusal's code and body, and a completed read
// keeps code 0 and the request body.
struct Outcome {
  Step step;
  int code = 0;  // of the refusal
  std::string body;
  bool operator==(const Outcome&) const = default;
};

// Feeds `bytes` in pieces of `piece` bytes, reading the body whenever the head is ready; the
// stream ends after the last byte.
Outcome readInPieces(const std::string& bytes, std::size_t piece) {
  RequestReader reader;
  Step step = Step::NeedMore;
  // Feeding stops as soon as the read is complete or refused; the bytes after that point are never
  // given to the reader.
  for (std::size_t at = 0; at < bytes.size() && (step == Step::NeedMore || step == Step::HeadReady); at += piece) {
    step = reader.feed(std::string_view(bytes).substr(at, piece));
    // The body is asked for as soon as the head is ready, because the reader keeps no body bytes
    // until it is asked.
    if (step == Step::HeadReady) step = reader.readBody();
  }
  // finish marks the end of the stream, which turns a read still waiting for more bytes into a
  // refusal.
  if (step == Step::NeedMore) step = reader.finish();
  if (step == Step::Refused) return {step, reader.refusal().code, reader.refusal().body};
  return {step, 0, reader.request().body};
}

TEST(RequestReaderTest, SplittingTheBytesChangesNothing) {
  const std::string head = "POST /mcp?x=1 HTTP/1.1\r\nHost: 127.0.0.1:1\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    Outcome expected;
  };
  // Each case gives its input and the outcome expected from it. A Content-Length of 2 keeps only
  // "he". A head that never ends, or no input at all, is refused as a bad request. A head over the
  // size limit, or a declared body of 8388609 bytes, is refused with 413. A chunked transfer
  // encoding is refused whatever the case of its letters.
  const Case cases[] = {
      {"body", head + "Content-Length: 5\r\n\r\nhello", {Step::Complete, 0, "hello"}},
      {"bytes after the body are not part of it", head + "Content-Length: 2\r\n\r\nhello", {Step::Complete, 0, "he"}},
      {"bare line feeds", "GET / HTTP/1.1\nHost: x\n\n", {Step::Complete, 0, ""}},
      {"short body", head + "Content-Length: 10\r\n\r\nhello", {Step::Refused, 400, "Body shorter than Content-Length"}},
      {"head never ends", head, {Step::Refused, 400, "Bad request"}},
      {"nothing", "", {Step::Refused, 400, "Bad request"}},
      {"too long a head", head + "X: " + std::string(16384, 'x') + "\r\n\r\n", {Step::Refused, 413, "Headers too large"}},
      {"too long a body", head + "Content-Length: 8388609\r\n\r\n", {Step::Refused, 413, "Request larger than 8 MB"}},
      {"chunked", head + "Transfer-Encoding: Chunked\r\n\r\n", {Step::Refused, 400, "Send a Content-Length body"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 1 << 20 gives the whole input in one feed, 1 gives one byte at a time, and 7 splits it at
    // uneven points.
    EXPECT_EQ(readInPieces(c.bytes, 1 << 20), c.expected);
    EXPECT_EQ(readInPieces(c.bytes, 1), c.expected);
    EXPECT_EQ(readInPieces(c.bytes, 7), c.expected);
  }
}

TEST(RequestReaderTest, TheHeadIsReadyBeforeAnyBodyIsKept) {
  RequestReader reader;
  const std::string head = "POST /tools/x HTTP/1.1\r\nAuthorization: Bearer no\r\nContent-Length: 8388608\r\n\r\n";
  // The head and three body bytes arrive in one feed, yet the reader reports only that the head is
  // ready.
  ASSERT_EQ(reader.feed(head + "abc"), Step::HeadReady);
  EXPECT_EQ(reader.request().path, "/tools/x");
  EXPECT_EQ(*reader.request().header("authorization"), "Bearer no");
  EXPECT_EQ(reader.bodyLength(), 8388608u);
  // The declared 8388608 bytes are not reserved ahead of time, so the caller can refuse the
  // request on its head alone.
  EXPECT_EQ(reader.request().body.capacity() < 4096, true) << "nothing reserved for a body not yet wanted";
  // readBody takes the three bytes that are already there and still wants the rest.
  EXPECT_EQ(reader.readBody(), Step::NeedMore);
  EXPECT_EQ(reader.request().body, "abc");
  // Ending the stream now leaves the body shorter than declared, so the read is refused.
  EXPECT_EQ(reader.finish(), Step::Refused);
  EXPECT_EQ(reader.refusal().body, "Body shorter than Content-Length");
}

}  // namespace
}  // namespace morl
