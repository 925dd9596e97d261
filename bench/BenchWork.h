#pragma once
// What a benchmark did, shown beside its time: rows built, headers stored, articles found. A
// benchmark that did less than its work is marked failed (SkipWithError) instead of showing a
// time for nothing.
//
// Inside the loop a failure is told with Fail and the loop left at once (after SkipWithError the
// timer must not be paused or resumed again):
//
//   for (auto _ : state) {
//       if (!DoOne()) { bench::Fail(state, "the update did not complete"); break; }
//       done += ...;
//   }
//   bench::ReportWork(state, "stored", done, 10000);
#include <benchmark/benchmark.h>

#include <string>

namespace bench {

// Marks the benchmark failed with message; only the first failure is kept.
inline void Fail(benchmark::State& state, const std::string& message) {
    if (!state.error_occurred()) state.SkipWithError(message.c_str());
}

// After the loop: total is what all iterations did together; the counter name shows it per
// iteration, and the benchmark fails when an iteration did less than wanted on average.
inline bool ReportWork(benchmark::State& state, const std::string& name, double total,
                       double wanted) {
    const double iterations = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1;
    const double each = total / iterations;
    state.counters[name] = each;
    if (each >= wanted) return true;
    Fail(state, name + " " + std::to_string(static_cast<long long>(each)) + " per iteration, " +
                    std::to_string(static_cast<long long>(wanted)) + " wanted");
    return false;
}

}  // namespace bench
