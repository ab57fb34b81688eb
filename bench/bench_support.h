// Small pieces every benchmark program shares: ending the run on a failed step, reading
// percentiles from timing samples and taking the best of repeated timings.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quillet::bench {

// Prints the failure and ends the program with status 1.
[[noreturn]] inline void fail_with(const std::string& text) {
    std::fprintf(stderr, "benchmark failed: %s\n", text.c_str());
    std::exit(1);
}

// The value of a step that must succeed for the run to mean anything.
template <typename T>
T must(Result<T> result) {
    if (!result)
        fail_with(result.error());
    return std::move(result).value();
}

// The sample at `fraction` (0 to 1) of the sorted samples, nearest rank. `samples` is not empty.
inline double percentile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    size_t index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

// The shortest of `repeats` timings of `step()`, in milliseconds.
template <typename Step>
double best_ms(int repeats, Step step) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        step();
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
    }
    return best;
}

}  // namespace quillet::bench
