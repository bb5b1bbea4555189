// fatal_line.h - The one log line a fatal signal or exception leaves, the same on every system.
//
// "[2024-05-01T12:00:00.123Z][ERROR][morl::panic] Host panic: fatal signal 11\n": the layout
// of the logger's lines, so the log reader and the error report take it like any other. Used
// from signal handlers and exception filters: nothing here allocates or calls a library.
#pragma once

#include <cstddef>

namespace morl::platform {

/// A moment in UTC, by calendar fields.
struct FatalTime {
  long year = 1970, month = 1, day = 1;  // month and day from 1
  long hour = 0, minute = 0, second = 0, millisecond = 0;
};

inline constexpr std::size_t kFatalLineSize = 160;  // room for the longest line

namespace detail {

// Writes `value` as decimal digits, at least `width` of them, into `out`; returns the end.
inline char* putNumber(char* out, unsigned long long value, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 24);
  while (n < width) digits[n++] = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

inline char* putText(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

inline unsigned long long unsignedField(long value) { return value < 0 ? 0 : static_cast<unsigned long long>(value); }

}  // namespace detail

/// Writes the line for `signal` at `time` into `out` (kFatalLineSize bytes) and answers its
/// length. The line ends with "\n" alone, on Windows too.
inline std::size_t formatFatalLine(char* out, const FatalTime& time, unsigned long long signal) {
  using detail::putNumber, detail::putText, detail::unsignedField;
  char* p = out;
  p = putText(p, "[");
  p = putNumber(p, unsignedField(time.year), 4), *p++ = '-', p = putNumber(p, unsignedField(time.month), 2);
  *p++ = '-', p = putNumber(p, unsignedField(time.day), 2), *p++ = 'T';
  p = putNumber(p, unsignedField(time.hour), 2), *p++ = ':', p = putNumber(p, unsignedField(time.minute), 2);
  *p++ = ':', p = putNumber(p, unsignedField(time.second), 2), *p++ = '.';
  p = putNumber(p, unsignedField(time.millisecond), 3);
  p = putText(p, "Z][ERROR][morl::panic] Host panic: fatal signal ");
  p = putNumber(p, signal, 1);
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

}  // namespace morl::platform
