/*
 * Counts and prints each violation as it arrives but keeps only the first 20 lines, so the count
 * can exceed the examples.
 */
#include "soak_findings.h"

#include <cstdio>

namespace keldra::soak {

namespace {
constexpr int keptExamples = 20;
}

void Findings::add(Check check, const QString &device, const QString &text) {
    ++_count;
    _violated.insert(int(check));
    const QString line = device + QStringLiteral(": ") + text;
    std::fprintf(stderr, "VIOLATION %s\n", qPrintable(line));
    if (_examples.size() < keptExamples)
        _examples.append(line);
}

} // namespace keldra::soak
