// Benchmarks of the editor loop and the error-report text work.
#include <benchmark/benchmark.h>

#include <thread>

#include "core/editor_loop.h"
#include "core/error_report.h"
#include "core/text.h"

namespace morl {
namespace {

// Tasks posted from another thread and drained by the editor thread, as host replies arrive.
void BM_PostAndDrain(benchmark::State& state) {
  SystemClock clock;
  EditorLoop loop(clock);
  const int batch = static_cast<int>(state.range(0));
  int ran = 0;
  for (auto _ : state) {
    std::thread poster([&] {
      for (int i = 0; i < batch; ++i) loop.post([&ran] { ++ran; });
    });
    poster.join();
    loop.runPending();
  }
  benchmark::DoNotOptimize(ran);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostAndDrain)->Arg(1000);

// A full-size error message (4,000 characters of paths) through the scrubber.
void BM_StripPersonal(benchmark::State& state) {
  std::string text;
  while (text.size() < 4000) text += R"(C:\Users\someone\Documents\Morl\model.vox; /home/other/x )";
  for (auto _ : state) benchmark::DoNotOptimize(stripPersonal(text, R"(C:\Users\someone)"));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_StripPersonal);

void BM_CleanAndCut(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "\xC3\xA9";
  for (auto _ : state) benchmark::DoNotOptimize(cleanAndCut(text, 4000));
}
BENCHMARK(BM_CleanAndCut);

}  // namespace
}  // namespace morl
