// The fault soak: a controller, a scanner and the meter simulated by keldra-sim with faults on
// (replies dropped, corrupted, given bursts of noise, held back up to the read time limit), each
// polled by its own bus service for N minutes while a scripted user reads, writes and switches.
// The soak sets the devices up itself (the controller in whole degrees and switched between whole
// degrees and tenths on a schedule, the meter's float order and input shift away from the
// defaults) and judges the program against that setup and the devices' register histories and
// frame logs, with its own decoding. Checks that nothing crashes, that poll cycles keep bringing
// values, that every value shown is one the device held while it was being read, that every write
// reported done is on the device with its exact raw words and every write reported failed is not
// (or is told apart as partly written), that a write reported as not known took no other value,
// that the queues stay short, and that memory at the end is within 10 % of the level after the
// first minute.
//
// Usage: soak [--minutes N] [--seed N] [--delay-max MS]
//        (30 minutes, seed 1, replies held back up to 700 ms, the read time limit, by default)
// Exit 0 when every check held, 1 when one did not, 2 on a usage error, 3 when the devices could
// not be set up.

#include "soak_user.h"
#include "soak_watch.h"

#include "catalogue/controller_registry.h"
#include "coro_test.h"
#include "sim_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

using namespace keldra;
using namespace keldra::soak;
using namespace std::chrono_literals;

