// A full bus scan (slave addresses 1–247, one baud rate) against keldra-sim with --pace at that
// baud rate, where each frame is held for its time on the line: the time it takes, next to what
// the silent addresses must cost (the reply limit each: it runs from the moment the request has
// left, and a pseudo-terminal hands it on at once) and the 45 s goal at 9600 baud.
// Usage: bench_bus_scan [baud [limit ms]]   (default 9600, the limit that follows the baud rate)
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
    const int baud = argc > 1 ? std::atoi(argv[1]) : 9600;
    if (!parseBaudList(QString::number(baud))) {
        std::printf("usage: bench_bus_scan [baud [limit ms]]: %d is not a baud rate of the bus\n", baud);
        return 2;
    }
    BusScanOptions options;
    options.slaves = *parseSlaveList(QStringLiteral("1-247"));
    options.bauds = {baud};
    if (argc > 2)
        options.timeout = std::chrono::milliseconds(std::max(10, std::atoi(argv[2])));
    const std::chrono::milliseconds limit = options.timeout.value_or(scanReplyLimit(baud, options.parity));

    ControllerRegistry registry;
    test::SimProcess sim;
    // The device sits near the end of the range: nearly every address before it is silent.
    if (!sim.start({QStringLiteral("--model"), QStringLiteral("RCX 3050"), QStringLiteral("--pace"),
                    QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--slave"),
                    QStringLiteral("240")})) {
        std::printf("keldra-sim: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    const auto hits = test::runTask(scanBus(SerialDeviceInfo::desktop(sim.linkPath()), options, registry),
                                    std::chrono::minutes(5));
    const double seconds = clock.elapsed() / 1000.0;
    // One reply limit per silent address; the one answering address costs its two short exchanges.
    const double floor = 246 * (double(limit.count()) / 1000.0);
    const QByteArray scan = QStringLiteral("scan 1-247 at %1 baud").arg(baud).toUtf8();
    std::printf("reply limit at %d baud: %lld ms\n", baud, static_cast<long long>(limit.count()));
    std::printf("%-28s %10s %10s %7s\n", "figure", "ours s", "bound s", "ratio");
    std::printf("%-28s %10.2f %10.2f %7.3f\n", scan.constData(), seconds, floor, seconds / floor);
    std::printf("%-28s %10.2f %10.2f %7.3f\n", "scan vs the 45 s goal", seconds, 45.0, seconds / 45.0);
    keldra::bench::row(QStringLiteral("bus scan 1-247 at %1 baud").arg(baud).toUtf8().constData(), seconds, floor, "s",
                       "~1.0 (reply limits)");
    keldra::bench::row("bus scan 1-247 vs 45 s", seconds, 45.0, "s", baud >= 9600 ? "< 1.0" : "(goal at 9600)");
    std::printf("devices found: %d (slave %d)\n", int(hits.size()), hits.isEmpty() ? 0 : hits.first().slave);
    return hits.size() == 1 ? 0 : 1;
}
