// How long the event loop is busy with our own work: every event the application dispatches is
// timed (a notify wrapper; nested deliveries count once, in the event that caused them) while the
// window shows a polled controller, while all parameters are read, while a configuration is
// captured and both files are written, and while the dashboard repaints. Prints the longest event
// and the 99th percentile of each, the three slowest events with what they were, and the time
// from the last register read of a "VM 140" capture to both files on disk.
// Usage: bench_ui_loop [cycles]   (default 20 poll cycles)
#include "bench_report.h"
#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "config/config_service.h"
#include "coro_test.h"
#include "link/known_bridges.h"
#include "shell/home_screen.h"
#include "shell/theme.h"
#include "sim_process.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace keldra;
using namespace std::chrono_literals;

namespace {

struct Event {
    double ms;
    std::string what;
};

class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override {
        if (_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --_depth;
            return handled;
        }
        // Read before the delivery: the receiver or the event may be gone after it.
        const char *className = receiver->metaObject()->className();
        const QEvent::Type eventType = event->type();
        QElapsedTimer clock;
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        --_depth;
        if (recording) {
            const char *type = QMetaEnum::fromType<QEvent::Type>().valueToKey(eventType);
            events.push_back(
                {double(clock.nsecsElapsed()) / 1e6, std::string(className) + " " + (type ? type : "?")});
        }
        return handled;
    }
    bool recording = false;
    std::vector<Event> events;

private:
    int _depth = 0;
};

TimedApplication *timedApp() { return static_cast<TimedApplication *>(QCoreApplication::instance()); }

void report(const std::string &scenario) {
    std::vector<Event> events = std::move(timedApp()->events);
    timedApp()->events.clear();
    std::sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.ms > b.ms; });
    if (events.empty()) {
        std::printf("%s: no events\n", scenario.c_str());
        return;
    }
    const double longest = events.front().ms;
    const double p99 = events[std::min(events.size() - 1, events.size() / 100)].ms;
    std::printf("%-22s %7zu events, longest %7.2f ms, 99th percentile %6.2f ms; slowest:", scenario.c_str(),
                events.size(), longest, p99);
    for (size_t i = 0; i < std::min<size_t>(3, events.size()); ++i)
        std::printf(" [%.2f ms %s]", events[i].ms, events[i].what.c_str());
    std::printf("\n");
    bench::row("longest event: " + scenario, longest, 5.0, "ms", "<= 1.0 (5 ms)");
    bench::row("99th percentile: " + scenario, p99, 5.0, "ms", "<= 1.0 (5 ms)");
}

} // namespace

int main(int argc, char **argv) {
    TimedApplication app(argc, argv);
    applyTheme(app);
    const int cycles = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    QTemporaryDir dir;
    ControllerRegistry registry(dir.filePath(QStringLiteral("packs")));
    registry.load();
    KnownBridges bridges(dir.path());
    ServiceTimings timings;
    timings.pollPeriod = 500ms; // more cycles in the same time; each cycle is the same work
    ModbusService service(registry, nullptr, timings);
    HomeScreen home(service, bridges, nullptr);
    home.resize(1280, 800);
    home.show();

    test::SimProcess sim;
    if (!sim.start({QStringLiteral("--model"), QStringLiteral("VM 140")})) {
        std::printf("keldra-sim: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    if (!test::runTask(service.connect(SerialDeviceInfo::desktop(sim.linkPath()))))
        return 1;
    test::spinUntil([&] { return service.dashboard().lastUpdate.has_value(); }, 10s);

    timedApp()->recording = true;
    const qsizetype start = service.trend().size();
    test::spinUntil([&] { return service.trend().size() >= start + cycles; }, std::chrono::seconds(cycles * 2));
    report("polling");

    service.setContinuousRead(false);
    test::spinFor(300ms);
    timedApp()->events.clear();
    // KELDRA_BENCH_REPEAT_READ_ALL=N repeats the read-all, for a profiler to look at.
    const int repeats = std::max(1, qEnvironmentVariableIntValue("KELDRA_BENCH_REPEAT_READ_ALL"));
    for (int i = 0; i < repeats; ++i)
        test::runTask(service.readAllParams(), 2min);
    report("read-all");

    ConfigService configs(service);
    configs.setExportDirectory(dir.filePath(QStringLiteral("exports")));
    timedApp()->events.clear();
    const ConfigSnapshot snapshot = test::runTask(configs.capture(), 2min);
    // Written as the configuration sheet writes them: laid out and written on the background thread.
    QElapsedTimer writing;
    writing.start();
    const QList<SavedFile> files = test::runTask(configs.exportFilesInBackground(snapshot), 1min);
    const double writeMs = double(writing.nsecsElapsed()) / 1e6;
    report("capture with both files");

    timedApp()->events.clear();
    for (int i = 0; i < 100; ++i) {
        home.update();
        QCoreApplication::processEvents();
    }
    report("dashboard repaint");
    timedApp()->recording = false;

    std::printf("capture of VM 140: %d files, last register read to both files on disk %.1f ms\n", int(files.size()),
                writeMs);
    bench::row("capture: last read to both files", writeMs, 100.0, "ms", "<= 1.0 (100 ms)");
    test::runTask(service.disconnect());
    return 0;
}
