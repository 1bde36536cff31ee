// Start-up of keldra-console next to a bare Qt Widgets window (bare_window, built with the
// benchmarks), both under the same Xvfb in the same run: the time from starting the program to
// its window's first paint, and the resident memory one second after start. Medians of N runs.
// Usage: bench_ui_startup [runs]   (default 5; needs Xvfb)
#include "bench_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The figures of one launch. A paintMs of 0 doubles as the mark that no paint has been seen yet,
// which measure() relies on.
struct Start {
    double paintMs = 0;
    double rssMb = 0;
};

// Takes its own copy, so sorting leaves the caller's runs in order. An even count gives the upper
// of the two middle values: with 4 runs, index 2, the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Picks the VmRSS line out of the process's status file and turns its kB into MB: 51200 kB gives
// 50.0. A process that is gone, or a status without that line, gives 0.
double rssMb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

Start measure(const QString &program, const QString &display) {
    QTemporaryDir home; // no packs or bridges of this machine
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    // Set explicitly, so that a platform named in the caller's environment cannot take the window
    // away from the Xvfb display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("KELDRA_STARTUP_PROBE"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    // Started before the program, so that creating the process and loading its libraries count
    // towards the first paint.
    clock.start();
    process.start(program, {});
    Start start;
    if (!process.waitForStarted(10000))
        qFatal("cannot start %s", qPrintable(program));
    // The 50 ms is only the longest single wait: output ends it early, so it does not round the
    // figure. The 10 s run from the launch, not from here.
    while (clock.elapsed() < 10000) {
        if (process.waitForReadyRead(50) && process.readAllStandardOutput().contains("painted")) {
            start.paintMs = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (start.paintMs == 0)
        qFatal("%s never painted", qPrintable(program));
    // Counted from the launch too: a window painted at 300 ms is left another 700 ms, one that
    // needed more than a second is read at once.
    while (clock.elapsed() < 1000)
        QThread::msleep(5);
    // Has to come before terminate(): the process id and its /proc entry go with the process.
    start.rssMb = rssMb(process.processId());
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    // Reaps a killed program as well, so that it does not run into the next measurement.
    process.waitForFinished();
    return start;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString ours = QDir(binDir).filePath(QStringLiteral("../src/app/keldra-console"));
    const QString bare = QDir(binDir).filePath(QStringLiteral("bare_window"));
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::printf("Xvfb is not installed: no start-up figures\n");
        return 1;
    }
    // Gives :90 to :98 by process id, so that benchmarks running side by side tend to get
    // different displays; id 1234 gives :91.
    const QString display = QStringLiteral(":%1").arg(90 + QCoreApplication::applicationPid() % 9);
    QProcess server;
    server.start(xvfb, {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // The X server's socket file shows that it is up; it is looked for every 25 ms, for 5 s at
    // most.
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
    for (int i = 0; i < 200 && !QFile::exists(socket); ++i)
        QThread::msleep(25);

    measure(bare, display); // warms the file cache for both
    measure(ours, display);
    std::vector<double> oursPaint, barePaint, oursRss, bareRss;
    for (int i = 0; i < runs; ++i) {
        const Start b = measure(bare, display);
        const Start o = measure(ours, display);
        barePaint.push_back(b.paintMs);
        bareRss.push_back(b.rssMb);
        oursPaint.push_back(o.paintMs);
        oursRss.push_back(o.rssMb);
    }
    server.terminate();
    server.waitForFinished(3000);

    std::printf("start-up under Xvfb, median of %d runs: keldra-console %.1f ms, bare window %.1f ms; "
                "resident memory at 1 s %.1f MB vs %.1f MB\n",
                runs, median(oursPaint), median(barePaint), median(oursRss), median(bareRss));
    // The ratio in each row is that of the two medians, not the median of the ratios of the single
    // runs.
    keldra::bench::row("start-up to the first paint", median(oursPaint), median(barePaint), "ms", "<= 1.5");
    keldra::bench::row("resident memory at 1 s", median(oursRss), median(bareRss), "MB", "<= 1.5");
    return 0;
}
