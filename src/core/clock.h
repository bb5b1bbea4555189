// clock.h - Time sources the editor reads, injectable so timers and time stamps can be tested.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace morl {

/// Two readings of "now": a steady one for timers and intervals, and wall-clock milliseconds
/// since 1970 (UTC) for time stamps and ids. Any thread may read a clock.
class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint steadyNow() const = 0;
  virtual std::int64_t epochMs() const = 0;
};

/// The real clocks of the machine.
class SystemClock final : public Clock {
 public:
  TimePoint steadyNow() const override;
  std::int64_t epochMs() const override;
};

/// A clock that moves only when told to; both readings advance together.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t epochMs = 1'765'000'000'000) : epochMs_(epochMs) {}
  TimePoint steadyNow() const override { return TimePoint(std::chrono::milliseconds(elapsedMs_.load())); }
  std::int64_t epochMs() const override { return epochMs_.load() + elapsedMs_.load(); }
  void advance(std::chrono::milliseconds by) { elapsedMs_ += by.count(); }

 private:
  std::atomic<std::int64_t> epochMs_;
  std::atomic<std::int64_t> elapsedMs_{0};
};

/// "2026-11-24T09:05:03.007Z": the UTC ISO 8601 form with milliseconds.
std::string isoTimeUtc(std::int64_t epochMs);

}  // namespace morl
