// A full bus scan (slave addresses 1–247, one baud rate) against keldra-sim with --pace at 9600
// baud, where each frame is held for its time on the line: the time it takes, next to what the
// silent addresses must cost (the time limit each: it runs from the moment the request is handed
// to the line, so the request's own wire time is inside it) and the 45 s goal. Usage: bench_bus_scan [timeout ms]   (default 150)
#include "bench_report.h"
#include "bus/bus_scan.h"
#include "catalogue/controller_registry.h"
#include "coro_test.h"
#include "sim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace keldra;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int timeoutMs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 150;
    ControllerRegistry registry;
    test::SimProcess sim;
    // The device sits near the end of the range: nearly every address before it is silent.
    if (!sim.start({QStringLiteral("--model"), QStringLiteral("RCX 3050"), QStringLiteral("--pace"),
                    QStringLiteral("--slave"), QStringLiteral("240")})) {
        std::printf("keldra-sim: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    BusScanOptions options;
    options.slaves = *parseSlaveList(QStringLiteral("1-247"));
    options.timeout = std::chrono::milliseconds(timeoutMs);
    QElapsedTimer clock;
    clock.start();
    const auto hits = test::runTask(scanBus(SerialDeviceInfo::desktop(sim.linkPath()), options, registry),
                                    std::chrono::minutes(5));
    const double seconds = clock.elapsed() / 1000.0;
    // One time limit per silent address; the one answering address costs its two short exchanges.
    const double floor = 246 * (timeoutMs / 1000.0);
    std::printf("%-28s %10s %10s %7s\n", "figure", "ours s", "bound s", "ratio");
    std::printf("%-28s %10.2f %10.2f %7.3f\n", "scan 1-247 at 9600 baud", seconds, floor, seconds / floor);
    std::printf("%-28s %10.2f %10.2f %7.3f\n", "scan vs the 45 s goal", seconds, 45.0, seconds / 45.0);
    keldra::bench::row("bus scan 1-247 at 9600 baud", seconds, floor, "s", "~1.0 (time limits)");
    keldra::bench::row("bus scan 1-247 vs 45 s", seconds, 45.0, "s", "< 1.0");
    std::printf("devices found: %d (slave %d)\n", int(hits.size()), hits.isEmpty() ? 0 : hits.first().slave);
    return hits.size() == 1 ? 0 : 1;
}
