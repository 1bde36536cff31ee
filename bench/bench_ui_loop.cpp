// How long the event loop is busy with our own work: every event the application dispatches is
// timed (a notify wrapper; nested deliveries count once, in the event that caused them) while the
// window shows a polled controller, while all parameters are read, while a configuration is
// captured and both files are written, and while the dashboard repaints. Prints the longest event
// and the 99th percentile of each (wall time) and the longest in the loop thread's processor time,
// the three slowest events with what they were, and the time
// from the last register read of a "VM 140" capture to both files on disk. For the slowest event of
// each, the widget classes it painted and how long they took.
// Usage: bench_ui_loop [cycles]   (default 20 poll cycles)
#include "bench_report.h"
#include "bus/modbus_service.h"
#include "catalogue/controller_registry.h"
#include "config/config_service.h"
#include "history/history_recorder.h"
#include "recording/history_recording.h"
#include "coro_test.h"
#include "link/known_bridges.h"
#include "shell/home_screen.h"
#include "shell/theme.h"
#include "sim_process.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include <algorithm>
#include <ctime>
#include <map>
#include <cstdio>
#include <string>
#include <vector>

using namespace keldra;
using namespace std::chrono_literals;

namespace {

struct Event {
    double ms;    // wall time inside the event
    double cpuMs; // the loop thread's processor time inside it: our own work, without the time the
                  // system gave the processor to others (a virtual machine's neighbours, say)
    std::string what;
};

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override {
        // Other threads (the history's writer, the background worker) deliver their own events
        // through here too: they are not the loop's budget, and this bookkeeping is the loop's alone.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (_depth++ > 0) {
            // Inside an event: the widgets' own paints, for the breakdown of the slowest one.
            if (!recording || event->type() != QEvent::Paint) {
                const bool handled = QApplication::notify(receiver, event);
                --_depth;
                return handled;
            }
            const std::string className = receiver->metaObject()->className();
            QElapsedTimer clock;
            clock.start();
            const bool handled = QApplication::notify(receiver, event);
            --_depth;
            auto &[ms, count] = _paints[className];
            ms += double(clock.nsecsElapsed()) / 1e6;
            ++count;
            return handled;
        }
        _paints.clear();
        // Read before the delivery: the receiver or the event may be gone after it.
        const char *className = receiver->metaObject()->className();
        const QEvent::Type eventType = event->type();
        QElapsedTimer clock;
        const double cpuStart = recording ? threadCpuMs() : 0;
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        --_depth;
        if (recording) {
            const char *type = QMetaEnum::fromType<QEvent::Type>().valueToKey(eventType);
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            events.push_back({ms, threadCpuMs() - cpuStart, std::string(className) + " " + (type ? type : "?")});
            if (ms > slowestMs) {
                slowestMs = ms;
                slowestPaints = _paints;
            }
        }
        return handled;
    }
    bool recording = false;
    std::vector<Event> events;
    void restart() {
        events.clear();
        slowestMs = 0;
        slowestPaints.clear();
    }
    // The widget classes painted inside the slowest event: time and count.
    double slowestMs = 0;
    std::map<std::string, std::pair<double, int>> slowestPaints;

private:
    int _depth = 0;
    std::map<std::string, std::pair<double, int>> _paints;
};

TimedApplication *timedApp() { return static_cast<TimedApplication *>(QCoreApplication::instance()); }

void report(const std::string &scenario) {
    std::vector<Event> events = std::move(timedApp()->events);
    std::sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.ms > b.ms; });
    if (events.empty()) {
        std::printf("%s: no events\n", scenario.c_str());
        return;
    }
    const double longest = events.front().ms;
    const double p99 = events[std::min(events.size() - 1, events.size() / 100)].ms;
    const double longestCpu = std::max_element(events.begin(), events.end(), [](const Event &a, const Event &b) {
                                  return a.cpuMs < b.cpuMs;
                              })->cpuMs;
    std::printf("%-22s %7zu events, longest %7.2f ms, 99th percentile %6.2f ms; slowest:", scenario.c_str(),
                events.size(), longest, p99);
    for (size_t i = 0; i < std::min<size_t>(3, events.size()); ++i)
        std::printf(" [%.2f ms (%.2f ms processor) %s]", events[i].ms, events[i].cpuMs, events[i].what.c_str());
    std::printf("\n%22s longest in processor time %.2f ms\n", "", longestCpu);
    // What the slowest event painted, the costliest widget classes first.
    std::vector<std::pair<std::string, std::pair<double, int>>> paints(timedApp()->slowestPaints.begin(),
                                                                       timedApp()->slowestPaints.end());
    std::sort(paints.begin(), paints.end(), [](const auto &a, const auto &b) { return a.second.first > b.second.first; });
    if (!paints.empty()) {
        std::printf("%22s painted:", "");
        for (size_t i = 0; i < std::min<size_t>(5, paints.size()); ++i)
            std::printf(" %s %.2f ms (%d)", paints[i].first.c_str(), paints[i].second.first, paints[i].second.second);
        std::printf("\n");
    }
    timedApp()->restart();
    bench::row("longest event: " + scenario, longest, 5.0, "ms", "<= 1.0 (5 ms)");
    bench::row("99th percentile: " + scenario, p99, 5.0, "ms", "<= 1.0 (5 ms)");
    bench::row("longest event, processor: " + scenario, longestCpu, 5.0, "ms", "<= 1.0 (5 ms)");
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
    // Recording on, as in the window (KELDRA_BENCH_NO_HISTORY=1: off, to compare).
    std::unique_ptr<HistoryRecorder> recorder;
    std::unique_ptr<HistoryRecording> recording;
    if (!qEnvironmentVariableIsSet("KELDRA_BENCH_NO_HISTORY")) {
        HistoryRecorder::Options options;
        options.path = dir.filePath(QStringLiteral("history.sqlite"));
        recorder = std::make_unique<HistoryRecorder>(options);
        recording = std::make_unique<HistoryRecording>(service, *recorder, QStringLiteral("window"));
        home.setHistory(recorder.get());
    }
    std::printf("recording into the history: %s\n", recorder ? "on" : "off");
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
    timedApp()->restart();
    // KELDRA_BENCH_REPEAT_READ_ALL=N repeats the read-all, for a profiler to look at.
    const int repeats = std::max(1, qEnvironmentVariableIntValue("KELDRA_BENCH_REPEAT_READ_ALL"));
    for (int i = 0; i < repeats; ++i)
        test::runTask(service.readAllParams(), 2min);
    // What the last replies left for the loop (repaints, rows still to come) is the read-all's too.
    test::spinFor(200ms);
    report("read-all");

    ConfigService configs(service);
    configs.setExportDirectory(dir.filePath(QStringLiteral("exports")));
    timedApp()->restart();
    const ConfigSnapshot snapshot = test::runTask(configs.capture(), 2min);
    // Written as the configuration sheet writes them: laid out and written on the background thread.
    QElapsedTimer writing;
    writing.start();
    const QList<SavedFile> files = test::runTask(configs.exportFilesInBackground(snapshot), 1min);
    const double writeMs = double(writing.nsecsElapsed()) / 1e6;
    test::spinFor(200ms);
    report("capture with both files");

    timedApp()->restart();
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
    recording.reset();
    return 0;
}
