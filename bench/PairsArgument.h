// The --pairs=N argument of the benchmarks that end with a paired comparison.
#pragma once

#include <cstdlib>
#include <cstring>

// Takes every --pairs=N out of the arguments, before the benchmark library sees them (it refuses
// arguments it does not know), and returns the last N, or fallback when there is none.
inline int TakePairsArgument(int& argc, char** argv, int fallback) {
    int rounds = fallback;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--pairs=", 8) == 0) {
            rounds = std::atoi(argv[i] + 8);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return rounds;
}
