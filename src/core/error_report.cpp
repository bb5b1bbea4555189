/*
 * Scrubs the user's home folder and user names out of error texts, turns thrown values into
 * messages, and keeps this run's error list. recordError builds "{context}: {description}" and,
 * when called off the editor thread, posts it, so record and errors_ run only on the editor
 * thread. record scrubs, cuts and drops a repeat of the newest entry, trims the deque and forwards
 * the entry to the host log. problemReport gathers app info and recent log lines asynchronously,
 * and composeProblemReport lays them out and scrubs the whole text again. Until home_ is set by
 * installErrorCapture's answer or by setHome, only the user-name patterns are scrubbed.
 */
#include "core/error_report.h"

#include <array>
#include <memory>
#include <typeinfo>
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define MORL_HAS_CXXABI 1
#endif

#include "core/text.h"

namespace morl {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A byte that can be part of a file or folder name, so that a match next to it would be only
// part of a longer name ("/home/al" inside "/home/alice").
bool continuesName(char c) {
  // The cast makes UTF-8 bytes (0x80 and up) count as name bytes whether or not char is signed.
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' ||
         c == '%' || c == '~' || c == '$' || c == '@' || c == '+' || c == '#' || c == '!' || c == '&';
}

// Ends a user name in the "Users" and "home" patterns.
bool endsUserName(char c) {
  return isSeparator(c) || isSpace(c) || c == '"' || c == '\'' || c == '<' || c == '>';
}

// Replaces every occurrence of `needle` that stands as a whole path: the byte before it does not
// continue a name, and neither does the byte after it.
std::string replaceWholePath(std::string_view text, std::string_view needle, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  // Example: the needle "/home/al" in "/home/alice/x" is followed by 'i', which continues a name,
  // so it is left alone; in "/home/al/x" it is followed by '/', and the text becomes "~/x".
  std::size_t at = text.find(needle);
  while (at != std::string_view::npos) {
    const std::size_t end = at + needle.size();
    const bool startsClean = at == 0 || !continuesName(text[at - 1]);
    const bool endsClean = end == text.size() || !continuesName(text[end]);
    if (startsClean && endsClean) {
      out.append(text.substr(from, at - from));
      out.append(with);
      from = end;
      // The search resumes after the match, so matches never overlap and the inserted text is
      // never searched again.
      at = text.find(needle, end);
    } else {
      // A rejected match is searched again one byte further on, so an overlapping later occurrence
      // can still be found.
      at = text.find(needle, at + 1);
    }
  }
  // The tail after the last replacement, or the whole text when nothing matched.
  out.append(text.substr(from));
  return out;
}

std::string replaceAll(std::string_view text, char what, std::string_view with) {
  std::string out;
  for (const char c : text) {
    if (c == what) {
      out.append(with);
    } else {
      out += c;
    }
  }
  return out;
}

std::string trimmedHome(std::string_view home) {
  std::string h(home);
  while (!h.empty() && isSeparator(h.back())) h.pop_back();
  const bool driveOnly = h.size() == 2 && isLetter(h[0]) && h[1] == ':';
  if (h.empty() || driveOnly) return {};
  return h;
}

std::string replaceHome(std::string text, std::string_view rawHome) {
  const std::string home = trimmedHome(rawHome);
  if (home.empty()) return text;
  const std::string slashed = replaceAll(home, '\\', "/");
  // Example: "C:\Users\al" gives "C:\\Users\\al" (as an escaped string shows it), itself,
  // "C:/Users/al" and the percent-encoded slash form.
  std::vector<std::string> spellings = {replaceAll(home, '\\', "\\\\"), home, slashed,
                                        percentEncodeUri(slashed)};
  if (home.size() >= 2 && isLetter(home[0]) && home[1] == ':') {
    const std::size_t count = spellings.size();
    // count is fixed before the loop, so only the four original spellings get lower-case copies;
    // Windows paths can appear in any case.
    for (std::size_t i = 0; i < count; ++i) spellings.push_back(asciiLower(spellings[i]));
  }
  // Each spelling is replaced in the output of the one before it.
  for (const std::string& spelling : spellings) text = replaceWholePath(text, spelling, "~");
  return text;
}

bool matchesIgnoringCase(std::string_view text, std::size_t at, std::string_view lowerWord) {
  // A word that would run past the end of the text is no match.
  if (at + lowerWord.size() > text.size()) return false;
  return asciiLower(text.substr(at, lowerWord.size())) == lowerWord;
}

// At `i`, the index just past "{drive}:{seps}users{seps}" (any case), or npos.
std::size_t afterDriveUsers(std::string_view text, std::size_t i) {
  if (i + 2 > text.size() || !isLetter(text[i]) || text[i + 1] != ':') return std::string_view::npos;
  std::size_t k = i + 2;
  const std::size_t sepStart = k;
  while (k < text.size() && isSeparator(text[k])) ++k;
  if (k == sepStart || !matchesIgnoringCase(text, k, "users")) return std::string_view::npos;
  k += 5;
  const std::size_t sep2 = k;
  while (k < text.size() && isSeparator(text[k])) ++k;
  return k == sep2 ? std::string_view::npos : k;
}

// At `i`, the index just past "/home/" or "/Users/" (exact case), or npos.
std::size_t afterHomeOrUsers(std::string_view text, std::size_t i) {
  // substr stops at the end of the text, so a short tail simply fails the comparison.
  for (const std::string_view prefix : {std::string_view("/home/"), std::string_view("/Users/")}) {
    if (text.substr(i, prefix.size()) == prefix) return i + prefix.size();
  }
  return std::string_view::npos;
}

// Replaces the user name that follows each match of `prefixEnd` with "<user>".
template <class Matcher>
std::string replaceUserNames(std::string_view text, Matcher prefixEnd) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t nameStart = prefixEnd(text, i);
    if (nameStart != std::string_view::npos) {
      std::size_t nameEnd = nameStart;
      while (nameEnd < text.size() && !endsUserName(text[nameEnd])) ++nameEnd;
      // A prefix followed directly by a separator or the end has an empty name; that byte is
      // copied and the walk goes on.
      if (nameEnd > nameStart) {
        // The prefix itself is kept; only the name becomes "<user>", and the byte that ended the
        // name is copied on the next pass.
        out.append(text.substr(i, nameStart - i));
        out.append("<user>");
        i = nameEnd;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string typeName(const std::type_info& type) {
#ifdef MORL_HAS_CXXABI
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, which unique_ptr releases with std::free; a nonzero
  // status falls back to the raw implementation-defined name.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  if (status == 0 && demangled) return demangled.get();
#endif
  return type.name();
}

}  // namespace

std::string stripPersonal(std::string_view text, std::string_view home) {
  // The home goes first, so a home under /home is turned into "~" as a whole. Example: home
  // "/home/al" turns "/home/al/x /home/bo/y" into "~/x /home/<user>/y".
  std::string out = replaceHome(std::string(text), home);
  out = replaceUserNames(out, afterDriveUsers);
  return replaceUserNames(out, afterHomeOrUsers);
}

std::string describeError(std::exception_ptr error) {
  if (!error) return "unknown error";
  try {
    // Rethrowing lets the catch clauses pick out the thrown type; typeid on the caught reference
    // gives the dynamic type of the exception.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return typeName(typeid(e)) + ": " + e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    // A thrown null pointer has no text.
    return s ? std::string(s) : "unknown error";
  } catch (...) {
    return "unknown error";
  }
}

std::string composeProblemReport(const ProblemReportInputs& in) {
  std::string text = "Morl " + (in.version.empty() ? std::string(kAppVersion) : in.version) +
                     " (built " + kBuildDate + ")\n";
  text += std::string(in.desktop ? "Desktop" : "Browser") + " \xC2\xB7 " +
          (in.platform.empty() ? "unknown OS" : in.platform) + "\n\n";
  text += "Errors this session (" + std::to_string(in.errors.size()) + "):\n";
  if (in.errors.empty()) text += "(none)\n";
  for (const ErrorEntry& e : in.errors) text += "[" + isoTimeUtc(e.timeMs) + "] " + e.message + "\n";
  text += "\nRecent log warnings/errors (" + std::to_string(in.logLines.size()) + "):";
  if (in.logLines.empty()) text += "\n(none)";
  for (const std::string& line : in.logLines) text += "\n" + line;
  // The report is scrubbed as a whole with the report's home. This also covers error entries that
  // were recorded before home_ was known.
  return stripPersonal(text, in.home);
}

ErrorReporter::ErrorReporter(EditorLoop& loop, const Clock& clock, HostCommands* host)
    : loop_(loop), clock_(clock), host_(host) {}

void ErrorReporter::recordError(std::string_view context, std::string_view description) {
  std::string text = std::string(context) + ": " + std::string(description);
  // The text is moved into the posted task, so the caller's views need not outlive the call.
  if (loop_.isEditorThread()) {
    record(std::move(text));
  } else {
    loop_.post([this, text = std::move(text)]() mutable { record(std::move(text)); });
  }
}

void ErrorReporter::recordError(std::string_view context, std::exception_ptr error) {
  recordError(context, describeError(error));
}

void ErrorReporter::record(std::string raw) {
  try {
    // Scrubbing comes before cutting, so the 4,000-character limit counts the scrubbed text and a
    // path cut short at the end cannot escape the match.
    std::string text = cleanAndCut(stripPersonal(raw, home_), kMaxMessageChars);
    const std::int64_t now = clock_.epochMs();
    // Only the newest entry is compared, and a dropped repeat does not refresh its time. Example:
    // the same text at 1000 ms and at 2500 ms keeps one entry, and a repeat at 3100 ms (2100 ms
    // later) is kept.
    if (!errors_.empty() && errors_.back().message == text &&
        now - errors_.back().timeMs < kDuplicateWindowMs) {
      return;
    }
    errors_.push_back({now, text});
    while (errors_.size() > kMaxErrors) errors_.pop_front();
    // The entry already holds a copy, so text can be moved to the host; the log reply is ignored.
    if (host_) host_->logError(std::move(text), [](Result<void>) {});
  } catch (...) {
    // Reporting an error must never raise another one.
  }
}

std::string errorMessage(std::exception_ptr error) {
  // Like describeError, but without the type name, for a message shown to the user.
  if (!error) return "unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text ? text : "unknown error";
  } catch (...) {
    return "unknown error";
  }
}

void ErrorReporter::installErrorCapture() {
  // The handlers capture this, so the reporter must outlive the loop's use of them.
  loop_.setUncaughtHandler([this](std::exception_ptr e) {
    recordError("Uncaught error", e);
    // toasts_ is read when an error arrives, so a later showUncaughtErrors call takes effect.
    if (toasts_) toasts_->toast("Something went wrong: " + errorMessage(e));
  });
  loop_.setRejectionHandler([this](std::exception_ptr e) { recordError("Unhandled promise rejection", e); });
  if (host_) {
    host_->appInfo([this](Result<AppInfo> info) {
      // A failed answer leaves home_ unchanged.
      if (info) home_ = info->home;
    });
  }
}

void ErrorReporter::problemReport(std::function<void(ProblemReport)> done) {
  // The inputs are shared because finish and the nested replies use them after this call returns.
  // The errors are copied now, so later errors stay out of this report.
  auto inputs = std::make_shared<ProblemReportInputs>();
  inputs->errors.assign(errors_.begin(), errors_.end());
  const auto finish = [inputs, done] {
    ProblemReport report;
    report.text = composeProblemReport(*inputs);
    report.logLines = inputs->logLines;
    done(std::move(report));
  };
  if (!host_) {
    // Without a host the version stays kAppVersion, the platform stays empty ("unknown OS") and
    // there are no log lines.
    inputs->home = home_;
    finish();
    return;
  }
  // The calls are chained: app info, then log lines, then finish. A failed step leaves its
  // defaults and the chain still finishes.
  host_->appInfo([this, inputs, finish](Result<AppInfo> info) {
    if (info) {
      inputs->version = info->version;
      inputs->platform = info->platform;
      inputs->home = info->home;
    }
    host_->recentLogErrors([inputs, finish](Result<std::vector<std::string>> lines) {
      if (lines) {
        // The lines are scrubbed with this answer's home, one by one, because report.logLines is
        // handed back apart from the text.
        for (const std::string& line : *lines) inputs->logLines.push_back(stripPersonal(line, inputs->home));
      }
      finish();
    });
  });
}

}  // namespace morl
