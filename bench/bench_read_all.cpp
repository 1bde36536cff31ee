// Read-all of every built-in model against keldra-sim with --pace (each frame held for its time
// on a 9600-baud line), next to the lower bound of the frames actually sent: 10 bits per byte
// plus a 3.5-character gap per frame. Then the longest stall of the event loop during polling.
// Usage: bench_read_all [polling seconds]   (default 60)
#include "bench_report.h"
#include "catalogue/controller_registry.h"
#include "coro_test.h"
#include "bus/modbus_service.h"
#include "sim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>

using namespace keldra;
using namespace std::chrono_literals;

namespace {

constexpr double baud = 9600.0;

// Wire time of every frame in the simulator's log (requests and replies), in seconds.
double wireBound(const QString &logPath) {
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    double seconds = 0;
    while (!log.atEnd()) {
        const QList<QByteArray> fields = log.readLine().trimmed().split(' ');
        if (fields.size() < 3 || (fields[1] != "req" && fields[1] != "rep"))
            continue;
        const double bytes = double(fields.size() - 2);
        seconds += (bytes + 3.5) * 10.0 / baud;
    }
    return seconds;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int pollSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    ControllerRegistry registry;

    std::printf("%-12s %6s %10s %10s %7s\n", "model", "params", "elapsed s", "bound s", "ratio");
    for (const QString &model : builtinModelKeys()) {
        test::SimProcess sim;
        const QString logPath = sim.filePath(QStringLiteral("frames.log"));
        if (!sim.start({QStringLiteral("--model"), model, QStringLiteral("--pace")})) {
            std::printf("%s: %s\n", qPrintable(model), qPrintable(sim.errorText()));
            return 1;
        }
        ModbusService service(registry);
        service.setContinuousRead(false);
        test::runTask(service.connect(SerialDeviceInfo::desktop(sim.linkPath())));
        sim.command(QStringLiteral("log ") + logPath);
        QElapsedTimer clock;
        clock.start();
        test::runTask(service.readAllParams(), std::chrono::minutes(5));
        const double elapsed = double(clock.nsecsElapsed()) / 1e9;
        sim.command(QStringLiteral("log off"));
        const double bound = wireBound(logPath);
        std::printf("%-12s %6lld %10.3f %10.3f %7.3f\n", qPrintable(model), qlonglong(service.params().size()), elapsed,
                    bound, bound > 0 ? elapsed / bound : 0.0);
        bench::row("read-all " + model.toStdString() + " vs the wire", elapsed, bound, "s", "<= 1.1 (wire)");
        test::runTask(service.disconnect());
        sim.stop();
    }

    // The longest gap between two ticks of a 1 ms timer while a controller is polled every 3 s.
    test::SimProcess sim;
    sim.start({QStringLiteral("--model"), QStringLiteral("RCX 3050")});
    ModbusService service(registry);
    test::runTask(service.connect(SerialDeviceInfo::desktop(sim.linkPath())));
    QElapsedTimer since;
    since.start();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, since.nsecsElapsed());
        since.restart();
    });
    tick.start(1);
    test::spinFor(std::chrono::seconds(pollSeconds));
    tick.stop();
    std::printf("\npolling %d s: %d cycles, longest event-loop stall %.2f ms (1 ms timer)\n", pollSeconds,
                int(service.trend().size()), double(longest) / 1e6);
    test::runTask(service.disconnect());
    sim.stop();
    return 0;
}
