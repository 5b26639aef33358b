#pragma once
// The smoke run of the benchmarks (ALBARO_BENCH_SMOKE=1, as the tests' BenchSmoke.*
// set it) runs each once at its smallest size: a benchmark whose sizes are fixed takes
// the small one here, and its figures then only show that it runs.
#include <cstdlib>

namespace bench {

inline bool SmokeRun() {
    const char* smoke = std::getenv("ALBARO_BENCH_SMOKE");
    return smoke && smoke[0] == '1';
}

// `full` in a real run, `smallest` in the smoke run.
template <class T>
T SmokeSize(T full, T smallest) {
    return SmokeRun() ? smallest : full;
}

// The exit code of a benchmark that judges its goals: 1 when they were missed, but in the
// smoke run, whose small sizes tell nothing of them, only a failure to run fails.
inline int GoalsExitCode(bool goalsMet) { return goalsMet || SmokeRun() ? 0 : 1; }

}  // namespace bench