namespace {

// About one reply in ten lost, one in twenty damaged, one in twenty with a burst of line noise,
// one in five held back up to the read time limit; one request in thirty never heard (a write
// that then does not land, which a write reported done must not be).
QStringList faultCommands(int delayMaxMs) {
    return {QStringLiteral("rate drop 0.1"), QStringLiteral("rate corrupt 0.05"), QStringLiteral("rate noise 0.05"),
            QStringLiteral("rate delay 0.2"), QStringLiteral("delay-max %1").arg(delayMaxMs),
            QStringLiteral("rate deaf 0.033")};
}
constexpr qsizetype queueBound = 16;       // a poll cycle and a user's operation need two or three
constexpr double memoryAllowance = 1.10;   // end within 10 % of the level after the first minute
constexpr qint64 operationLimitMs = 180000; // no operation of the user may take longer

const QStringList models = {QStringLiteral("RCX 3050"), QStringLiteral("KD-SCU-08"), QStringLiteral("EMT-610")};

// The controller's resolution setting (1 = whole degrees), through which the soak switches it.
const QMap<QString, int> resolutionSettings = {{QStringLiteral("RCX 3050"), 90}};

// What the soak does to a device before it connects: the controller in whole degrees, and a fault
// bit raised that stays (nobody resets it), so that its fault word and its alarm relay bit are
// never 0 and a 0 shown for them is an answer lost or a fault of the program.
QStringList setupCommands(const SimSetup &setup) {
    QStringList commands;
    if (setup.resolutionReg)
        commands += {QStringLiteral("set holding %1 1").arg(*setup.resolutionReg),
                     QStringLiteral("release holding %1").arg(*setup.resolutionReg)};
    if (setup.isController())
        commands.append(QStringLiteral("raise %1 5").arg(hardwareProfileFor(setup.model).fault1Reg));
    return commands;
}

// The meter is set away from what the program assumes before it has looked (word-swapped floats
// from input 0), so that a detection that did not happen shows.
SimSetup setupFor(const QString &model, std::uint64_t seed) {
    SimSetup setup;
    setup.model = model;
    if (resolutionSettings.contains(model))
        setup.resolutionReg = resolutionSettings.value(model);
    if (setup.isMeter()) {
        static const FloatOrder orders[] = {FloatOrder::bigEndian, FloatOrder::byteSwapped, FloatOrder::reversed};
        setup.floatOrder = orders[seed % 3];
        setup.inputShift = int(seed % 2);
    }
    return setup;
}

QString orderName(FloatOrder order) {
    switch (order) {
    case FloatOrder::wordSwapped:
        return QStringLiteral("wordSwapped");
    case FloatOrder::bigEndian:
        return QStringLiteral("bigEndian");
    case FloatOrder::byteSwapped:
        return QStringLiteral("byteSwapped");
    case FloatOrder::reversed:
        return QStringLiteral("reversed");
    }
    return {};
}

QStringList simArguments(const SimSetup &setup, const QString &history, const QString &frames) {
    QStringList args{QStringLiteral("--model"), setup.model, QStringLiteral("--history"), history,
                     QStringLiteral("--frame-log"), frames};
    if (setup.isMeter())
        args += {QStringLiteral("--float-order"), orderName(setup.floatOrder), QStringLiteral("--input-shift"),
                 QString::number(setup.inputShift)};
    return args;
}

// Warnings of the bus layer, counted by their first words. A queue or poll cycle ended by an error
// that is not the bus's own is a fault of the program, not of the line.
QMap<QString, int> warnings;
Findings *warningFindings = nullptr;

void countWarning(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg)
        return;
    ++warnings[message.section(QLatin1Char(':'), 0, 0).left(60)];
    if (warningFindings && (message.startsWith(QStringLiteral("modbus queue:")) ||
                            message.startsWith(QStringLiteral("poll cycle failed:"))))
        warningFindings->add(Check::running, QStringLiteral("bus"), message);
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

QString warningSummary() {
    QStringList parts;
    for (auto it = warnings.cbegin(); it != warnings.cend(); ++it)
        parts.append(QStringLiteral("%1 x \"%2\"").arg(it.value()).arg(it.key()));
    return parts.join(QStringLiteral(", "));
}

double residentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

struct Options {
    int minutes = 30;
    std::uint64_t seed = 1;
    int delayMaxMs = 700; // the read time limit; longer delays make replies arrive after it
};

std::optional<Options> parse(const QStringList &args) {
    Options options;
    for (qsizetype i = 1; i < args.size(); ++i) {
        bool ok = false;
        if (args[i] == QStringLiteral("--minutes") && i + 1 < args.size()) {
            options.minutes = args[++i].toInt(&ok);
            if (!ok || options.minutes < 1)
                return std::nullopt;
        } else if (args[i] == QStringLiteral("--delay-max") && i + 1 < args.size()) {
            options.delayMaxMs = args[++i].toInt(&ok);
            if (!ok || options.delayMaxMs < 0 || options.delayMaxMs > 60000)
                return std::nullopt;
        } else if (args[i] == QStringLiteral("--seed") && i + 1 < args.size()) {
            options.seed = args[++i].toULongLong(&ok);
            if (!ok)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

struct Device {
    SimSetup setup;
    test::SimProcess sim;
    std::unique_ptr<ModbusService> service;
    std::unique_ptr<DeviceHistory> history;
    std::unique_ptr<FrameLog> frames;
    std::unique_ptr<Yardstick> yardstick;
    std::unique_ptr<DeviceWatch> watch;
    std::unique_ptr<ScriptedUser> user;
    std::optional<QCoro::Task<void>> userRun;
    bool linkLost = false;
    bool operationTooLong = false;
};

QCoro::Task<int> runSoak(Options options) {
    QTemporaryDir packs; // no packs: the built-in maps
    ControllerRegistry registry(packs.path());
    registry.load();
    Findings findings;
    warningFindings = &findings;
    std::vector<std::unique_ptr<Device>> bench;

    // The controller's scale is switched on this schedule: every five minutes, or once halfway
    // through a short run.
    const qint64 scaleEvery = std::min<qint64>(5 * 60, qint64(options.minutes) * 30) * 1000000;

    // Connected without faults, so that detection finds each model; then the faults go on.
    for (const QString &model : models) {
        auto device = std::make_unique<Device>();
        device->setup = setupFor(model, options.seed);
        const QString historyPath = device->sim.filePath(QStringLiteral("history.log"));
        const QString framesPath = device->sim.filePath(QStringLiteral("frames.log"));
        if (!device->sim.start(simArguments(device->setup, historyPath, framesPath))) {
            std::fprintf(stderr, "soak: %s: %s\n", qPrintable(model), qPrintable(device->sim.errorText()));
            co_return 3;
        }
        for (const QString &command : setupCommands(device->setup)) {
            if (device->sim.command(command) != QStringLiteral("ok")) {
                std::fprintf(stderr, "soak: %s refused '%s'\n", qPrintable(model), qPrintable(command));
                co_return 3;
            }
        }
        device->service = std::make_unique<ModbusService>(registry);
        const qint64 connectStart = nowMicros();
        if (!co_await device->service->connect(SerialDeviceInfo::desktop(device->sim.linkPath())) ||
            device->service->dashboard().model != model) {
            std::fprintf(stderr, "soak: %s was not detected (%s)\n", qPrintable(model),
                         qPrintable(device->service->status()));
            co_return 3;
        }
        device->service->setReadOnly(false);
        device->history = std::make_unique<DeviceHistory>(historyPath);
        device->frames = std::make_unique<FrameLog>(framesPath, device->service->slaveId(), device->setup.inputShift);
        device->yardstick = std::make_unique<Yardstick>(device->setup, *device->history, *device->frames);
        device->watch = std::make_unique<DeviceWatch>(*device->service, *device->yardstick, *device->history,
                                                      *device->frames, findings, connectStart);
        test::SimProcess *sim = &device->sim;
        device->user = std::make_unique<ScriptedUser>(
            *device->watch, [sim](const QString &line) { return sim->command(line); }, findings,
            options.seed * 1000 + bench.size(), scaleEvery);
        for (const QString &command : faultCommands(options.delayMaxMs) + QStringList{QStringLiteral("seed %1").arg(options.seed + bench.size())}) {
            if (device->sim.command(command) != QStringLiteral("ok")) {
                std::fprintf(stderr, "soak: %s refused '%s'\n", qPrintable(model), qPrintable(command));
                co_return 3;
            }
        }
        bench.push_back(std::move(device));
    }

    const qint64 start = nowMicros();
    const qint64 end = start + qint64(options.minutes) * 60 * 1000000;
    std::printf("soak: %d min, seed %llu, faults on every reply: %s\n", options.minutes,
                static_cast<unsigned long long>(options.seed), qPrintable(faultCommands(options.delayMaxMs).join(QStringLiteral(", "))));
    for (auto &device : bench) {
        const SimSetup &setup = device->setup;
        if (setup.resolutionReg)
            std::printf("  %s: whole degrees at the start, switched between whole degrees and tenths every %lld s; a "
                        "fault bit raised for the whole run\n",
                        qPrintable(setup.model), static_cast<long long>(scaleEvery / 1000000));
        else if (setup.isMeter())
            std::printf("  %s: floats %s, input shift %d\n", qPrintable(setup.model), qPrintable(orderName(setup.floatOrder)),
                        setup.inputShift);
    }
    std::fflush(stdout);

    std::optional<double> memoryAfterFirstMinute;
    int minutesReported = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = nowMicros();
        for (auto &device : bench) {
            device->watch->tick();
            if (device->service->state() != LinkState::connected && !device->linkLost) {
                device->linkLost = true;
                findings.add(Check::running, device->setup.model, QStringLiteral("the service lost its connection: ") +
                                                     device->service->status());
            }
            const auto started = device->watch->operationStart();
            if (started && (now - *started) / 1000 > operationLimitMs && !device->operationTooLong) {
                device->operationTooLong = true;
                findings.add(Check::running, device->setup.model, QStringLiteral("an operation of the user has not ended after %1 s")
                                                     .arg(operationLimitMs / 1000));
            }
        }
        if (!memoryAfterFirstMinute && now - start >= 60 * 1000000LL)
            memoryAfterFirstMinute = residentMb();
        if ((now - start) / 60000000 > minutesReported) {
            minutesReported = int((now - start) / 60000000);
            QStringList parts;
            for (auto &device : bench) {
                const WatchFigures &f = device->watch->figures();
                parts.append(QStringLiteral("%1 %2 cycles %3 values %4 writes").arg(device->setup.model).arg(f.dataCycles)
                                 .arg(f.valuesChecked).arg(device->watch->writes().figures().total()));
            }
            std::printf("  %2d min: %s; %.1f MB; %d violations\n", minutesReported,
                        qPrintable(parts.join(QStringLiteral(", "))), residentMb(), findings.count());
            std::fflush(stdout);
        }
    });
    ticker.start(100);

    for (auto &device : bench)
        device->userRun.emplace(device->user->run(end));
    for (auto &device : bench) {
        // Every operation is bounded by the bus's limits; a user still busy long after the end is a hang.
        const auto untilEnd = std::chrono::milliseconds(std::max<qint64>(0, (end - nowMicros()) / 1000));
        if (!co_await device->user->finished()->wait(untilEnd + std::chrono::milliseconds(operationLimitMs))) {
            findings.add(Check::running, device->setup.model, QStringLiteral("the user's last operation never ended"));
            std::fprintf(stderr, "soak: stopping with an operation still running\n");
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }
    const double memoryAtEnd = residentMb();
    ticker.stop();

    // Stop asking, let the last replies and history lines arrive, then stop the devices.
    for (auto &device : bench) {
        device->watch->detach();
        device->service->setContinuousRead(false);
        co_await device->service->disconnect();
    }
    co_await keldra::sleepFor(1500ms);
    QStringList simulatorFaults;
    for (auto &device : bench) {
        simulatorFaults.append(device->setup.model + QStringLiteral(": ") +
                               device->sim.command(QStringLiteral("faults")).section(QLatin1Char(' '), 7));
        if (!device->sim.isRunning())
            findings.add(Check::running, device->setup.model, QStringLiteral("the simulator ended during the run"));
        const int exitCode = device->sim.stop();
        if (exitCode != 0)
            findings.add(Check::running, device->setup.model, QStringLiteral("the simulator ended with %1").arg(exitCode));
        device->watch->finish();
    }

    // The figures.
    std::printf("\n%-10s %7s %6s %13s %8s %6s %7s %6s %5s %9s %9s\n", "device", "cycles", "data", "longest gap",
                "values", "wrong", "excused", "reads", "all", "queue max", "longest");
    for (auto &device : bench) {
        const WatchFigures &f = device->watch->figures();
        const UserFigures &u = device->user->figures();
        std::printf("%-10s %7lld %6lld %5.1f/%-5.1f s %8lld %6lld %7lld %6lld %5lld %5lld/%-3.1f %6lld ms\n",
                    qPrintable(device->setup.model), f.pollCycles, f.dataCycles, double(f.longestGapMicros) / 1e6,
                    double(f.longestGapLimitMicros) / 1e6, f.valuesChecked, f.valuesWrong, f.excused, u.reads,
                    u.readAlls, qlonglong(f.queueMax), f.queueMean, u.longestOperationMs);
        if (f.queueMax > queueBound)
            findings.add(Check::queue, device->setup.model, QStringLiteral("the queue grew to %1 jobs").arg(f.queueMax));
    }
    std::printf("  (cycles: every poll cycle ended, data: those that brought values; longest gap: the longest "
                "stretch without values / what its requests allowed; excused: 0 or empty shown for a register "
                "that gave no usable answer)\n");
    std::printf("\n%-10s %7s %6s %8s %10s %9s %6s %6s %6s %6s %7s\n", "device", "writes", "done", "refused",
                "not wrtn", "uncertain", "partly", "wrong", "multi", "keypad", "scale");
    for (auto &device : bench) {
        const WriteFigures &w = device->watch->writes().figures();
        const UserFigures &u = device->user->figures();
        std::printf("%-10s %7lld %6lld %8lld %10lld %9lld %6lld %6lld %6lld %6lld %7lld\n",
                    qPrintable(device->setup.model), w.total(), w.done, w.refused, w.notWritten, w.uncertain,
                    w.partlyWritten, w.wrong, w.multiWord, u.keypadWrites, u.scaleChanges);
        for (auto it = u.failures.cbegin(); it != u.failures.cend(); ++it)
            std::printf("    reported to the user %4d x: %s\n", it.value(), qPrintable(it.key()));
        if (u.skipped > 0)
            std::printf("    writes skipped (no acceptable new value found): %lld\n", u.skipped);
        for (const QString &line : device->watch->writes().notable())
            std::printf("    %s\n", qPrintable(line));
    }
    std::printf("  (writes and coil switches, each to a value the device did not hold; not wrtn: reported failed, "
                "nothing landed; uncertain: reported as not known (no answer to the write or its read-back), landed or not; "
                "partly: some "
                "words of a multi-word value landed; multi: multi-word writes; keypad: the value shown written "
                "back after the device was changed at its keypad; scale: the controller switched between whole "
                "degrees and tenths)\n");
    std::printf("\nsimulated faults: %s\n", qPrintable(simulatorFaults.join(QStringLiteral("; "))));
    std::printf("bus warnings: %s\n", warnings.isEmpty() ? "none" : qPrintable(warningSummary()));
    const double baseline = memoryAfterFirstMinute.value_or(memoryAtEnd);
    if (memoryAtEnd > baseline * memoryAllowance)
        findings.add(Check::memory, QStringLiteral("soak"),
                     QStringLiteral("resident memory grew from %1 MB after the first minute to %2 MB")
                         .arg(baseline, 0, 'f', 1)
                         .arg(memoryAtEnd, 0, 'f', 1));
    std::printf("memory: %.1f MB after the first minute, %.1f MB at the end (%+.1f %%, at most +10 %%)\n", baseline,
                memoryAtEnd, 100.0 * (memoryAtEnd / baseline - 1.0));
    const auto mark = [&findings](Check check) { return findings.held(check) ? "held" : "VIOLATED"; };
    std::printf("checks: running (no crash, no hang, no lost link) %s; poll cycles %s; values shown %s; writes %s; "
                "queue (at most %lld jobs) %s; memory %s\n",
                mark(Check::running), mark(Check::cycles), mark(Check::values), mark(Check::writes),
                qlonglong(queueBound), mark(Check::queue), mark(Check::memory));
    std::printf("result: %s\n", findings.count() == 0 ? "every check held" : qPrintable(QStringLiteral("%1 violations").arg(findings.count())));
    if (findings.count() > 0) {
        std::printf("\n%d violations; the first ones:\n", findings.count());
        for (const QString &line : findings.examples())
            std::printf("  %s\n", qPrintable(line));
    }
    std::fflush(stdout);
    warningFindings = nullptr;
    co_return findings.count() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const auto options = parse(app.arguments());
    if (!options) {
        std::fprintf(stderr, "usage: soak [--minutes N] [--seed N] [--delay-max MS]\n");
        return 2;
    }
    qInstallMessageHandler(countWarning);
    return test::runTask(runSoak(*options), std::chrono::minutes(options->minutes + 15));
}
