#pragma once
// One row of the benchmark table that scripts/bench prints: the figure, our value, the reference
// measured in the same run (or the goal when the figure has no reference), the ratio and the goal.
// Each benchmark prints its rows as "@row" lines after its own human-readable output.

#include <cstdio>
#include <string>

namespace keldra::bench {

inline void row(const std::string &figure, double ours, double reference, const std::string &unit,
                const std::string &goal) {
    std::printf("@row\t%s\t%.3f %s\t%.3f %s\t%.3f\t%s\n", figure.c_str(), ours, unit.c_str(), reference, unit.c_str(),
                reference != 0 ? ours / reference : 0.0, goal.c_str());
    std::fflush(stdout);
}

} // namespace keldra::bench
