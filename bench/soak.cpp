// The fault soak: a controller, a scanner and the meter simulated by keldra-sim with faults on
// (replies dropped, corrupted, given bursts of noise, held back up to the read time limit), each
// polled by its own bus service for N minutes while a scripted user reads, writes and switches.
// Checks that nothing crashes, that every value shown is one the device held while it was being
// read, that every write ends verified on the device or reported as failed, that the queues stay
// short, and that memory at the end is within 10 % of the level after the first minute.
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
// one in five held back up to the read time limit.
QStringList faultCommands(int delayMaxMs) {
    return {QStringLiteral("rate drop 0.1"), QStringLiteral("rate corrupt 0.05"), QStringLiteral("rate noise 0.05"),
            QStringLiteral("rate delay 0.2"), QStringLiteral("delay-max %1").arg(delayMaxMs)};
}
constexpr qsizetype queueBound = 16;       // a poll cycle and a user's operation need two or three
constexpr double memoryAllowance = 1.10;   // end within 10 % of the level after the first minute
constexpr qint64 operationLimitMs = 180000; // no operation of the user may take longer

struct DeviceSpec {
    QString name;
    QString model;
};

const QList<DeviceSpec> devices = {{QStringLiteral("controller"), QStringLiteral("RCX 3050")},
                                   {QStringLiteral("scanner"), QStringLiteral("KD-SCU-08")},
                                   {QStringLiteral("meter"), QStringLiteral("EMT-610")}};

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
    DeviceSpec spec;
    test::SimProcess sim;
    std::unique_ptr<ModbusService> service;
    std::unique_ptr<DeviceHistory> history;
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

    // Connected without faults, so that detection finds each model; then the faults go on.
    for (const DeviceSpec &spec : devices) {
        auto device = std::make_unique<Device>();
        device->spec = spec;
        const QString historyPath = device->sim.filePath(QStringLiteral("history.log"));
        if (!device->sim.start({QStringLiteral("--model"), spec.model, QStringLiteral("--history"), historyPath})) {
            std::fprintf(stderr, "soak: %s: %s\n", qPrintable(spec.model), qPrintable(device->sim.errorText()));
            co_return 3;
        }
        device->service = std::make_unique<ModbusService>(registry);
        if (!co_await device->service->connect(SerialDeviceInfo::desktop(device->sim.linkPath())) ||
            device->service->dashboard().model != spec.model) {
            std::fprintf(stderr, "soak: %s was not detected (%s)\n", qPrintable(spec.model),
                         qPrintable(device->service->status()));
            co_return 3;
        }
        device->service->setReadOnly(false);
        device->history = std::make_unique<DeviceHistory>(historyPath);
        device->watch = std::make_unique<DeviceWatch>(spec.model, *device->service, *device->history, findings);
        device->user = std::make_unique<ScriptedUser>(*device->watch, findings, options.seed * 1000 + bench.size());
        for (const QString &command : faultCommands(options.delayMaxMs) + QStringList{QStringLiteral("seed %1").arg(options.seed + bench.size())}) {
            if (device->sim.command(command) != QStringLiteral("ok")) {
                std::fprintf(stderr, "soak: %s refused '%s'\n", qPrintable(spec.model), qPrintable(command));
                co_return 3;
            }
        }
        bench.push_back(std::move(device));
    }

    const qint64 start = nowMicros();
    const qint64 end = start + qint64(options.minutes) * 60 * 1000000;
    std::printf("soak: %d min, seed %llu, faults on every reply: %s\n", options.minutes,
                static_cast<unsigned long long>(options.seed), qPrintable(faultCommands(options.delayMaxMs).join(QStringLiteral(", "))));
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
                findings.add(Check::running, device->spec.model, QStringLiteral("the service lost its connection: ") +
                                                     device->service->status());
            }
            const auto started = device->watch->operationStart();
            if (started && (now - *started) / 1000 > operationLimitMs && !device->operationTooLong) {
                device->operationTooLong = true;
                findings.add(Check::running, device->spec.model, QStringLiteral("an operation of the user has not ended after %1 s")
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
                parts.append(QStringLiteral("%1 %2 polls %3 values %4 writes").arg(device->spec.model).arg(f.pollCycles)
                                 .arg(f.valuesChecked).arg(f.writesDone + f.writesFailed));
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
            findings.add(Check::running, device->spec.model, QStringLiteral("the user's last operation never ended"));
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
        simulatorFaults.append(device->spec.model + QStringLiteral(": ") +
                               device->sim.command(QStringLiteral("faults")).section(QLatin1Char(' '), 6));
        if (!device->sim.isRunning())
            findings.add(Check::running, device->spec.model, QStringLiteral("the simulator ended during the run"));
        const int exitCode = device->sim.stop();
        if (exitCode != 0)
            findings.add(Check::running, device->spec.model, QStringLiteral("the simulator ended with %1").arg(exitCode));
        device->watch->finish();
    }

    // The figures.
    std::printf("\n%-10s %6s %8s %6s %10s %12s %8s %8s %7s %6s %9s %9s\n", "device", "polls", "values", "wrong",
                "0 unanswd", "writes done", "failed", "wrong", "reads", "all", "queue max", "longest");
    for (auto &device : bench) {
        const WatchFigures &f = device->watch->figures();
        const UserFigures &u = device->user->figures();
        std::printf("%-10s %6lld %8lld %6lld %10lld %12lld %8lld %8lld %7lld %6lld %5lld/%-3.1f %7lld ms\n",
                    qPrintable(device->spec.model), f.pollCycles, f.valuesChecked, f.valuesWrong, f.zeroForUnanswered,
                    f.writesDone, f.writesFailed, f.writesWrong, u.reads, u.readAlls, qlonglong(f.queueMax),
                    f.queueMean, u.longestOperationMs);
        if (f.queueMax > queueBound)
            findings.add(Check::queue, device->spec.model, QStringLiteral("the queue grew to %1 jobs").arg(f.queueMax));
        for (auto it = u.failures.cbegin(); it != u.failures.cend(); ++it)
            std::printf("    reported to the user %4d x: %s\n", it.value(), qPrintable(it.key()));
        if (u.skipped > 0)
            std::printf("    writes skipped (no acceptable value found): %lld\n", u.skipped);
    }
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
    std::printf("checks: running (no crash, no hang, no lost link) %s; values shown %s; writes %s; queue (at most "
                "%lld jobs) %s; memory %s\n",
                mark(Check::running), mark(Check::values), mark(Check::writes), qlonglong(queueBound),
                mark(Check::queue), mark(Check::memory));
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
