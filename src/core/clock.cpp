/*
 * Reads the machine's steady and system clocks and formats epoch milliseconds as UTC ISO 8601
 * text.
 */
#include "core/clock.h"

#include <fmt/format.h>

namespace morl {

Clock::TimePoint SystemClock::steadyNow() const { return std::chrono::steady_clock::now(); }

std::int64_t SystemClock::epochMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string isoTimeUtc(std::int64_t epochMs) {
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds(epochMs)};
  // Uses floor, not truncation, so -1 ms lands on the previous day and formats as
  // 1969-12-31T23:59:59.999Z.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  // For example, 1500 gives "1970-01-01T00:00:01.500Z".
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count(),
                     hms.subseconds().count());
}

}  // namespace morl
