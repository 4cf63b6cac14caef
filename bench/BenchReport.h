// What every benchmark program shares: the quick run and the verdict of a figure.
//
// A quick run (KORV_BENCH_QUICK=1, as CI runs each benchmark once) takes small sizes and few
// rounds and judges no time: its figures say nothing on a shared machine.  What it does judge is
// what the benchmark computed (counts, orders, sums, files copied): a check that fails makes the
// program end with 1, so that a benchmark that stopped working fails CI.  A full run ends with 1
// for a failed check too; a missed target shows as "NOT MET" on its line and in the last line.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

inline bool BenchQuick()
{
    static const bool quick = [] {
        const char* q = std::getenv("KORV_BENCH_QUICK");
        return q && *q && std::strcmp(q, "0") != 0;
    }();
    return quick;
}

// Picks the full or the quick value of a size or a count of rounds.
template <typename T>
T BenchSize(T full, T quick)
{
    return BenchQuick() ? quick : full;
}

inline int& BenchFailedChecks()
{
    static int n = 0;
    return n;
}

inline int& BenchMissedTargets()
{
    static int n = 0;
    return n;
}

// The verdict of one figure against its target, counted; a quick run does not judge it.
inline const char* Verdict(bool met)
{
    if (BenchQuick())
        return "not judged (quick run)";
    if (!met)
        ++BenchMissedTargets();
    return met ? "met" : "NOT MET";
}

// A check of what the benchmark computed: printed when it fails, and the program then ends with 1.
inline bool BenchCheck(bool ok, const char* what)
{
    if (!ok) {
        ++BenchFailedChecks();
        std::printf("CHECK FAILED: %s\n", what);
        std::fflush(stdout);
    }
    return ok;
}

// The best of `rounds` rounds of each side, the two taken in turns and the first of each round
// alternating, so that a change of the machine's speed meanwhile falls on both alike: a figure
// and its reference measured in two blocks a minute apart differ by the host's drift.
inline std::pair<double, double> BestOfBoth(int rounds, const std::function<double()>& ours,
                                            const std::function<double()>& theirs)
{
    double a = 1e300, b = 1e300;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            a = std::min(a, ours());
            b = std::min(b, theirs());
        } else {
            b = std::min(b, theirs());
            a = std::min(a, ours());
        }
    }
    return {a, b};
}

// The last line of a benchmark and its exit status.
inline int BenchEnd()
{
    if (BenchFailedChecks())
        std::printf("benchmark FAILED: %d check(s) of its results failed\n", BenchFailedChecks());
    else if (BenchQuick())
        std::printf("quick run: results checked, times not judged\n");
    else
        std::printf("%s\n", BenchMissedTargets() ? "targets NOT MET" : "all targets met");
    std::fflush(stdout);
    return BenchFailedChecks() ? 1 : 0;
}
